#include "stages/wiresock/progress_ticker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "stages/wiresock/wiresock_rules.h"

float ticker_value(const ProgressTicker& t, float frac) {
    switch (t.kind) {
        case TickerKind::Purge: {
            const float v = frac * 70.0f / t.divisor + (t.base + 2.0f);
            return std::min(v, 72.0f);
        }
        case TickerKind::Uninstall: {
            const float v = (std::min(frac, 1.0f) + static_cast<float>(t.index)) / t.count * 30.0f;
            return std::min(v, 30.0f);
        }
        case TickerKind::InstallFrom30: return std::min(30.0f + frac * 62.0f, 92.0f);
        case TickerKind::InstallFrom50: return std::min(50.0f + frac * 42.0f, 92.0f);
    }
    return 0.0f;
}

namespace {

// The same digits one unit further from zero in the last place: "0.49" -> "0.50", "-9.9" -> "-10.0".
std::string one_unit_up(std::string text) {
    std::size_t i = text.size();
    while (i > 0) {
        char& c = text[--i];
        if (c == '.') continue;
        if (c == '-') {
            ++i;
            break;
        }
        if (c != '9') {
            ++c;
            return text;
        }
        c = '0';
    }
    text.insert(i, 1, '1');
    return text;
}

}  // namespace

std::string shortest_float(float value) {
    // Built from the C runtime's printf and strtof rather than the library's floating-point to_chars,
    // which would add over 170 KB to the exe for this one formatter. The text is the same: the fewest
    // decimals that read back as the value, and of those the nearest. The C locale's "." is the decimal
    // point: the setup never changes the locale.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The longest fixed form of a float (its smallest subnormal) has about 150 characters.
    char buf[192];
    for (int decimals = 0;; ++decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
        const float back = std::strtof(buf, nullptr);
        if (back == value) return buf;
        // Printf gives the nearest text with this many decimals. Just above a power of two the floats
        // lie twice as far apart as just below it, so the next text away from zero may read back as the
        // value where the nearest, on the near side, does not.
        if (std::fabs(back) < std::fabs(value)) {
            std::string further = one_unit_up(buf);
            if (std::strtof(further.c_str(), nullptr) == value) return further;
        }
    }
}

std::string ticker_script(const ProgressTicker& t, float frac) {
    const std::string v = shortest_float(ticker_value(t, frac));
    switch (t.kind) {
        case TickerKind::Purge: return purge_progress_script(v);
        case TickerKind::Uninstall: return progress_script(v, "uninstall");
        case TickerKind::InstallFrom30:
        case TickerKind::InstallFrom50: return progress_script(v, "install");
    }
    return {};
}

std::function<void(float)> ticker_on_wait(const ProgressTicker& ticker, PagePost post) {
    return [ticker, post = std::move(post)](float share) { post(ticker_script(ticker, share)); };
}
