#pragma once
// Keeps the page's bar moving while an installer run waits: one script call per status poll.
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/page/page_post.h"

enum class TickerKind { Purge, Uninstall, InstallFrom30, InstallFrom50 };

struct ProgressTicker {
    TickerKind kind = TickerKind::InstallFrom30;
    float base = 0.0f;        // Purge
    float divisor = 1.0f;     // Purge
    std::uint64_t index = 0;  // Uninstall
    float count = 1.0f;       // Uninstall
};

// The value for a fraction of the time limit, computed in single precision in the fixed order.
float ticker_value(const ProgressTicker& ticker, float frac);
// The script call carrying that value.
std::string ticker_script(const ProgressTicker& ticker, float frac);
// The runner's on-wait callback: each poll's share of the time limit becomes the ticker's call.
std::function<void(float)> ticker_on_wait(const ProgressTicker& ticker, PagePost post);
// Shortest decimal text in fixed notation that reads back as the same float: 2, 30.5, 47.333336,
// 0.00005 (never 5e-05).
std::string shortest_float(float value);
