// Without a desktop shell (Wine's desktop process switched off, so nothing answers the shell's calls) the
// setup starts nothing for the signed-in user: what it started itself would run as administrator, where a
// file dialog of the application starts anything. Not even a program in a place only administrators can
// change (under Wine others' rights are the Unix permissions: these are the defaults, which only the owner
// may change) is started; the log says so.
#include "runtime/processes/shell_start.h"
#include "tests/stages/stage_test_util.h"
#include "tests/startup/startup_wine_util.h"

namespace {

using namespace startup_test;

TEST(StartWithoutShell, NothingIsStartedAndTheLogSaysSo) {
    const fs::path exe = L"C:\\Program Files\\NoShell\\QUARN GAME\\QUARN GAME.exe";
    copy_into(build_file("QUARN_STANDIN_APP"), exe);
    DeleteFileW((path_from(*get_env("ProgramData")) / L"quarn-game-starts.txt").c_str());
    LogMark mark;
    EXPECT_FALSE(start_for_signed_in_user(path_text(exe), "", "the application"));
    EXPECT_EQ(mark.lines(), std::vector<std::string>{"no desktop shell: the application was not started (the setup "
                                                     "starts nothing itself: it would run as administrator)"});
    EXPECT_TRUE(wait_for_starts(1, std::chrono::seconds(3)).empty()) << "it was started";
}

}  // namespace
