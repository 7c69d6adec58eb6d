#pragma once
// Helpers for the start-up tests under Wine: planting files, registry entries and processes, running the
// built setup and reading what it left behind.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/processes/cmdline.h"
#include "runtime/registry/registry.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "tests/harness/unix_calls.h"
#include "tests/harness/wine_test_util.h"

inline const bool kStartupDesktopFirst = take_desktop_first();

namespace startup_test {

namespace fs = std::filesystem;

inline constexpr const char* kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kNewEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";
inline constexpr const char* kOldEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame";
inline constexpr const char* kOldWowEntry =
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame";

// A build file named by a Unix path in an environment variable, as Wine sees it (drive Z:).
inline fs::path build_file(const char* variable) {
    const auto unix_path = get_env(variable);
    if (!unix_path || unix_path->empty()) {
        ADD_FAILURE() << variable << " is not set";
        return {};
    }
    std::string p = "Z:" + *unix_path;
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    return path_from(p);
}

inline void copy_into(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE)) << path_text(from) << " -> " << path_text(to);
}

inline bool present(const fs::path& p) { return path_exists(p); }

// Waits up to limit for a file to appear (the application is started detached, nobody waits for it).
inline bool wait_for_file(const fs::path& p, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (path_exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return path_exists(p);
}

// Creates the key (64-bit view, as the setup reads it) and sets string values; REG_EXPAND_SZ on request.
inline void set_values(HKEY root, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& values, DWORD type = REG_SZ) {
    const RegKey key = create_key(root, path);
    ASSERT_TRUE(key) << path;
    const HKEY k = key.get();
    for (const auto& [name, value] : values) {
        const std::wstring w = widen(value);
        ASSERT_EQ(RegSetValueExW(k, widen(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(w.c_str()),
                                 static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
}

inline std::optional<std::string> value_of(HKEY root, const std::string& path, const std::string& name) {
    auto key = open_key(root, path, KEY_READ);
    if (!key) return std::nullopt;
    auto v = read_string(*key, name);
    if (!v) return std::nullopt;
    return *v;
}

inline void remove_key(HKEY root, const std::string& path) { delete_tree(root, path); }

inline OwnedHandle start_program(const fs::path& exe, const std::vector<std::string>& args) {
    std::wstring cmd = widen(build_command_line(path_text(exe), args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "could not start " << path_text(exe) << ": " << GetLastError();
        return {};
    }
    CloseHandle(pi.hThread);
    return OwnedHandle(pi.hProcess);
}

// Runs the program to its end (bounded, so a hang fails the test instead of the harness) and gives its
// exit code, or -1.
inline long run_program(const fs::path& exe, const std::vector<std::string>& args, DWORD limit_ms = 180000) {
    OwnedHandle p = start_program(exe, args);
    if (!p) return -1;
    if (WaitForSingleObject(p.get(), limit_ms) != WAIT_OBJECT_0) {
        ADD_FAILURE() << path_text(exe) << " did not end in time";
        TerminateProcess(p.get(), 99);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(p.get(), &code);
    return static_cast<long>(code);
}

inline bool still_running(const OwnedHandle& p) { return WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT; }

// The setup log's messages, without their time stamps.
inline std::vector<std::string> setup_log_messages() {
    const fs::path log =
        known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"logs" / L"setup" / L"setup.log";
    return log_messages(read_file(log));
}

// The prefix reports Windows 7's build, which has no redirection guard: the installer is started without it.
inline constexpr const char* UNGUARDED =
    "silent update: the installer is started without the redirection guard, which Windows build 7601 does not "
    "have; the installation is looked through for links after its run";

// Wine links the profile's Desktop and Downloads to the Unix home folder: the account's Desktop known
// folder (which the setup and its children read) points at a folder inside this test's prefix, so nothing
// lands outside it; Downloads is a folder of the same profile for tests to start from.
inline fs::path use_prefix_local_profile() {
    const fs::path profile = L"C:\\users\\quarn-profile";
    fs::create_directories(profile / L"Desktop");
    fs::create_directories(profile / L"Downloads");
    redirect_shell_folder(HKEY_CURRENT_USER, L"Desktop", (profile / L"Desktop").native());
    return profile;
}

// Copies of an installation that runs left behind (none once a run has ended): their folders beside the
// working folders or at a root of the prefix's own drives, and the setup's key value that names one. The drive
// every prefix maps to the host's root (Z:) is shared by every test at once, so it is never looked at.
inline std::vector<fs::path> copies_left() {
    std::vector<fs::path> bases = {system_temp_folder()};
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        const std::wstring root{static_cast<wchar_t>(L'A' + i), L':', L'\\'};
        if ((drives & (1u << i)) && unix_calls::unix_path(root) != "/") bases.push_back(root);
    }
    std::vector<fs::path> out;
    for (const fs::path& base : bases) {
        if (GetDriveTypeW(base.root_path().c_str()) != DRIVE_FIXED) continue;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base, ec))
            if (e.path().filename().wstring().starts_with(L"QuarnGame-previous-")) out.push_back(e.path());
    }
    if (value_of(HKEY_LOCAL_MACHINE, "Software\\QUARN GAME Setup", "PreviousCopy"))
        out.push_back(L"HKLM\\Software\\QUARN GAME Setup\\PreviousCopy");
    return out;
}

// The paths of the stand-in applications started so far, one line a start.
inline std::vector<std::string> app_starts() {
    return split_lines(read_file(path_from(get_env("ProgramData").value_or("")) / L"quarn-game-starts.txt"));
}

// Waits up to limit for the number of starts to reach n (the application is started detached).
inline std::vector<std::string> wait_for_starts(std::size_t n,
                                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (app_starts().size() < n && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return app_starts();
}

// Everything in a folder: each file's bytes and attributes, each folder's attributes, by relative path;
// the traces the stand-in application leaves beside itself when started are not the installation's.
inline std::map<std::wstring, std::pair<std::string, DWORD>> tree_of(const fs::path& root) {
    std::map<std::wstring, std::pair<std::string, DWORD>> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::wstring name = it->path().filename().wstring();
        if (name == L"quarn-game-started.txt" || name == L"quarn-game-env.txt") continue;
        const DWORD a = GetFileAttributesW(it->path().c_str());
        out[it->path().lexically_relative(root).wstring()] = {it->is_directory() ? "" : read_file(it->path()), a};
    }
    return out;
}

// All values of a registry key (64-bit view): name -> (type, raw bytes). Empty when the key is missing.
inline std::map<std::wstring, std::pair<DWORD, std::string>> key_values(HKEY root, const std::string& path) {
    std::map<std::wstring, std::pair<DWORD, std::string>> out;
    auto key = open_key(root, path, KEY_READ);
    if (!key) return out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[1024];
        DWORD name_len = 1024, type = 0, size = 65536;
        std::string data(size, '\0');
        if (RegEnumValueW(key->get(), i, name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &size) != ERROR_SUCCESS)
            break;
        data.resize(size);
        out[std::wstring(name, name_len)] = {type, data};
    }
    return out;
}

// An installation of an earlier version as the installer leaves one: the application, a data file, a save
// in a subfolder, the kept uninstaller, and the machine's uninstall entry naming the folder.
inline void plant_installation(const fs::path& folder, const std::string& version = "3.3.2") {
    copy_into(build_file("QUARN_STANDIN_APP"), folder / L"QUARN GAME.exe");
    write_file(folder / L"quarn-game-data.pak", std::string(3 << 20, 'o'));
    write_file(folder / L"data" / L"save.dat", "the player's progress");
    write_file(folder / L"uninstall.exe", "old uninstaller");
    SetFileAttributesW((folder / L"data" / L"save.dat").c_str(), FILE_ATTRIBUTE_READONLY);
    remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
    set_values(HKEY_LOCAL_MACHINE, kNewEntry,
               {{"DisplayName", "QUARN GAME"},
                {"DisplayVersion", version},
                {"InstallLocation", path_text(folder)},
                {"UninstallString", "\"" + path_text(folder / L"uninstall.exe") + "\""}});
}

// The process of that image name, opened for ending and waiting; empty when none runs.
inline OwnedHandle find_process(const wchar_t* image) {
    const OwnedHandle snap = own_file(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    if (!snap || !Process32FirstW(snap.get(), &pe)) return {};
    do {
        if (lstrcmpiW(pe.szExeFile, image) == 0)
            return OwnedHandle(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                           pe.th32ProcessID));
    } while (Process32NextW(snap.get(), &pe));
    return {};
}

inline fs::path tool_calls_file(const fs::path& folder, const std::string& tool) {
    return folder / widen(tool + "-calls.txt");
}

}  // namespace startup_test
