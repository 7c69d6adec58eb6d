#include "runtime/env.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "runtime/env_read.h"
#include "runtime/path_rules.h"
#include "runtime/text.h"
#include "runtime/win_text.h"

namespace {
std::optional<std::u16string> read_env(std::string_view name) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::wstring wname = widen(name);
    return read_env_value([&](char16_t* buffer, std::uint32_t size) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), reinterpret_cast<wchar_t*>(buffer), size);
        return EnvCall{n, n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND};
    });
}
}  // namespace

std::optional<std::string> get_env(std::string_view name) {
    const auto value = read_env(name);
    if (!value) return std::nullopt;
    return utf16_to_utf8(*value);
}

std::optional<std::string> env_folder(std::string_view name) {
    const auto value = read_env(name);
    if (!value || value->empty()) return std::nullopt;
    std::string text = utf16_to_utf8(*value);
    if (utf8_to_utf16(text) != *value) return std::nullopt;
    return text;
}

bool set_env(std::string_view name, std::string_view value) {
    return SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()) != 0;
}

namespace {
// A folder the system reported, or the usual one when it reported none or one that UTF-8 cannot carry.
std::string reported_folder(const wchar_t* buf, std::size_t n, bool ok, const char* usual) {
    if (!ok) return usual;
    const std::wstring_view wide(buf, n);
    std::string text = narrow(wide);
    return widen(text) == wide ? text : std::string(usual);
}
}  // namespace

std::string temp_folder() {
    using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // GetTempPath2W exists from Windows 11 / Server 2022 on; look it up rather than import it.
    static const auto get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buf) : GetTempPathW(MAX_PATH + 1, buf);
    return reported_folder(buf, n, n != 0 && n <= MAX_PATH + 1, "C:\\Windows\\Temp\\");
}

std::string system_folder() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
    return reported_folder(buf, n, n != 0 && n <= MAX_PATH, "C:\\Windows\\System32");
}

std::string system_tool_path(std::string_view name) { return join_path(system_folder(), std::string(name) + ".exe"); }

std::string windows_folder() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
    return reported_folder(buf, n, n != 0 && n <= MAX_PATH, "C:\\Windows");
}

std::string explorer_path() { return join_path(windows_folder(), "explorer.exe"); }

bool path_exists(std::string_view path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::chrono::milliseconds setup_bound([[maybe_unused]] std::string_view name, std::chrono::milliseconds shipped) {
#ifdef QUARN_TEST_HOOKS
    if (const auto text = get_env("QUARN_TEST_" + std::string(name))) {
        char* end = nullptr;
        const long long ms = std::strtoll(text->c_str(), &end, 10);
        if (!text->empty() && *end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
    }
#endif
    return shipped;
}

bool running_under_wine() {
#ifdef QUARN_TEST_HOOKS
    // Test builds only: lets a test play, under Wine, the road a Windows machine takes.
    if (get_env("QUARN_TEST_NOT_WINE") == std::optional<std::string>("1")) return false;
#endif
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll) return false;
    return GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void end_here_in_test([[maybe_unused]] std::string_view point) {
#ifdef QUARN_TEST_HOOKS
    static const std::optional<std::string> at = get_env("QUARN_TEST_END_AT");
    static std::atomic<long> reached{0};
    if (!at) return;
    const std::size_t colon = at->rfind(':');
    if (colon == std::string::npos || std::string_view(*at).substr(0, colon) != point) return;
    const long n = std::strtol(at->c_str() + colon + 1, nullptr, 10);
    if (++reached == n) TerminateProcess(GetCurrentProcess(), TEST_END_CODE);
#endif
}
