// Scripted stand-in for msiexec, for the driver stage's retry paths. Each run takes the next item of
// QUARN_MSIEXEC_PLAN ("1603,0+key,..."): the exit code, and with "+key" it first registers the
// packet filter's service key. Every run appends its module path and command line to
// QUARN_MSIEXEC_RECORD, one line each, so the test sees how often and how it was started. With
// QUARN_MSIEXEC_PROBE naming a file, each run first tries to open it for writing and for deleting and
// appends the two error codes (0: it opened) to the record file's name followed by ".probe".
#include <windows.h>

#include <string>
#include <vector>

namespace {
std::wstring env(const wchar_t* name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}
}  // namespace

int wmain() {
    const std::wstring record = env(L"QUARN_MSIEXEC_RECORD");
    if (record.empty()) return 1639;
    // The runs so far are the lines already recorded.
    std::string seen;
    HANDLE f = CreateFileW(record.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1640;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) seen.append(buf, n);
    std::size_t index = 0;
    for (char c : seen) index += c == '\n';
    wchar_t self[MAX_PATH];
    const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string line = utf8(std::wstring(self, len)) + "|" + utf8(GetCommandLineW()) + "\n";
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);

    if (const std::wstring probe = env(L"QUARN_MSIEXEC_PROBE"); !probe.empty()) {
        std::string result;
        for (DWORD access : {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(DELETE)}) {
            HANDLE h = CreateFileW(probe.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
            result += std::to_string(h == INVALID_HANDLE_VALUE ? GetLastError() : 0) + " ";
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        result += "\n";
        HANDLE p = CreateFileW((record + L".probe").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD w = 0;
        WriteFile(p, result.data(), static_cast<DWORD>(result.size()), &w, nullptr);
        CloseHandle(p);
    }
    std::vector<std::wstring> plan;
    std::wstring item;
    for (wchar_t c : env(L"QUARN_MSIEXEC_PLAN") + L",") {
        if (c == L',') {
            plan.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (index >= plan.size()) return 1641;
    const std::wstring step = plan[index];
    if (step.find(L"+key") != std::wstring::npos) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\ndisrd", 0, nullptr, 0,
                            KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) == ERROR_SUCCESS)
            RegCloseKey(key);
    }
    return _wtoi(step.c_str());
}
