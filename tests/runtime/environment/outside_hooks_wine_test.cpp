// The gate's test build (outside.cpp compiled with QUARN_TEST_HOOKS): QUARN_TEST_<name> answers here and
// only here, shortening a bound or playing a Windows machine under Wine. outside_wine_test.cpp shows the
// shipped build reading none.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/text/win_text.h"

TEST(GateTestBuild, TestSettingsAnswer) {
    SetEnvironmentVariableW(L"QUARN_TEST_GATE_BOUND", L"5");
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");
    EXPECT_EQ(test_setting("GATE_BOUND"), std::optional<std::string>("5"));
    EXPECT_EQ(test_setting("NO_SUCH_SETTING"), std::nullopt);
    EXPECT_EQ(setup_bound("GATE_BOUND", std::chrono::milliseconds(7000)), std::chrono::milliseconds(5));
    EXPECT_FALSE(running_under_wine());
    // Only a whole number of milliseconds shortens a bound.
    for (const wchar_t* bad : {L"", L"5ms", L"-1"}) {
        SetEnvironmentVariableW(L"QUARN_TEST_GATE_BOUND", bad);
        EXPECT_EQ(setup_bound("GATE_BOUND", std::chrono::milliseconds(7000)), std::chrono::milliseconds(7000))
            << narrow(bad);
    }
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"0");
    EXPECT_TRUE(running_under_wine());
}
