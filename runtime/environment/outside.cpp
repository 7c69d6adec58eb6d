// The one gate for what the elevated setup takes from outside what only administrators can write: the environment,
// the user's hive, the known folders.
#include "runtime/environment/outside.h"

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <cstdlib>

#include "runtime/base/handle.h"
#include "runtime/environment/env_read.h"
#include "runtime/environment/folder_value.h"
#include "runtime/environment/search_path.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

std::optional<std::u16string> read_variable(std::string_view name) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::wstring wname = widen(name);
    return read_env_value([&](char16_t* buffer, std::uint32_t size) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), reinterpret_cast<wchar_t*>(buffer), size);
        return EnvCall{n, n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND};
    });
}

// A value UTF-8 carries unchanged; one with an unpaired surrogate would come back as another name.
std::optional<std::string> exact_text(const std::u16string& value) {
    std::string text = utf16_to_utf8(value);
    if (utf8_to_utf16(text) != value) return std::nullopt;
    return text;
}

// A folder the setup may use as it stands: a full path (a relative one would be read against the current
// folder), in text UTF-8 carries unchanged.
std::optional<std::string> usable_folder(std::optional<std::string> text) {
    if (!text || !is_absolute_path(*text)) return std::nullopt;
    return text;
}

// The known folders are read where Windows keeps them, as its shell does: the machine's under
// HKEY_LOCAL_MACHINE, which only administrators change; the account's in its own hive's User Shell Folders
// below the profile the machine records for the account. Not through SHGetKnownFolderPath itself: the
// shell's DLL brings the window and COM DLLs with it, which the silent update never starts.
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* kProfileList = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Names in folder values stand for other folders: a chain longer than this is a loop.
constexpr int kMaxDepth = 4;

// A value as the registry holds it: whether there is one, and its text (REG_SZ or REG_EXPAND_SZ, not
// expanded) when it is text UTF-8 carries unchanged.
struct RegistryText {
    bool present = false;
    std::optional<std::string> text;
};

RegistryText registry_text(HKEY root, const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, widen(path).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    const RegKey owned(key);
    const std::wstring wname = widen(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > 65536) return {true, std::nullopt};
    std::u16string value(size / 2 + 1, u'\0');
    DWORD got = static_cast<DWORD>(value.size() * 2);
    if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) !=
        ERROR_SUCCESS)
        return {true, std::nullopt};
    value.resize(got / 2);
    while (!value.empty() && value.back() == u'\0') value.pop_back();
    return {true, exact_text(value)};
}

std::optional<std::string> windows_folder_text() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    return usable_folder(exact_text(std::u16string(buf, buf + n)));
}

std::optional<std::string> machine_folder_at(MachineFolder which, int depth);
std::optional<std::string> user_folder_at(UserFolder which, int depth);

// The machine's own value of a name in a folder value; the process environment is never asked.
std::optional<std::string> machine_variable(std::string_view name, int depth) {
    const std::string n = to_lower_full(name);
    if (n == "systemdrive") {
        const auto windows = windows_folder_text();
        if (!windows || windows->size() < 2 || (*windows)[1] != ':') return std::nullopt;
        return windows->substr(0, 2);
    }
    if (n == "systemroot" || n == "windir") return windows_folder_text();
    if (n == "programdata" || n == "allusersprofile") return machine_folder_at(MachineFolder::ProgramData, depth);
    if (n == "programfiles") return machine_folder_at(MachineFolder::ProgramFiles, depth);
    if (n == "public") return machine_folder_at(MachineFolder::Public, depth);
    return std::nullopt;
}

// The account's own value of a name, then the machine's.
std::optional<std::string> user_variable(std::string_view name, int depth) {
    const std::string n = to_lower_full(name);
    if (n == "userprofile") return user_folder_at(UserFolder::Profile, depth);
    if (n == "appdata") return user_folder_at(UserFolder::RoamingAppData, depth);
    if (n == "localappdata") return user_folder_at(UserFolder::LocalAppData, depth);
    return machine_variable(name, depth);
}

std::optional<std::string> expanded(const std::optional<std::string>& value, int depth, bool user) {
    if (!value || depth > kMaxDepth) return std::nullopt;
    return usable_folder(expand_folder_value(*value, [&](std::string_view name) {
        return user ? user_variable(name, depth + 1) : machine_variable(name, depth + 1);
    }));
}

// A shell folder's value under root, or the system's default when there is none.
std::optional<std::string> shell_folder(HKEY root, const char* name, const char* fallback) {
    RegistryText value = registry_text(root, kShellFolders, name);
    return value.present ? std::move(value.text) : std::optional<std::string>(fallback);
}

// The profile folder the machine records for the account this process runs as.
std::optional<std::string> profile_value() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
    const OwnedHandle token(raw);
    alignas(TOKEN_USER) unsigned char buf[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD n = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buf, sizeof buf, &n)) return std::nullopt;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) return std::nullopt;
    const std::string key = std::string(kProfileList) + "\\" + narrow(sid);
    LocalFree(sid);
    return registry_text(HKEY_LOCAL_MACHINE, key.c_str(), "ProfileImagePath").text;
}

std::optional<std::string> machine_folder_at(MachineFolder which, int depth) {
    switch (which) {
        case MachineFolder::ProgramFiles:
            return expanded(registry_text(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                          "ProgramFilesDir")
                                .text,
                            depth, false);
        case MachineFolder::ProgramData:
            return expanded(registry_text(HKEY_LOCAL_MACHINE, kProfileList, "ProgramData").text, depth, false);
        case MachineFolder::Public:
            return expanded(registry_text(HKEY_LOCAL_MACHINE, kProfileList, "Public").text, depth, false);
        case MachineFolder::CommonPrograms:
            return expanded(shell_folder(HKEY_LOCAL_MACHINE, "Common Programs",
                                         "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs"),
                            depth, false);
        case MachineFolder::PublicDesktop:
            return expanded(shell_folder(HKEY_LOCAL_MACHINE, "Common Desktop", "%PUBLIC%\\Desktop"), depth, false);
    }
    return std::nullopt;
}

std::optional<std::string> user_folder_at(UserFolder which, int depth) {
    switch (which) {
        case UserFolder::Profile: return expanded(profile_value(), depth, false);
        case UserFolder::LocalAppData:
            return expanded(shell_folder(HKEY_CURRENT_USER, "Local AppData", "%USERPROFILE%\\AppData\\Local"), depth, true);
        case UserFolder::RoamingAppData:
            return expanded(shell_folder(HKEY_CURRENT_USER, "AppData", "%USERPROFILE%\\AppData\\Roaming"), depth, true);
        case UserFolder::Desktop:
            return expanded(shell_folder(HKEY_CURRENT_USER, "Desktop", "%USERPROFILE%\\Desktop"), depth, true);
        case UserFolder::Programs:
            return expanded(shell_folder(HKEY_CURRENT_USER, "Programs", "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs"),
                            depth, true);
        case UserFolder::Temp: {
            using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
            // GetTempPath2W exists from Windows 11 / Server 2022 on; look it up rather than import it.
            static const auto get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
            wchar_t buf[MAX_PATH + 2];
            const DWORD n = get_temp_path2 ? get_temp_path2(MAX_PATH + 2, buf) : GetTempPathW(MAX_PATH + 2, buf);
            if (n == 0 || n >= MAX_PATH + 2) return std::nullopt;
            return usable_folder(exact_text(std::u16string(buf, buf + n)));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> machine_folder(MachineFolder which) { return machine_folder_at(which, 0); }

std::optional<std::string> user_folder(UserFolder which) { return user_folder_at(which, 0); }

std::string user_name_for_log() {
    wchar_t buf[257];
    DWORD n = 257;
    if (!GetUserNameW(buf, &n) || n == 0) return {};
    return narrow(std::wstring_view(buf, n - 1));
}

std::optional<std::string> processor_architecture() {
    const auto value = read_variable("PROCESSOR_ARCHITECTURE");
    if (!value) return std::nullopt;
    return utf16_to_utf8(*value);
}

std::vector<std::string> search_path_entries() {
    const auto value = read_variable("PATH");
    const auto text = value ? exact_text(*value) : std::nullopt;
    if (!text) return {};
    return local_fixed_path_entries(*text, [](char drive) {
        const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
        return GetDriveTypeW(root) == DRIVE_FIXED;
    });
}

std::optional<std::string> test_setting([[maybe_unused]] std::string_view name) {
#ifdef QUARN_TEST_HOOKS
    const auto value = read_variable("QUARN_TEST_" + std::string(name));
    if (!value) return std::nullopt;
    return utf16_to_utf8(*value);
#else
    return std::nullopt;
#endif
}

void end_here_in_test([[maybe_unused]] std::string_view point) {
#ifdef QUARN_TEST_HOOKS
    static const std::optional<std::string> at = test_setting("END_AT");
    static std::atomic<long> reached{0};
    if (!at) return;
    const std::size_t colon = at->rfind(':');
    if (colon == std::string::npos || std::string_view(*at).substr(0, colon) != point) return;
    const long n = std::strtol(at->c_str() + colon + 1, nullptr, 10);
    if (++reached == n) TerminateProcess(GetCurrentProcess(), TEST_END_CODE);
#endif
}

void drop_user_webview2_variables() {
    // Names first, removal after: the block must not change while it is walked.
    std::vector<std::wstring> names;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring_view entry(p);
            const std::size_t eq = entry.find(L'=', 1);  // "=C:=…" entries start with their "="
            if (eq == std::wstring_view::npos) continue;
            std::wstring name(entry.substr(0, eq));
            if (name.size() >= 9 && CompareStringOrdinal(name.c_str(), 9, L"WEBVIEW2_", 9, TRUE) == CSTR_EQUAL)
                names.push_back(std::move(name));
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::wstring& name : names) SetEnvironmentVariableW(name.c_str(), nullptr);
}

bool set_own_variable(std::string_view name, std::string_view value) {
    return SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()) != 0;
}

Expected<RegKey, LONG> open_user_key(std::string_view path, REGSAM access) {
    return open_key(HKEY_CURRENT_USER, path, access);
}

LONG delete_user_key(std::string_view path) { return delete_tree(HKEY_CURRENT_USER, path); }
