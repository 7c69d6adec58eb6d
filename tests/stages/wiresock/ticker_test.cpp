#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "stages/wiresock/progress_ticker.h"

namespace {
ProgressTicker ticker(TickerKind kind) {
    ProgressTicker t;
    t.kind = kind;
    return t;
}
// The library's own shortest fixed form, which the setup's formatter must match character for character
// (the exe does without it; a test program may carry it).
std::string library_shortest(float value) {
    char buf[192];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}
}  // namespace

TEST(Ticker, ShortestTextIsTheLibrarysShortestFixedForm) {
    int mismatches = 0;
    auto check = [&](float v) {
        const std::string ours = shortest_float(v);
        const std::string library = library_shortest(v);
        if (ours != library && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << v << ": " << ours << " vs " << library;
    };
    // Every value the tickers send for fractions in steps of 1/20000 of the limit and past it.
    for (TickerKind kind :
         {TickerKind::Purge, TickerKind::Uninstall, TickerKind::InstallFrom30, TickerKind::InstallFrom50}) {
        for (int parameters = 0; parameters < 3; ++parameters) {
            ProgressTicker t = ticker(kind);
            t.divisor = static_cast<float>(parameters + 1);
            t.base = static_cast<float>(parameters) * 70.0f / t.divisor;
            t.count = static_cast<float>(parameters + 2);
            t.index = static_cast<std::uint64_t>(parameters);
            for (int step = 0; step <= 25000; ++step) check(ticker_value(t, static_cast<float>(step) / 20000.0f));
        }
    }
    // Each power of two and its neighbours (where the spacing of floats changes), both signs.
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent)
        for (int offset = -3; offset <= 3; ++offset) {
            const float v = std::bit_cast<float>((exponent << 23) + static_cast<std::uint32_t>(offset));
            check(v);
            check(-v);
        }
    for (float v : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), 1e-10f, 16777217.0f,
                    0.1f, 99.99999f, -0.0f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        check(v);
    // And a fixed random sample of every bit pattern.
    std::mt19937 random(20240615);
    for (int i = 0; i < 100000; ++i) check(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    EXPECT_EQ(mismatches, 0);
}

TEST(Ticker, ShortestRoundTripText) {
    EXPECT_EQ(shortest_float(2.0f), "2");
    EXPECT_EQ(shortest_float(30.5f), "30.5");
    EXPECT_EQ(shortest_float(142.0f / 3.0f), "47.333332");
    EXPECT_EQ(shortest_float(0.1f), "0.1");
    EXPECT_EQ(shortest_float(92.0f), "92");
    // Never exponent notation, however small or large the value.
    EXPECT_EQ(shortest_float(5e-05f), "0.00005");
    EXPECT_EQ(shortest_float(0.0001f), "0.0001");
    EXPECT_EQ(shortest_float(1e-10f), "0.0000000001");
    EXPECT_EQ(shortest_float(1e7f), "10000000");
    EXPECT_EQ(shortest_float(0.0f), "0");
}

TEST(Ticker, SmallValuesInScriptCallsAreFixedNotation) {
    // The first tick of a run with a long limit: a tiny fraction of the first of many removals.
    ProgressTicker t = ticker(TickerKind::Uninstall);
    t.count = 600000.0f;
    EXPECT_EQ(ticker_script(t, 0.0f), "window.__wiresockProgress(0,'uninstall')");
    EXPECT_EQ(ticker_script(t, 1.0f), "window.__wiresockProgress(0.00005,'uninstall')");
}

TEST(Ticker, ValueTablesForEveryKind) {
    struct Case {
        TickerKind kind;
        float frac;
        std::string script;
    };
    const Case cases[] = {
        {TickerKind::InstallFrom30, 0.0f, "window.__wiresockProgress(30,'install')"},
        {TickerKind::InstallFrom30, 0.5f, "window.__wiresockProgress(61,'install')"},
        {TickerKind::InstallFrom30, 2.0f, "window.__wiresockProgress(92,'install')"},  // tops at 92
        {TickerKind::InstallFrom50, 0.25f, "window.__wiresockProgress(60.5,'install')"},
        {TickerKind::InstallFrom50, 5.0f, "window.__wiresockProgress(92,'install')"},
    };
    for (const auto& c : cases) EXPECT_EQ(ticker_script(ticker(c.kind), c.frac), c.script) << c.frac;
}

TEST(Ticker, UninstallStaysWithinItsShareOfThirty) {
    ProgressTicker t = ticker(TickerKind::Uninstall);
    t.index = 1;
    t.count = 2.0f;
    EXPECT_EQ(ticker_script(t, 0.0f), "window.__wiresockProgress(15,'uninstall')");
    for (float frac : {0.1f, 0.5f, 0.99f, 1.0f, 3.0f}) {
        const float v = ticker_value(t, frac);
        EXPECT_GE(v, 15.0f);
        EXPECT_LE(v, 30.0f);
    }
    EXPECT_EQ(ticker_value(t, 7.0f), 30.0f);  // frac is capped at 1 before the index is added
}

TEST(Ticker, PurgeMovesFromBasePlusTwoAndCapsAt72) {
    // Two products: the first ticks from 2 to at most 37, the second from 37 to at most 72.
    ProgressTicker first = ticker(TickerKind::Purge);
    first.base = 0.0f;
    first.divisor = 2.0f;
    EXPECT_EQ(ticker_script(first, 0.0f), "window.__wiresockPurge(2)");
    EXPECT_EQ(ticker_value(first, 1.0f), 37.0f);
    ProgressTicker second = first;
    second.base = 1.0f / 2.0f * 70.0f;
    EXPECT_EQ(ticker_value(second, 0.0f), 37.0f);
    EXPECT_EQ(ticker_value(second, 1.0f), 72.0f);
    EXPECT_EQ(ticker_value(second, 4.0f), 72.0f);
    // Single precision in the stated order: frac*70, /divisor, + (base+2).
    ProgressTicker third = ticker(TickerKind::Purge);
    third.divisor = 3.0f;
    EXPECT_EQ(ticker_script(third, 0.1f), "window.__wiresockPurge(" + shortest_float(0.1f * 70.0f / 3.0f + 2.0f) + ")");
}
