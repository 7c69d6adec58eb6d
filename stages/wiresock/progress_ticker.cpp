#include "stages/wiresock/progress_ticker.h"

#include <algorithm>
#include <charconv>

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

std::string shortest_float(float value) {
    // Fixed notation: without a format the shortest form may be exponent notation ("5e-05"). The
    // longest fixed form of a float (its smallest subnormal) has about 150 characters.
    char buf[192];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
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
