#pragma once
// Helpers for the start-up tests under Wine: planting files, registry entries and processes, running the
// built setup and reading what it left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/env.h"
#include "runtime/handle.h"
#include "runtime/registry.h"
#include "runtime/text.h"
#include "runtime/win_text.h"
#include "tests/harness/wine_test_util.h"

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
        path_from(get_env("LOCALAPPDATA").value_or("")) / L"QuarnGame" / L"logs" / L"setup" / L"setup.log";
    return log_messages(read_file(log));
}

// Wine links the profile's Desktop and Downloads to the Unix home folder: point USERPROFILE (read by the
// setup, inherited by its child) at a folder inside this test's prefix so nothing lands outside it.
inline fs::path use_prefix_local_profile() {
    const fs::path profile = L"C:\\users\\quarn-profile";
    fs::create_directories(profile / L"Desktop");
    fs::create_directories(profile / L"Downloads");
    SetEnvironmentVariableW(L"USERPROFILE", profile.c_str());
    return profile;
}

// Copies of an installation that runs left behind (none once a run has ended).
inline std::vector<fs::path> copies_left() {
    std::vector<fs::path> out;
    for (const fs::path base : {system_temp_folder(), fs::path(L"C:\\")}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base, ec))
            if (e.path().filename().wstring().starts_with(L"QuarnGame-previous-")) out.push_back(e.path());
    }
    if (key_exists(HKEY_LOCAL_MACHINE, "Software\\QUARN GAME Setup")) out.push_back(L"HKLM\\Software\\QUARN GAME Setup");
    return out;
}

inline fs::path tool_calls_file(const fs::path& folder, const std::string& tool) {
    return folder / widen(tool + "-calls.txt");
}

}  // namespace startup_test
