/*
 * Works out a seek position in signed 64-bit arithmetic, testing each bound before it could be
 * crossed.
 */
#include "wizard/stream_seek.h"

#include <limits>

std::optional<std::uint64_t> seek_target(std::uint64_t base, std::int64_t move) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    if (base > static_cast<std::uint64_t>(MAX)) return std::nullopt;
    const auto from = static_cast<std::int64_t>(base);
    if (move > 0 && from > MAX - move) return std::nullopt;
    const std::int64_t target = from + move;  // from >= 0, so a negative move cannot overflow
    // From base 10, a move of -10 lands on 0 and is allowed; -11 gives nothing.
    if (target < 0) return std::nullopt;
    return static_cast<std::uint64_t>(target);
}
