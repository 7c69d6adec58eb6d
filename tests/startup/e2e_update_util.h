#pragma once
// Helpers of the end-to-end update tests: an installation planted as the installer leaves one, the built
// setup run with something done to it at a chosen moment (a line of its log, or its installer caught
// writing), and what the installation looks like afterwards.
#include <functional>
#include <memory>

#include "startup_wine_util.h"

namespace startup_test {

// The route every start of the application takes in these tests: Wine's desktop shell is kept running.
inline constexpr const char* SHELL_STARTED = "asked the desktop shell to start the application";

using Tree = std::map<std::wstring, std::pair<std::string, DWORD>>;
using Values = std::map<std::wstring, std::pair<DWORD, std::string>>;

// An installation, and what it was before the run.
struct Planted {
    fs::path folder;
    Tree tree;
    Values entry;
};

inline Planted plant(const fs::path& folder) {
    use_prefix_local_profile();
    // The copy a run before started may still be ending (the shell starts it a little later).
    for (int i = 0; i < 100 && processes_named(L"QUARN GAME.exe") > 0; ++i) Sleep(100);
    std::error_code ec;
    fs::remove_all(folder, ec);
    plant_installation(folder);
    DeleteFileW((path_from(get_env("ProgramData").value_or("")) / L"quarn-game-starts.txt").c_str());
    return {folder, tree_of(folder), key_values(HKEY_LOCAL_MACHINE, kNewEntry)};
}

// The installation is exactly as planted: every name, byte and attribute, and the entry's values.
inline void expect_untouched(const Planted& p) {
    EXPECT_TRUE(tree_of(p.folder) == p.tree) << path_text(p.folder) << " is not as it was";
    EXPECT_TRUE(key_values(HKEY_LOCAL_MACHINE, kNewEntry) == p.entry) << "the uninstall entry is not as it was";
    EXPECT_TRUE(copies_left().empty());
}

// The carried version is in the folder: its exe and data as the installer writes them, and the entry.
inline void expect_updated(const Planted& p) {
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    std::error_code ec;
    EXPECT_EQ(fs::file_size(p.folder / L"QUARN GAME.exe", ec), 8u << 20);
    EXPECT_EQ(fs::file_size(p.folder / L"quarn-game-data.pak", ec), 8u << 20);
    EXPECT_EQ(read_file(p.folder / L"data" / L"save.dat"), "the player's progress");
}

// The setup log's messages from the n-th on (the five header lines are 0 to 4).
inline std::vector<std::string> log_from(std::size_t first) {
    const auto log = setup_log_messages();
    return first < log.size() ? std::vector<std::string>(log.begin() + first, log.end()) : std::vector<std::string>{};
}

inline fs::path setup_exe() { return build_file("QUARN_SETUP_EXE"); }

// Every thread of the process held still (or let go again).
inline void hold_threads(DWORD pid, bool hold) {
    const OwnedHandle snap = own_file(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    if (!snap || !Thread32First(snap.get(), &te)) return;
    do {
        if (te.th32OwnerProcessID != pid) continue;
        const OwnedHandle t(OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID));
        if (t) hold ? SuspendThread(t.get()) : ResumeThread(t.get());
    } while (Thread32Next(snap.get(), &te));
}

// Runs the setup; once its log has a line starting with `trigger`, holds the setup still while `act` runs
// (with the setup's process). True when the trigger was seen.
inline bool run_setup_acting_at(const std::vector<std::string>& args, std::string_view trigger,
                                const std::function<void(HANDLE setup)>& act, long& exit_code) {
    OwnedHandle p = start_program(setup_exe(), args);
    bool seen = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (WaitForSingleObject(p.get(), 5) == WAIT_TIMEOUT && std::chrono::steady_clock::now() < end) {
        if (seen) continue;
        for (const auto& line : setup_log_messages())
            if (starts_with(line, trigger)) seen = true;
        if (!seen) continue;
        hold_threads(GetProcessId(p.get()), true);
        act(p.get());
        hold_threads(GetProcessId(p.get()), false);
    }
    DWORD code = 0;
    GetExitCodeProcess(p.get(), &code);
    exit_code = static_cast<long>(code);
    return seen;
}

// Once the installer runs and the application's exe no longer has its old size (it is being written),
// `act` gets the installer's process. False when the setup ended first.
inline bool once_installer_writes(const OwnedHandle& setup, const fs::path& exe, std::uintmax_t old_size,
                                  const std::function<void(HANDLE installer)>& act) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    OwnedHandle installer;
    while (std::chrono::steady_clock::now() < end && still_running(setup)) {
        if (!installer) installer = find_process(L"QuarnGame-inner-setup.exe");
        std::error_code ec;
        if (installer && fs::file_size(exe, ec) != old_size && !ec) {
            act(installer.get());
            return true;
        }
    }
    return false;
}

// The copy's folder, as the log line that made it names it ("... were copied to <folder>").
inline fs::path copy_named_in_log() {
    for (const auto& line : setup_log_messages()) {
        const auto at = line.find(" were copied to ");
        if (at != std::string::npos) return path_from(line.substr(at + 16));
    }
    return {};
}

// The setup and its installer both end while the installer writes, as when the power goes: the copy stays
// for the next start. The copy's folder.
inline fs::path update_cut_short(const Planted& p) {
    const std::uintmax_t old_size = fs::file_size(p.folder / L"QUARN GAME.exe");
    OwnedHandle setup = start_program(setup_exe(), {"--update", "--dir=" + path_text(p.folder)});
    const bool caught = once_installer_writes(setup, p.folder / L"QUARN GAME.exe", old_size, [&](HANDLE installer) {
        TerminateProcess(setup.get(), 1);
        TerminateProcess(installer, 1);
    });
    EXPECT_TRUE(caught) << "the installer was not caught writing";
    EXPECT_EQ(WaitForSingleObject(setup.get(), 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(copies_left().empty()) << "no copy was left to restore from";
    return copy_named_in_log();
}

}  // namespace startup_test
