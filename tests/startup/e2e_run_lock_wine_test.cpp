// The shipped setup started twice at once: two updates run one after the other, each with its whole
// log kept; a second wizard brings the first one's window forward and ends without touching its log; a lock
// folder someone else made is taken back or stops the run.
#include <gtest/gtest.h>

#include "install_wine_util.h"
#include "runtime/processes/run_lock.h"
#include "runtime/security/access_rules.h"
#include "tests/harness/unix_calls.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

fs::path log_folder_path() { return known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame\\logs\\setup"; }

// The time stamp of a setup-log line, which sorts as text.
std::string stamp(const std::string& line) { return line.substr(0, line.find(']') + 1); }

TEST(RunLockEndToEnd, TwoUpdatesStartedTogetherRunOneAfterTheOther) {
    use_prefix_local_profile();
    // A running copy of the application that closes after a while: the first run waits for it,
    // so the second surely finds the lock taken.
    const fs::path running = L"C:\\Running\\QUARN GAME.exe";
    copy_into(build_file("QUARN_STANDIN_APP"), running);
    OwnedHandle app = start_program(running, {"--linger-ms", "15000"});
    ASSERT_TRUE(wait_for_file(L"C:\\Running\\quarn-game-started.txt"));
    const fs::path folder = L"C:\\Games\\QUARN GAME";
    const std::vector<std::string> args = {"--update", "--dir=C:\\Games\\QUARN GAME"};

    OwnedHandle one = start_program(build_file("QUARN_SETUP_EXE"), args);
    OwnedHandle two = start_program(build_file("QUARN_SETUP_EXE"), args);
    for (HANDLE run : {one.get(), two.get()}) {
        ASSERT_EQ(WaitForSingleObject(run, 180000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(run, &code);
        EXPECT_EQ(code, 0u);
    }

    // Each run's whole log: the first kept as the previous one, the second after it in time.
    const auto first_text = split_lines(read_file(log_folder_path() / L"setup.previous.log"));
    const auto second_text = split_lines(read_file(log_folder_path() / L"setup.log"));
    ASSERT_FALSE(first_text.empty());
    ASSERT_FALSE(second_text.empty());
    EXPECT_LE(stamp(first_text.back()), stamp(second_text.front()));
    const auto first = log_messages(read_file(log_folder_path() / L"setup.previous.log"));
    const auto second = log_messages(read_file(log_folder_path() / L"setup.log"));
    for (const auto* log : {&first, &second}) {
        ASSERT_GE(log->size(), 8u) << ::testing::PrintToString(*log);
        EXPECT_EQ((*log)[0], "QUARN GAME Setup v3.3.3");
        EXPECT_TRUE(has_line(*log, "silent update -> C:\\Games\\QUARN GAME"));
        EXPECT_EQ(lines_starting(*log, "QUARN GAME Setup").size(), 1u) << ::testing::PrintToString(*log);
        EXPECT_TRUE(has_line(*log, "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))"));
        EXPECT_EQ((*log)[log->size() - 2], "legacy QuarnGame install cleaned up");
        EXPECT_EQ(log->back(), "asked the desktop shell to start the application");
    }
    EXPECT_TRUE(lines_starting(first, "setup lock: ").empty()) << ::testing::PrintToString(first);
    // Right after the header: the lock is taken before anything else.
    const auto waited = lines_starting(second, "setup lock: waited ");
    ASSERT_EQ(waited.size(), 1u) << ::testing::PrintToString(second);
    EXPECT_EQ(second[5], waited[0]);
    EXPECT_TRUE(ends_with(waited[0], "s for another setup run to end")) << waited[0];
    EXPECT_FALSE(present(log_folder_path() / L"setup.skipped.log"));

    // Installed and recorded once per run; the application started by each run, one after the other.
    EXPECT_TRUE(present(folder / L"QUARN GAME.exe"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\Games\\QUARN GAME\\uninstall.exe\"");
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    EXPECT_TRUE(working_folders_left().empty());
    for (int i = 0; i < 100 && split_lines(read_file(folder / L"quarn-game-started.txt")).size() < 2; ++i) Sleep(100);
    EXPECT_EQ(split_lines(read_file(folder / L"quarn-game-started.txt")),
              (std::vector<std::string>{"started", "started"}));
    EXPECT_EQ(split_lines(read_file(L"C:\\Running\\quarn-game-started.txt")).size(), 1u);
}

fs::path lock_folder() { return fs::path(L"C:\\Program Files") / widen(RUN_LOCK_FOLDER_NAME); }

// The lock held as a run holds it (by this test, for a few seconds): the update waits for it.
TEST(RunLockEndToEnd, AnUpdateMeetsAHeldLockFileAndWaits) {
    use_prefix_local_profile();
    ASSERT_TRUE(take_run_lock(std::chrono::milliseconds(0)).held);
    OwnedHandle update = start_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\Waited"});
    Sleep(3000);
    EXPECT_TRUE(still_running(update)) << "it did not wait";
    release_run_lock();
    ASSERT_EQ(WaitForSingleObject(update.get(), 180000), WAIT_OBJECT_0);

    const auto log = log_messages(read_file(log_folder_path() / L"setup.log"));
    const auto waited = lines_starting(log, "setup lock: waited ");
    ASSERT_EQ(waited.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_GE(std::stod(waited[0].substr(std::string("setup lock: waited ").size())), 2.5) << waited[0];
    EXPECT_TRUE(has_line(log, "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))"));
}

// Only administrators can make folders in Program Files, so a lock folder that is not as the setup makes it
// was made by someone else: the run takes it back, says so, and holds the lock in it. One it cannot take
// back (under Wine: a folder of another Unix account, whose owner Wine never changes) lets no run go on: the
// unattended install gives 1618 with its line, the update its line and 0; neither opens the setup log, puts
// anything back or installs anything.
TEST(RunLockEndToEnd, ALockFolderSomeoneElseMadeIsTakenBackOrNoRunGoesOn) {
    use_prefix_local_profile();
    // Gone afterwards however the test ends: the wizard's test after this one needs a lock, and a skipped-runs
    // log of its own.
    struct RemovedAtEnd {
        ~RemovedAtEnd() {
            std::error_code ec;
            fs::remove_all(lock_folder(), ec);
            fs::remove(log_folder_path() / L"setup.skipped.log", ec);
        }
    } removed;
    const fs::path skipped = log_folder_path() / L"setup.skipped.log";
    const auto plant_folder = [](bool foreign_owner) {
        std::error_code ec;
        fs::remove_all(lock_folder(), ec);
        ASSERT_TRUE(CreateDirectoryW(lock_folder().c_str(), nullptr));
        ASSERT_TRUE(unix_calls::chmod(lock_folder(), 0777));
        if (foreign_owner) {
            ASSERT_TRUE(unix_calls::chown(lock_folder(), 65534, 65534));
        }
    };

    plant_folder(false);
    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\TakenBack"}), 0);
    auto log = log_messages(read_file(log_folder_path() / L"setup.log"));
    ASSERT_GE(log.size(), 7u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5],
              "setup lock: the folder C:\\Program Files\\QUARN GAME Setup was made by someone else (its owner or "
              "access list was not the setup's own) and was taken back");
    EXPECT_TRUE(has_line(log, "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))"));
    const auto facts = access_facts_at(lock_folder());
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_TRUE(is_setup_own_access(*facts)) << "not taken back";
    EXPECT_TRUE(present(lock_folder() / RUN_LOCK_FILE_NAME)) << "the lock was not taken in it";

    plant_folder(true);
    const std::string log_before = read_file(log_folder_path() / L"setup.log");
    const std::string refusal =
        "the setup lock cannot be used: the folder C:\\Program Files\\QUARN GAME Setup was made by someone else "
        "(its owner or access list is not the setup's own) and could not be taken back";
    const InstallRun install = run_setup(build_file("QUARN_SETUP_EXE"), {"--install", "--dir=C:\\Games\\Refused"});
    EXPECT_EQ(install.code, 1618);
    EXPECT_EQ(install.lines, (std::vector<std::string>{refusal + "; nothing was done (" + path_text(skipped) + ")",
                                                       "exit code: 1618"}));
    std::string skipped_before = read_file(skipped);
    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\Refused"}), 0);
    const auto lines = log_messages(read_file(skipped));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"unattended install -> C:\\Games\\Refused: not run: " + refusal,
                                        "silent update -> C:\\Games\\Refused: not run: " + refusal}));
    EXPECT_EQ(read_file(log_folder_path() / L"setup.log"), log_before) << "the setup log was opened";
    EXPECT_FALSE(present(L"C:\\Games\\Refused")) << "something was installed";
    EXPECT_FALSE(present(lock_folder() / RUN_LOCK_FILE_NAME)) << "the lock was taken in it";
}

TEST(RunLockEndToEnd, ASecondWizardBringsTheFirstForwardAndEnds) {
    use_prefix_local_profile();
    // Under Wine the first wizard's web view cannot be made: its window is out of sight, and the offer in
    // the WebView2 help dialog's place is what it shows.
    OwnedHandle first = start_program(build_file("QUARN_SETUP_EXE"), {});
    HWND offer = nullptr;
    for (int i = 0; i < 600 && !offer; ++i) {
        EnumWindows(
            [](HWND hwnd, LPARAM lp) -> BOOL {
                if (!IsWindowVisible(hwnd) || !GetPropW(hwnd, L"QuarnGameSetupTaskWindow")) return TRUE;
                *reinterpret_cast<HWND*>(lp) = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&offer));
        if (!offer) Sleep(100);
    }
    ASSERT_TRUE(offer) << "the first wizard's offer never showed";
    const HWND window = FindWindowW(L"QuarnGameSetupWindow", nullptr);
    const fs::path log = log_folder_path() / L"setup.log";
    ShowWindow(offer, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(offer));
    const std::string before = read_file(log);
    const fs::path previous = log_folder_path() / L"setup.previous.log";
    const std::string previous_before = read_file(previous);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE"), {}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    EXPECT_FALSE(IsIconic(offer));
    EXPECT_TRUE(window && !IsWindowVisible(window)) << "the empty frame stays out of sight";
    EXPECT_TRUE(still_running(first));
    EXPECT_EQ(read_file(log), before);
    EXPECT_EQ(read_file(previous), previous_before);
    EXPECT_FALSE(present(log_folder_path() / L"setup.skipped.log"));
    TerminateProcess(first.get(), 0);
}

}  // namespace
