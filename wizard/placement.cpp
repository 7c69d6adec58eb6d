/*
 * Integer arithmetic for window placement, with each axis centred on its own.
 */
#include "wizard/placement.h"

namespace {
int centred(int monitor, int window) { return window > monitor ? 0 : (monitor - window) / 2; }
}  // namespace

WindowPosition centred_position(int monitor_width, int monitor_height, int window_width, int window_height) {
    return {centred(monitor_width, window_width), centred(monitor_height, window_height)};
}

int scale_for_dpi(int logical, unsigned dpi) {
    if (dpi == 0) dpi = 96;
    // Adding 48, half of 96, rounds to nearest: 3 at 120 DPI gives 408 / 96 = 4.
    return static_cast<int>((static_cast<long long>(logical) * dpi + 48) / 96);
}
