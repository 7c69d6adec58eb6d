// Stand-in for the QUARN GAME application, installed by the stand-in application installer. When
// started it leaves a trace beside itself, so tests can tell that the setup started it.
//   --linger-ms N   keep running for N milliseconds (a running copy for the update wait)
#include <windows.h>

#include <cwchar>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdline, int) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring trace(self, n);
    trace = trace.substr(0, trace.find_last_of(L'\\') + 1) + L"quarn-game-started.txt";
    HANDLE f = CreateFileW(trace.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        const char line[] = "started\n";
        DWORD written = 0;
        WriteFile(f, line, sizeof line - 1, &written, nullptr);
        CloseHandle(f);
    }
    if (const wchar_t* at = std::wcsstr(cmdline, L"--linger-ms ")) Sleep(std::wcstoul(at + 12, nullptr, 10));
    return 0;
}
