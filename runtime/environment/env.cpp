// The system folders the setup uses, whether the process runs under Wine, and the setup's bounds.
#include "runtime/environment/env.h"

#include <windows.h>

#include <cstdlib>

#include "runtime/environment/outside.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {
// A folder the system reported, or the usual one when it reported none or one that UTF-8 cannot carry.
std::string reported_folder(const wchar_t* buf, std::size_t n, bool ok, const char* usual) {
    if (!ok) return usual;
    const std::wstring_view wide(buf, n);
    std::string text = narrow(wide);
    return widen(text) == wide ? text : std::string(usual);
}
}  // namespace

std::string temp_folder() { return user_folder(UserFolder::Temp).value_or("C:\\Windows\\Temp\\"); }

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

std::string full_path_name(std::string_view path) {
    const std::wstring wide = widen(path);
    std::wstring out(MAX_PATH, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
        if (n == 0) break;
        if (n < out.size()) {
            out.resize(n);
            std::string text = narrow(out);
            return widen(text) == out ? text : std::string(path);
        }
        out.resize(n);
    }
    return std::string(path);
}

std::chrono::milliseconds setup_bound(std::string_view name, std::chrono::milliseconds shipped) {
    // Only the test build answers (runtime/environment/outside.h): a case that runs into a bound then takes seconds.
    if (const auto text = test_setting(name)) {
        char* end = nullptr;
        const long long ms = std::strtoll(text->c_str(), &end, 10);
        if (!text->empty() && *end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
    }
    return shipped;
}

// RtlGetVersion answers past any compatibility shim, which GetVersionEx does not.
std::uint32_t windows_build() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get =
        ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    return get && get(&v) == 0 ? v.dwBuildNumber : 0;
}

bool running_under_wine() {
    // Test builds only: lets a test play, under Wine, the road a Windows machine takes.
    if (test_setting("NOT_WINE") == std::optional<std::string>("1")) return false;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll) return false;
    return GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
