// The shipped setup as deployment tools and package managers drive it, in a fresh prefix: the switches
// people guess, command lines it does not know, a wizard nobody could see (the test build answers that
// question), the setup log where the tool wants it, and the silent removal. Exit codes are read whole.
#include "install_wine_util.h"

namespace {

using namespace startup_test;

fs::path setup_exe() { return build_file("QUARN_SETUP_EXE"); }

const fs::path kDefault = L"C:\\Program Files\\QUARN GAME";
const fs::path kGames = L"C:\\Games\\QUARN GAME";

fs::path usual_log_folder() {
    return path_from(get_env("LOCALAPPDATA").value_or("")) / L"QuarnGame\\logs\\setup";
}

// No installation and no log: each case starts from the same clean machine.
void clean_machine() {
    use_prefix_local_profile();
    remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
    std::error_code ec;
    for (const fs::path& p : {kDefault, kGames, usual_log_folder(), fs::path(L"C:\\deploy")}) {
        for (auto it = fs::recursive_directory_iterator(p, ec); it != fs::recursive_directory_iterator(); ++it)
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(p, ec);
        ASSERT_FALSE(present(p)) << path_text(p);
    }
}

std::string usual_log_line() { return "setup log: " + path_text(usual_log_folder() / L"setup.log"); }

TEST(Deployment, EveryAliasOfInstallInstallsWithoutAWindow) {
    for (const char* alias : {"/S", "/quiet", "--quiet", "/silent", "--silent", "--INSTALL"}) {
        SCOPED_TRACE(alias);
        clean_machine();
        const InstallRun run = run_setup(setup_exe(), {alias});
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.windows, 0);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines[0],
                  "QUARN GAME Setup 3.3.3: unattended install -> C:\\Program Files\\QUARN GAME (the default folder), "
                  "options: none");
        EXPECT_EQ(run.lines.back(), "exit code: 0");
        EXPECT_TRUE(present(kDefault / L"QUARN GAME.exe"));
        EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    }
}

// Nothing the setup does not know is guessed at: 1639 with the reason and the usage, nothing installed,
// no log written and no window, whether alone or beside a switch it knows.
TEST(Deployment, WhatItDoesNotKnowIs1639AndNeverTheWizard) {
    clean_machine();
    const struct {
        std::vector<std::string> args;
        const char* first;
    } cases[] = {
        {{"/S", "/norestart"}, "invalid command line: unknown option \"/norestart\""},
        {{"--silent", "--bogus"}, "invalid command line: unknown option \"--bogus\""},
        {{"/bogus"}, "invalid command line: unknown option \"/bogus\""},
        {{"--dir="}, "invalid command line: --dir=: the folder \"\" cannot be used: no folder was given"},
        {{"--dir=C:\\Games\\QUARN GAME"}, "invalid command line: --dir= needs --install or --update"},
        {{"--uninstall", "--no-driver"}, "invalid command line: --no-driver is no option of --uninstall"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const InstallRun run = run_setup(setup_exe(), c.args, 60000);
        EXPECT_EQ(run.code, 1639);
        EXPECT_EQ(run.windows, 0);
        ASSERT_GE(run.lines.size(), 10u);
        EXPECT_EQ(run.lines[0], c.first);
        EXPECT_TRUE(has_line(run.lines, "  QuarnGame-Setup.exe --uninstall [options]   remove QUARN GAME without a window"));
        EXPECT_EQ(run.lines.back(), "exit code: 1639");
    }
    EXPECT_FALSE(present(usual_log_folder()));
    EXPECT_FALSE(present(kDefault));
}

struct OwnWindow {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK find_own_window(HWND window, LPARAM param) {
    auto* own = reinterpret_cast<OwnWindow*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != own->pid || !IsWindowVisible(window)) return TRUE;
    own->found = window;
    return FALSE;
}

// Started as Explorer starts a shortcut (no console, no standard handles), an invalid command line shows
// its reason and the usage in a message box; closing it ends the run with 1639.
TEST(Deployment, WithoutAConsoleTheUsageIsAMessageBox) {
    clean_machine();
    std::wstring cmd = widen(build_command_line(path_text(setup_exe()), {"/bogus"}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(setup_exe().c_str(), cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                               nullptr, &si, &pi));
    OwnedHandle process(pi.hProcess);
    CloseHandle(pi.hThread);
    OwnWindow own{pi.dwProcessId, nullptr};
    for (int i = 0; i < 600 && !own.found && WaitForSingleObject(process.get(), 100) == WAIT_TIMEOUT; ++i)
        EnumWindows(find_own_window, reinterpret_cast<LPARAM>(&own));
    ASSERT_NE(own.found, nullptr) << "no message box";
    wchar_t title[64] = L"";
    GetWindowTextW(own.found, title, 64);
    EXPECT_EQ(narrow(title), "QUARN GAME Setup");
    wchar_t text[128] = L"";
    GetDlgItemTextW(own.found, 0xFFFF, text, 128);  // a message box's text
    EXPECT_TRUE(starts_with(narrow(text), "invalid command line: unknown option \"/bogus\"")) << narrow(text);
    PostMessageW(own.found, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 1639u);
}

// Where nobody can see a window (a deployment tool's session 0, a window station that is not visible;
// the test build answers which), the wizard is not started: one line says why, in the skipped-runs log
// and on the console, and the code is 1639. The run takes no lock and opens no setup log.
TEST(Deployment, NoWizardWhereNobodyCanSeeIt) {
    clean_machine();
    const fs::path testhooks = build_file("QUARN_SETUP_TESTHOOKS");
    const struct {
        const wchar_t* answer;
        std::string why;
    } cases[] = {
        {L"session0", "it runs in session 0, where no one signs in"},
        {L"invisible", "its window station (test) is not visible"},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetEnvironmentVariableW(L"QUARN_TEST_DESKTOP", c.answer);
        const InstallRun run = run_setup(testhooks, {}, 60000);
        SetEnvironmentVariableW(L"QUARN_TEST_DESKTOP", nullptr);
        const std::string line = "wizard: not started: no one can see its window here (" + c.why +
                                 "); to install without a window, start the setup with --install";
        EXPECT_EQ(run.code, 1639);
        EXPECT_EQ(run.windows, 0);
        EXPECT_EQ(run.lines, (std::vector<std::string>{line, "exit code: 1639"}));
        skipped.push_back(line);
    }
    EXPECT_EQ(log_messages(read_file(usual_log_folder() / L"setup.skipped.log")), skipped);
    EXPECT_FALSE(present(usual_log_folder() / L"setup.log"));
}

// --log=FILE: the setup log is that file, its folder made; the usual log is not written. A second run
// adds to it.
TEST(Deployment, TheLogGoesWhereTheToolWantsIt) {
    clean_machine();
    const fs::path log = L"C:\\deploy\\logs\\QUARN GAME install.log";
    const InstallRun run = run_setup(setup_exe(), {"/S", "--log=" + path_text(log)});
    EXPECT_EQ(run.code, 0);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0],
              "QUARN GAME Setup 3.3.3: unattended install -> C:\\Program Files\\QUARN GAME (the default folder), "
              "options: --log=C:\\deploy\\logs\\QUARN GAME install.log");
    EXPECT_EQ(run.lines[run.lines.size() - 2], "setup log: " + path_text(log));
    const auto first = log_messages(read_file(log));
    ASSERT_GT(first.size(), 5u);
    EXPECT_EQ(first[1], "log file   : " + path_text(log));
    EXPECT_TRUE(has_line(first, "app install: completed successfully (fresh: true)"));
    EXPECT_EQ(first.back(), "unattended install: exit code: 0");
    EXPECT_FALSE(present(usual_log_folder())) << "the usual log was written too";

    // The same file again, quoted as a tool quotes it: the first run's lines stay.
    const InstallRun again = run_setup(setup_exe(), {"--uninstall", "--log=" + path_text(log) + "\""});
    EXPECT_EQ(again.code, 0);
    const auto both = log_messages(read_file(log));
    ASSERT_GT(both.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin()));
    EXPECT_EQ(both.back(), "unattended uninstall: exit code: 0");
    EXPECT_FALSE(present(usual_log_folder()));

    // A folder that cannot be made (a file has its name): the usual log, which says so first.
    write_file(L"C:\\deploy\\taken", "a file");
    const InstallRun fallback = run_setup(setup_exe(), {"--uninstall", "--log=C:\\deploy\\taken\\q.log"});
    EXPECT_EQ(fallback.code, 0);
    ASSERT_GE(fallback.lines.size(), 2u);
    EXPECT_TRUE(starts_with(fallback.lines[1], "--log=: the setup log could not be written there (")) << fallback.lines[1];
    EXPECT_TRUE(ends_with(fallback.lines[1], "); it is " + path_text(usual_log_folder() / L"setup.log") + " instead"))
        << fallback.lines[1];
    EXPECT_TRUE(has_line(log_after_header(), fallback.lines[1]));
}

// --uninstall after --install: no application, no entry, no uninstaller, no folder, no copy of the
// uninstaller left in a working folder; a second one finds nothing and is 0 too.
TEST(Deployment, SilentRemovalLeavesNothing) {
    clean_machine();
    ASSERT_EQ(run_setup(setup_exe(), {"--install"}).code, 0);
    ASSERT_TRUE(present(kDefault / L"uninstall.exe"));

    const InstallRun run = run_setup(setup_exe(), {"--uninstall"});
    for (const auto& line : run.lines) std::printf("  | %s\n", line.c_str());  // the console, as a tool sees it
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.windows, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "QUARN GAME Setup 3.3.3: unattended uninstall, options: none",
                             "QUARN GAME: removed from C:\\Program Files\\QUARN GAME",
                             "WireSock VPN Client: kept: this setup did not install it",
                             "Windows Packet Filter driver: kept: this setup did not install it",
                             usual_log_line(),
                             "exit code: 0",
                         }));
    EXPECT_FALSE(present(kDefault));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
    EXPECT_TRUE(working_folders_left().empty());
    const auto log = log_after_header();
    EXPECT_EQ(lines_starting(log, "app uninstall: the kept uninstaller copied to ").size(), 1u);
    EXPECT_TRUE(has_line(log, "app uninstall: uninstaller exit code 0"));

    const InstallRun second = run_setup(setup_exe(), {"--uninstall"});
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(has_line(second.lines, "QUARN GAME: not installed; nothing to remove"));
}

// What the application made in its folder (a player's saves) is not the setup's: it stays, and so does
// the folder holding it; everything the installer put there goes.
TEST(Deployment, RemovalKeepsWhatTheApplicationMade) {
    clean_machine();
    plant_installation(kGames);
    ASSERT_EQ(run_setup(setup_exe(), {"--install"}).code, 0);
    const std::string save = read_file(kGames / L"data" / L"save.dat");

    const InstallRun run = run_setup(setup_exe(), {"--uninstall", "--keep-vpn"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(has_line(run.lines, "QUARN GAME: removed from C:\\Games\\QUARN GAME; the folder is kept: it holds 1 "
                                    "entry the uninstaller did not remove"))
        << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(has_line(run.lines, "WireSock VPN Client: kept (--keep-vpn)"));
    EXPECT_EQ(read_file(kGames / L"data" / L"save.dat"), save);
    EXPECT_FALSE(present(kGames / L"QUARN GAME.exe"));
    EXPECT_FALSE(present(kGames / L"uninstall.exe"));
    EXPECT_FALSE(present(kGames / L"quarn-game-data.pak"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
}

// A running application that does not close gets its own code and nothing is removed; an uninstaller that
// cannot run fails with 1603 and changes nothing either.
TEST(Deployment, RemovalThatCannotGoOn) {
    clean_machine();
    ASSERT_EQ(run_setup(setup_exe(), {"--install", "--dir=" + path_text(kGames)}).code, 0);
    const auto tree = tree_of(kGames);
    const std::size_t starts = app_starts().size();
    OwnedHandle app = start_program(kGames / L"QUARN GAME.exe", {"--linger-ms", "120000"});
    ASSERT_EQ(wait_for_starts(starts + 1).size(), starts + 1);
    const InstallRun running = run_setup(setup_exe(), {"--uninstall"});
    EXPECT_EQ(running.code, 170);
    EXPECT_TRUE(has_line(running.lines, "QUARN GAME: FAILED: QUARN GAME is running from C:\\Games\\QUARN GAME\\QUARN "
                                        "GAME.exe after the wait; nothing was removed"))
        << ::testing::PrintToString(running.lines);
    EXPECT_EQ(running.lines.back(), "exit code: 170");
    EXPECT_TRUE(still_running(app));
    TerminateProcess(app.get(), 0);
    WaitForSingleObject(app.get(), 10000);
    EXPECT_TRUE(tree_of(kGames) == tree);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));

    // The kept uninstaller replaced by something that is no program.
    write_file(kGames / L"uninstall.exe", "not a program");
    const auto broken = tree_of(kGames);
    const InstallRun failed = run_setup(setup_exe(), {"--uninstall"});
    EXPECT_EQ(failed.code, 1603);
    ASSERT_GE(failed.lines.size(), 3u);
    EXPECT_TRUE(starts_with(failed.lines[1], "QUARN GAME: FAILED: the uninstaller could not be started: "))
        << failed.lines[1];
    EXPECT_TRUE(tree_of(kGames) == broken);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
}

}  // namespace
