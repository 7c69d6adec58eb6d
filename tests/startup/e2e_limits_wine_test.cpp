// The test build of the setup, whose bounds these tests shorten to seconds: a tool that never returns
// (attrib, run on a hidden old uninstaller after the installer) is ended at its limit while a second
// update gives up waiting for the lock, and an installer that does not finish is ended with what it
// started and reported in the log's Err form.
#include <gtest/gtest.h>

#include "startup_wine_util.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

fs::path log_folder_path() { return known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame\\logs\\setup"; }

std::size_t started_count(const fs::path& folder) {
    return split_lines(read_file(folder / L"quarn-game-started.txt")).size();
}

TEST(LimitsEndToEnd, HungToolIsEndedAtItsLimitWhileASecondUpdateGivesUp) {
    use_prefix_local_profile();
    ASSERT_TRUE(replace_system_tool("attrib", build_file("QUARN_STANDIN_TOOL")));
    write_file(path_from(system_folder()) / L"attrib-hangs.txt", "");
    const fs::path calls = tool_calls_file(system_folder(), "attrib");
    // An installation holding an old installer's uninstaller, which the tidy-up after the installer
    // unhides with attrib and deletes.
    plant_installation(L"C:\\Games\\QUARN GAME");
    write_file(L"C:\\Games\\QUARN GAME\\_uninstall.exe", "old uninstaller");
    // Long enough for the second update to start, wait and give up on a loaded machine meanwhile.
    SetEnvironmentVariableW(L"QUARN_TEST_TOOL_LIMIT_MS", L"20000");
    SetEnvironmentVariableW(L"QUARN_TEST_LOCK_WAIT_MS", L"2000");
    const fs::path folder = L"C:\\Games\\QUARN GAME";
    const std::vector<std::string> args = {"--update", "--dir=C:\\Games\\QUARN GAME"};
    const fs::path log = log_folder_path() / L"setup.log";

    const auto start = std::chrono::steady_clock::now();
    OwnedHandle first = start_program(build_file("QUARN_SETUP_TESTHOOKS"), args);
    // The first run holds the lock and waits on attrib; a loaded machine may take more than the usual 20s
    // to get there.
    ASSERT_TRUE(wait_for_file(calls, std::chrono::minutes(2))) << read_file(log);
    const std::string before = read_file(log);
    EXPECT_TRUE(contains(before, "silent update -> C:\\Games\\QUARN GAME")) << before;

    // A second update waits its two seconds, gives up with one line, and leaves the first's log alone.
    EXPECT_EQ(run_program(build_file("QUARN_SETUP_TESTHOOKS"), args, 60000), 0);
    EXPECT_TRUE(still_running(first));
    EXPECT_EQ(log_messages(read_file(log_folder_path() / L"setup.skipped.log")),
              std::vector<std::string>{"silent update -> C:\\Games\\QUARN GAME: not run: another setup run still "
                                       "held the lock after 2.0s"});
    EXPECT_EQ(read_file(log), before);
    EXPECT_FALSE(present(log_folder_path() / L"setup.previous.log"));

    ASSERT_EQ(WaitForSingleObject(first.get(), 180000), WAIT_OBJECT_0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    DWORD code = 1;
    GetExitCodeProcess(first.get(), &code);
    EXPECT_EQ(code, 0u);
    // One attrib run, ended at its limit with what it started; the update went on.
    EXPECT_EQ(split_lines(read_file(calls)).size(), 1u);
    EXPECT_EQ(processes_named(L"attrib.exe"), 0);
    const auto messages = log_messages(read_file(log));
    ASSERT_GE(messages.size(), 9u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[5], "silent update -> C:\\Games\\QUARN GAME");
    EXPECT_TRUE(has_line(messages, "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))"));
    EXPECT_TRUE(
        has_line(messages, "attrib: timed out after 20s (stuck / no response), ended with everything it started"))
        << ::testing::PrintToString(messages);
    EXPECT_FALSE(present(L"C:\\Games\\QUARN GAME\\_uninstall.exe"));
    EXPECT_EQ(messages[messages.size() - 2], "legacy QuarnGame install cleaned up");
    EXPECT_EQ(messages.back(), "asked the desktop shell to start the application");
    EXPECT_TRUE(present(folder / L"QUARN GAME.exe"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\Games\\QUARN GAME\\uninstall.exe\"");
    ASSERT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
    Sleep(1000);  // a second start, if there were one, would show by now
    EXPECT_EQ(started_count(folder), 1u);
}

TEST(LimitsEndToEnd, InstallerPastItsLimitIsEndedAndLoggedAsAnError) {
    use_prefix_local_profile();
    // Long enough for a loaded machine to start the installer and let its helper leave its trace: at 15s
    // a helper was once ended before it had written it.
    SetEnvironmentVariableW(L"QUARN_TEST_INSTALLER_LIMIT_MS", L"30000");
    const fs::path folder = L"C:\\Games\\Hung";
    copy_into(build_file("QUARN_STANDIN_APP"), folder / L"QUARN GAME.exe");
    const std::string exe_before = read_file(folder / L"QUARN GAME.exe");
    set_values(HKEY_LOCAL_MACHINE, kNewEntry,
               {{"DisplayVersion", "3.3.2"}, {"UninstallString", "\"C:\\Games\\Hung\\QuarnGame-Uninstall.exe\""}});

    EXPECT_EQ(run_program(build_file("QUARN_SETUP_INSTALLER_HUNG"), {"--update", "--dir=C:\\Games\\Hung"}), 0);

    const auto messages = log_messages(read_file(log_folder_path() / L"setup.log"));
    EXPECT_TRUE(has_line(messages, "silent update: installer finished: Err(timed out after 30s (stuck / no response))"))
        << ::testing::PrintToString(messages);
    EXPECT_FALSE(has_line(messages, "legacy QuarnGame install cleaned up"));
    // The installer and the helper it started were ended; nothing was recorded.
    EXPECT_TRUE(present(L"C:\\installer-helper\\quarn-game-started.txt"));
    EXPECT_EQ(processes_named(L"installer-helper.exe"), 0);
    EXPECT_EQ(processes_named(L"QuarnGame-inner-setup.exe"), 0);
    EXPECT_TRUE(working_folders_left().empty());
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.2");
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"),
              "\"C:\\Games\\Hung\\QuarnGame-Uninstall.exe\"");
    EXPECT_EQ(read_file(folder / L"QUARN GAME.exe"), exe_before);
    // The application already there is started again, once.
    ASSERT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
    Sleep(1000);
    EXPECT_EQ(started_count(folder), 1u);
}

}  // namespace
