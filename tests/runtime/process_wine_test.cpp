// Starting child programs: captured output, exit codes, start failures.
#include <gtest/gtest.h>

#include "runtime/env.h"
#include "runtime/process.h"
#include "runtime/text.h"
#include "runtime/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace {
std::string child() { return path_text(test_program_folder() / L"quarn_test_child.exe"); }
constexpr std::chrono::minutes kGenerous{5};
}  // namespace

TEST(Process, CapturedRunsReturnStandardOutputAndTheExitCode) {
    auto printed = run_captured(child(), {"print", "sing-box version 1.8.0"}, kGenerous);
    ASSERT_TRUE(printed.has_value()) << printed.error();
    EXPECT_EQ(printed->output, "sing-box version 1.8.0");
    EXPECT_EQ(printed->exit_code, 0);

    auto failed = run_captured(child(), {"exit", "3"}, kGenerous);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->exit_code, 3);
    EXPECT_EQ(failed->output, "");

    // A system tool by full path, with an argument holding spaces.
    auto echoed = run_captured(path_text(system_tool_path("cmd")), {"/c", "echo QUARN GAME.exe"}, kGenerous);
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_TRUE(contains(echoed->output, "QUARN GAME.exe")) << echoed->output;
}

TEST(Process, StartFailuresCarryTheSystemErrorText) {
    for (const char* program : {"C:\\no such folder\\tool.exe", "quarn-no-such-tool"}) {
        auto r = run_captured(program, {"version"}, kGenerous);
        ASSERT_FALSE(r.has_value()) << program;
        EXPECT_TRUE(contains(r.error(), "(os error 2)") || contains(r.error(), "(os error 3)")) << r.error();
        EXPECT_FALSE(start_detached(program, {}, DETACHED_PROCESS)) << program;
    }
    auto waited = run_and_wait(child(), {"exit", "1603"}, kGenerous);
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(*waited, 1603);
}
