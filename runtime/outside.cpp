#include "runtime/outside.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "runtime/env_read.h"
#include "runtime/text.h"
#include "runtime/win_text.h"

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

std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && raw && *raw) {
        const std::wstring_view wide(raw);
        out = exact_text(std::u16string(wide.begin(), wide.end()));
    }
    CoTaskMemFree(raw);
    return out;
}

// Program Files where the system keeps that known folder, in the machine's key (only administrators can
// change it): read without the shell, which every start would otherwise load for its run lock.
std::optional<std::string> program_files() {
    auto key = open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", KEY_QUERY_VALUE);
    auto path = key ? read_string(*key, "ProgramFilesDir") : Expected<std::string, LONG>::failure(key.error());
    if (!path || path->empty()) return std::nullopt;
    return std::move(*path);
}

}  // namespace

std::optional<std::string> machine_folder(MachineFolder which) {
    switch (which) {
        case MachineFolder::ProgramFiles: return program_files();
        case MachineFolder::ProgramData: return known_folder(FOLDERID_ProgramData);
        case MachineFolder::CommonPrograms: return known_folder(FOLDERID_CommonPrograms);
        case MachineFolder::PublicDesktop: return known_folder(FOLDERID_PublicDesktop);
    }
    return std::nullopt;
}

std::optional<std::string> user_folder(UserFolder which) {
    switch (which) {
        case UserFolder::LocalAppData: return known_folder(FOLDERID_LocalAppData);
        case UserFolder::Desktop: return known_folder(FOLDERID_Desktop);
        case UserFolder::Programs: return known_folder(FOLDERID_Programs);
        case UserFolder::Profile: return known_folder(FOLDERID_Profile);
        case UserFolder::Temp: {
            using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
            // GetTempPath2W exists from Windows 11 / Server 2022 on; look it up rather than import it.
            static const auto get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
            wchar_t buf[MAX_PATH + 2];
            const DWORD n = get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buf) : GetTempPathW(MAX_PATH + 1, buf);
            if (n == 0 || n > MAX_PATH + 1) return std::nullopt;
            return exact_text(std::u16string(buf, buf + n));
        }
    }
    return std::nullopt;
}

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
    std::vector<std::string> out;
    const auto value = read_variable("PATH");
    if (!value) return out;
    const auto text = exact_text(*value);
    if (!text) return out;
    for (std::string_view rest = *text; !rest.empty();) {
        const std::size_t semi = rest.find(';');
        std::string entry(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        // Only a drive letter's full path: "\\server\share", "\\?\UNC\…" and relative entries are left out.
        if (entry.size() < 3 || !((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z')) || entry[1] != ':' || (entry[2] != '\\' && entry[2] != '/'))
            continue;
        const wchar_t root[] = {static_cast<wchar_t>(entry[0]), L':', L'\\', 0};
        if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
        out.push_back(std::move(entry));
    }
    return out;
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
