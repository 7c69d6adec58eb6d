// The unattended install's --launch on a machine without a desktop shell (Wine's desktop process switched
// off; a deployment tool's SYSTEM run has none either): the install succeeds and nothing is started, since
// whatever the setup started itself would run as administrator; the console says how to start QUARN GAME.
#include "install_wine_util.h"

namespace {

using namespace startup_test;

TEST(UnattendedInstallWithoutShell, LaunchStartsNothingAndSaysHowToStartIt) {
    use_prefix_local_profile();
    const InstallRun run =
        run_setup(build_file("QUARN_SETUP_EXE"), {"--install", "--dir=C:\\Games\\QUARN GAME", "--launch"});

    EXPECT_EQ(run.code, 0);
    ASSERT_GE(run.lines.size(), 4u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[run.lines.size() - 4], "QUARN GAME: 3.3.3 is installed in C:\\Games\\QUARN GAME");
    EXPECT_EQ(run.lines[run.lines.size() - 3], "QUARN GAME: not started; start it from the Start menu or the desktop");
    EXPECT_EQ(run.lines.back(), "exit code: 0");
    EXPECT_TRUE(has_line(log_after_header(),
                         "no desktop shell: the application was not started (the setup starts "
                         "nothing itself: it would run as administrator)"))
        << ::testing::PrintToString(log_after_header());
    EXPECT_TRUE(wait_for_starts(1, std::chrono::seconds(3)).empty()) << "the application was started";
}

}  // namespace
