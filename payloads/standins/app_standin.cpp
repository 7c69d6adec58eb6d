// Stand-in for the QUARN GAME application, installed by the stand-in application installer. When
// started it leaves a trace beside itself, so tests can tell that the setup started it, and writes
// beside it the WebView2 variables it inherited (quarn-game-env.txt), which the setup must not pass on.
// Every start also adds its own path as a line to quarn-game-starts.txt in the ProgramData folder,
// which tells which copy was started and how often, even from a folder it cannot write, and the image
// name of the process that started it as a line to quarn-game-parents.txt there (who started it: the
// desktop shell, or the setup itself).
//   --linger-ms N   keep running for N milliseconds (a running copy for the update wait)
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cwchar>
#include <string>

namespace {

void append(const std::wstring& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

// "NAME=value" (ASCII values only matter here), or "NAME unset".
std::string variable_line(const char* name) {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::string(name) + " unset\n";
    return std::string(name) + "=" + std::string(value, n < sizeof value ? n : 0) + "\n";
}

// The image name of the process that started this one ("?" when it is gone or cannot be told).
std::string parent_image() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return "?";
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof pe;
    DWORD parent = 0;
    for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe))
        if (pe.th32ProcessID == GetCurrentProcessId()) parent = pe.th32ParentProcessID;
    std::string name = "?";
    for (BOOL more = Process32First(snap, &pe); more && parent != 0; more = Process32Next(snap, &pe))
        if (pe.th32ProcessID == parent) name = pe.szExeFile;
    CloseHandle(snap);
    return name;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdline, int) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, n);
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    append(folder + L"quarn-game-env.txt",
           variable_line("WEBVIEW2_DEFAULT_BACKGROUND_COLOR") + variable_line("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"));
    // The ProgramData folder as the system knows it: a program the setup starts gets the machine's own
    // environment, whose ProgramData Wine spells otherwise than its known folder.
    PWSTR known = nullptr;
    std::wstring data;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known))) data = known;
    CoTaskMemFree(known);
    const std::size_t d = data.size();
    if (d > 0) {
        char path[4 * MAX_PATH];
        const int len = WideCharToMultiByte(CP_UTF8, 0, self, static_cast<int>(n), path, sizeof path, nullptr, nullptr);
        // The parent first: once the start is counted, who made it is known.
        append(data + L"\\quarn-game-parents.txt", parent_image() + "\n");
        append(data + L"\\quarn-game-starts.txt", std::string(path, len > 0 ? len : 0) + "\n");
    }
    // Last: a test that sees this trace finds every other one written.
    append(folder + L"quarn-game-started.txt", "started\n");
    if (const wchar_t* at = std::wcsstr(cmdline, L"--linger-ms ")) Sleep(std::wcstoul(at + 12, nullptr, 10));
    return 0;
}
