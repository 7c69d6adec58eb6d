#include <gtest/gtest.h>

#include "stages/wiresock/progress_ticker.h"

namespace {
ProgressTicker ticker(TickerKind kind) {
    ProgressTicker t;
    t.kind = kind;
    return t;
}
}  // namespace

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
    struct Case { TickerKind kind; float frac; std::string script; };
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
