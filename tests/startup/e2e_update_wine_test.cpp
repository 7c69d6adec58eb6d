// The built setup, run as the application runs it for an update, in a fresh prefix holding an old
// one-word installation. The setup is started from a Downloads folder that also holds planted
// tasklist/taskkill/attrib programs, which must never run.
#include "startup_wine_util.h"

#include <psapi.h>

#include <map>
#include <set>

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

const std::vector<std::string> kTools = {"tasklist", "taskkill", "attrib"};

fs::path downloads() { return use_prefix_local_profile() / L"Downloads"; }

// The setup copied into Downloads, next to planted tool stand-ins (a bare tool name would find them).
fs::path setup_in_downloads() {
    const fs::path setup = downloads() / L"QuarnGame-Setup.exe";
    copy_into(build_file("QUARN_SETUP_EXE"), setup);
    for (const auto& tool : kTools) copy_into(build_file("QUARN_STANDIN_TOOL"), downloads() / widen(tool + ".exe"));
    return setup;
}

void expect_no_planted_tool_ran() {
    for (const auto& tool : kTools)
        EXPECT_FALSE(present(tool_calls_file(downloads(), tool))) << "the planted " << tool << " ran";
}

// What a program loaded until it ended, watched as its debugger (the programs it starts run unwatched).
struct WatchedRun {
    long exit_code = -1;
    std::set<std::string> dlls;  // file names, lower case
    // For each, how many lines the setup log held when it first loaded (the program stands still meanwhile).
    std::map<std::string, std::size_t> log_lines_at_load;
};

std::string loaded_file_name(HANDLE process, const LOAD_DLL_DEBUG_INFO& dll) {
    wchar_t buf[MAX_PATH];
    DWORD n = dll.hFile ? GetFinalPathNameByHandleW(dll.hFile, buf, MAX_PATH, FILE_NAME_NORMALIZED) : 0;
    if (n == 0 || n >= MAX_PATH) n = GetMappedFileNameW(process, dll.lpBaseOfDll, buf, MAX_PATH);
    const std::string path = to_lower_full(narrow(std::wstring_view(buf, n)));
    return path.substr(path.find_last_of("\\/") + 1);
}

WatchedRun run_watching_dll_loads(const fs::path& exe, const std::vector<std::string>& args) {
    WatchedRun run;
    std::wstring cmd = widen(build_command_line(path_text(exe), args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &si, &pi)) {
        ADD_FAILURE() << "could not start " << path_text(exe) << ": " << GetLastError();
        return run;
    }
    OwnedHandle process(pi.hProcess);
    CloseHandle(pi.hThread);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    bool ended = false;
    for (;;) {
        DEBUG_EVENT e{};
        if (!WaitForDebugEvent(&e, 1000)) {
            if (!ended && std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << path_text(exe) << " did not end in time";
                TerminateProcess(process.get(), 99);
                ended = true;
            }
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (e.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (e.u.CreateProcessInfo.hFile) CloseHandle(e.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT: {
                const std::string dll = loaded_file_name(process.get(), e.u.LoadDll);
                if (run.dlls.insert(dll).second) run.log_lines_at_load[dll] = setup_log_messages().size();
                if (e.u.LoadDll.hFile) CloseHandle(e.u.LoadDll.hFile);
                break;
            }
            case EXCEPTION_DEBUG_EVENT:
                // The loader's breakpoint is the debugger's; any other exception is the program's own.
                if (e.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                run.exit_code = static_cast<long>(e.u.ExitProcess.dwExitCode);
                ContinueDebugEvent(e.dwProcessId, e.dwThreadId, DBG_CONTINUE);
                return run;
        }
        ContinueDebugEvent(e.dwProcessId, e.dwThreadId, status);
    }
}

TEST(SilentUpdateEndToEnd, UpdatesOverAnOldInstallationAndClearsItsTraces) {
    const fs::path setup = setup_in_downloads();
    if (HasFatalFailure()) return;
    const fs::path folder = L"C:\\Games\\QUARN GAME";
    const fs::path old_dir = L"C:\\Program Files\\QuarnGame";

    // The old installation, running.
    copy_into(build_file("QUARN_STANDIN_APP"), old_dir / L"QuarnGame.exe");
    write_file(old_dir / L"data\\save.dat", "old data");
    OwnedHandle old_app = start_program(old_dir / L"QuarnGame.exe", {"--linger-ms", "120000"});
    ASSERT_TRUE(wait_for_file(old_dir / L"quarn-game-started.txt"));
    // An unrelated folder an old entry names, holding a copy of the old executable.
    write_file(L"C:\\Shared\\QuarnGame.exe", "old app");
    write_file(L"C:\\Shared\\notes.txt", "keep me");
    set_values(HKEY_LOCAL_MACHINE, kOldEntry,
               {{"DisplayVersion", "2.0.0"}, {"InstallLocation", "C:\\Program Files\\QuarnGame"}});
    set_values(HKEY_LOCAL_MACHINE, kOldWowEntry, {{"DisplayVersion", "2.0.0"}, {"InstallLocation", "C:\\Shared\\"}});
    set_values(HKEY_CURRENT_USER, kOldEntry, {{"DisplayVersion", "1.0.0"}});
    std::vector<fs::path> shortcuts;
    for (const KNOWNFOLDERID* id : {&FOLDERID_CommonPrograms, &FOLDERID_Programs, &FOLDERID_PublicDesktop, &FOLDERID_Desktop})
        shortcuts.push_back(known_folder_path(*id) / L"QuarnGame.lnk");
    for (const auto& s : shortcuts) write_file(s, "shortcut");
    // Leftovers of an earlier uninstaller layout.
    write_file(folder / L"_uninstall.exe", "hidden leftover");
    SetFileAttributesW((folder / L"_uninstall.exe").c_str(), FILE_ATTRIBUTE_HIDDEN);
    const fs::path engine_dir = known_folder_path(FOLDERID_ProgramData) / L"QUARN GAME";
    write_file(engine_dir / L"uninstall-engine.exe", "engine");

    // Someone else's file at the name the installer once had in the user's temporary folder, and a
    // working folder an earlier run left behind.
    const fs::path planted = path_from(temp_folder()) / L"QuarnGame-inner-setup.exe";
    write_file(planted, "planted by someone else");
    CreateDirectoryW((system_temp_folder() / L"QuarnGame-work-0123456789abcdef0123456789abcdef").c_str(), nullptr);
    EXPECT_EQ(run_program(setup, {"--update", "--dir=C:\\Games\\QUARN GAME"}), 0);
    EXPECT_EQ(read_file(planted), "planted by someone else");

    // The application's files, and the uninstall entry pointing at the kept uninstaller.
    EXPECT_TRUE(present(folder / L"QUARN GAME.exe"));
    EXPECT_TRUE(present(folder / L"uninstall.exe"));
    EXPECT_FALSE(present(folder / L"QuarnGame-Uninstall.exe"));
    EXPECT_FALSE(present(folder / L"_uninstall.exe"));
    EXPECT_FALSE(present(engine_dir));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\Games\\QUARN GAME\\uninstall.exe\"");
    EXPECT_FALSE(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "QuietUninstallString"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    // The old installation is gone: process, entries, folder, shortcuts. The shared folder keeps the rest.
    EXPECT_EQ(WaitForSingleObject(old_app.get(), 10000), WAIT_OBJECT_0) << "the old application still runs";
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kOldEntry));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kOldWowEntry));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kOldEntry));
    EXPECT_FALSE(present(old_dir));
    EXPECT_FALSE(present(L"C:\\Shared\\QuarnGame.exe"));
    EXPECT_EQ(read_file(L"C:\\Shared\\notes.txt"), "keep me");
    for (const auto& s : shortcuts) EXPECT_FALSE(present(s)) << path_text(s);
    // The working file is gone and the application was started again.
    EXPECT_TRUE(working_folders_left().empty());  // the run's folder went with it
    EXPECT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
    expect_no_planted_tool_ran();
    // By the desktop shell, as the signed-in user (the old copy was started by this test).
    EXPECT_EQ(wait_for_starts(2).size(), 2u);
    const auto parents = split_lines(read_file(path_from(*get_env("ProgramData")) / L"quarn-game-parents.txt"));
    EXPECT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents.back(), "explorer.exe");

    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 11u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "QUARN GAME Setup v3.3.3");
    EXPECT_EQ(log[3], "exe        : Ok(\"" + replace_all(path_text(setup), "\\", "\\\\") + "\")");
    EXPECT_EQ(log[5], "silent update -> C:\\Games\\QUARN GAME");
    // The folder held something: it was copied aside first, and the copy went with the success.
    EXPECT_TRUE(starts_with(log[6], "silent update: the installation in C:\\Games\\QUARN GAME (")) << log[6];
    EXPECT_EQ(log[7], UNGUARDED);
    EXPECT_EQ(log[8], "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))");
    EXPECT_EQ(log[9], "legacy QuarnGame install cleaned up");
    EXPECT_EQ(log[10], "asked the desktop shell to start the application");
    EXPECT_TRUE(copies_left().empty());
}

TEST(SilentUpdateEndToEnd, FolderMayComeBeforeTheSwitch) {
    const fs::path setup = setup_in_downloads();
    if (HasFatalFailure()) return;
    const fs::path folder = L"C:\\Games\\Other Place";

    EXPECT_EQ(run_program(setup, {"--dir=C:\\Games\\Other Place", "--update", "--dir=C:\\Games\\Not Here"}), 0);

    EXPECT_TRUE(present(folder / L"QUARN GAME.exe"));
    EXPECT_FALSE(present(L"C:\\Games\\Not Here"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\Games\\Other Place\\uninstall.exe\"");
    EXPECT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 10u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5], "silent update -> C:\\Games\\Other Place");
    EXPECT_EQ(log[7], "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))");
    expect_no_planted_tool_ran();
}

// An empty folder is refused (the installer would fall back to its own default folder), and nothing is
// started: a bare name would be found by the system's program lookup, which tries the setup's own folder
// (here Downloads, holding a planted program) first.
TEST(SilentUpdateEndToEnd, EmptyFolderInstallsNothingAndStartsNothing) {
    const fs::path setup = setup_in_downloads();
    if (HasFatalFailure()) return;
    copy_into(build_file("QUARN_STANDIN_APP"), downloads() / L"QUARN GAME.exe");

    EXPECT_EQ(run_program(setup, {"--update", "--dir="}), 0);

    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 7u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5], "silent update -> ");
    EXPECT_EQ(log[6],
              "silent update: FAILED: the folder \"\" cannot be used: no folder was given; nothing was changed");
    EXPECT_FALSE(present(L"C:\\Program Files\\QUARN GAME"));
    EXPECT_FALSE(wait_for_file(downloads() / L"quarn-game-started.txt", std::chrono::seconds(3)));
    expect_no_planted_tool_ran();
}

// The update needs no window, COM or shell DLL: starting them (USER32 with the display driver first)
// would cost it several times what the rest of its start does. Only handing the application to the desktop
// shell at its very end needs COM, once the update is done and logged.
TEST(SilentUpdateEndToEnd, LoadsNoWindowComOrShellDllForTheUpdate) {
    const fs::path setup = setup_in_downloads();
    if (HasFatalFailure()) return;
    const fs::path logs = known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"logs" / L"setup";
    DeleteFileW((logs / L"setup.log").c_str());

    const WatchedRun run = run_watching_dll_loads(setup, {"--update", "--dir=C:\\Games\\Watched"});

    EXPECT_EQ(run.exit_code, 0);
    // The watch sees what loads: the registry's DLL is needed by the update.
    EXPECT_TRUE(run.dlls.count("advapi32.dll")) << ::testing::PrintToString(run.dlls);
    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 10u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[7], "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))");
    EXPECT_EQ(log[9], "asked the desktop shell to start the application");
    for (const char* dll : {"user32.dll", "gdi32.dll", "comctl32.dll", "uxtheme.dll", "shell32.dll", "shlwapi.dll",
                            "ole32.dll", "oleaut32.dll", "combase.dll"}) {
        const auto at = run.log_lines_at_load.find(dll);
        if (at != run.log_lines_at_load.end()) {
            EXPECT_EQ(at->second, 9u) << dll << " was loaded before the update was done";
        }
    }
    // The shell's route did load COM: the watch would have seen an earlier load.
    EXPECT_TRUE(run.dlls.count("ole32.dll")) << ::testing::PrintToString(run.dlls);
    // And the update did its work.
    EXPECT_TRUE(present(L"C:\\Games\\Watched\\QUARN GAME.exe"));
    EXPECT_TRUE(wait_for_file(L"C:\\Games\\Watched\\quarn-game-started.txt"));
}

}  // namespace
