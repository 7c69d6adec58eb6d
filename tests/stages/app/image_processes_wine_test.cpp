// The update's wait for the application against Wine's real processes: copies of the application's exe,
// from any folder and in any letter case, are waited for until each has closed by itself; a program of
// another name is not waited for. Runs in a fresh prefix.
#include <gtest/gtest.h>

#include "stages/app/silent_update.h"
#include "tests/startup/startup_wine_util.h"

namespace {

using namespace startup_test;

TEST(ImageProcesses, TheWaitForTheApplicationEndsOnceEveryCopyHasClosedByItself) {
    const struct {
        fs::path exe;
        const char* linger_ms;
    } copies[] = {
        {L"C:\\Games\\QUARN GAME\\QUARN GAME.exe", "1500"},
        {L"C:\\Elsewhere\\quarn game.exe", "3000"},
    };
    const fs::path other_exe = L"C:\\Other\\QUARN GAME Launcher.exe";
    std::vector<OwnedHandle> running;
    for (const auto& c : copies) {
        copy_into(build_file("QUARN_STANDIN_APP"), c.exe);
        running.push_back(start_program(c.exe, {"--linger-ms", c.linger_ms}));
    }
    copy_into(build_file("QUARN_STANDIN_APP"), other_exe);
    OwnedHandle other = start_program(other_exe, {"--linger-ms", "120000"});
    for (const auto& c : copies) ASSERT_TRUE(wait_for_file(c.exe.parent_path() / L"quarn-game-started.txt"));
    ASSERT_TRUE(wait_for_file(other_exe.parent_path() / L"quarn-game-started.txt"));

    wait_for_app_to_close();

    for (std::size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(path_text(copies[i].exe));
        ASSERT_EQ(WaitForSingleObject(running[i].get(), 0), WAIT_OBJECT_0) << "still running after the wait";
        DWORD code = 1;
        GetExitCodeProcess(running[i].get(), &code);
        EXPECT_EQ(code, 0u) << "ended by force";
    }
    EXPECT_TRUE(still_running(other));
    TerminateProcess(other.get(), 0);
    WaitForSingleObject(other.get(), 10000);
}

}  // namespace
