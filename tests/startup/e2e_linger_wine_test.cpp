// The built setup updating while the application keeps running: the wait gives up after its 40 looks
// at the system's processes and the installer runs anyway. The stand-in tasklist in the system folder
// (WINEDLLOVERRIDES=tasklist.exe=n) notes any start: no program is started for the looks.
#include <gtest/gtest.h>

#include <chrono>

#include "startup_wine_util.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

TEST(SilentUpdateEndToEnd, RunningApplicationOutlivesTheWait) {
    use_prefix_local_profile();
    ASSERT_TRUE(replace_system_tool("tasklist", build_file("QUARN_STANDIN_TOOL")));
    const fs::path calls = tool_calls_file(system_folder(), "tasklist");
    DeleteFileW(calls.c_str());
    // A copy of the application that keeps running far longer than the wait.
    const fs::path running = L"C:\\Running\\QUARN GAME.exe";
    copy_into(build_file("QUARN_STANDIN_APP"), running);
    OwnedHandle app = start_program(running, {"--linger-ms", "180000"});
    ASSERT_TRUE(wait_for_file(L"C:\\Running\\quarn-game-started.txt"));
    const fs::path folder = L"C:\\Games\\QUARN GAME";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\QUARN GAME"}), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // 40 looks, each followed by a 500 ms pause, and no program started for them.
    EXPECT_FALSE(present(calls));
    EXPECT_GE(elapsed, std::chrono::milliseconds(40 * 500));
    // The installer ran anyway, and the running copy was never ended by force.
    EXPECT_TRUE(present(folder / L"QUARN GAME.exe"));
    EXPECT_TRUE(still_running(app));
    EXPECT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 10u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[6], UNGUARDED);
    EXPECT_EQ(log[7], "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))");
    EXPECT_EQ(log[9], "asked the desktop shell to start the application");
    TerminateProcess(app.get(), 0);
}

}  // namespace
