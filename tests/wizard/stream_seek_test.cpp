// Seeks in a read-only stream: every target checked before the move is added, so none overflows (the
// native build traps a signed overflow).
#include <gtest/gtest.h>

#include <limits>

#include "wizard/stream_seek.h"

namespace {

TEST(StreamSeek, Targets) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::uint64_t base;
        std::int64_t move;
        std::optional<std::uint64_t> target;
    };
    const Case cases[] = {
        {0, 5, 5},
        {10, -10, 0},
        {10, -11, std::nullopt},
        {0, MAX, MAX},
        {MAX, 0, MAX},
        {MAX, 1, std::nullopt},
        {1, MAX, std::nullopt},
        {10, MAX, std::nullopt},
        {0, MIN, std::nullopt},
        {MAX, MIN, std::nullopt},
        {static_cast<std::uint64_t>(MAX) + 1, -1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(seek_target(c.base, c.move), c.target) << c.base << " + " << c.move;
}

}  // namespace
