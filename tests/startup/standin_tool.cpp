// Stand-in for a Windows tool (tasklist, taskkill, attrib) in a test's own prefix. Whatever name it is
// copied under, it appends its command line to <name>-calls.txt beside itself, so a test can tell which
// copy ran and with what (or that none did). A file <name>-hangs.txt beside it makes that copy never
// return. Each start also writes the
// world it was given to <name>-world.txt beside itself: "cwd=" its current folder, "parent-cwd=" the current
// folder of the program that started it, then every entry of its environment, one a line.
#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void append(const std::wstring& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

std::string current_folder_of(HANDLE process) {
    // The process parameters' current folder, where the 64-bit PEB and its parameters keep them.
    using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    struct {
        void* reserved1;
        void* peb;
        void* reserved2[4];
    } basic{};
    void* parameters = nullptr;
    struct {
        USHORT length, maximum;
        ULONG pad;
        void* buffer;
    } dos{};
    if (!query || query(process, 0, &basic, sizeof basic, nullptr) != 0 ||
        !ReadProcessMemory(process, static_cast<char*>(basic.peb) + 0x20, &parameters, sizeof parameters, nullptr) ||
        !ReadProcessMemory(process, static_cast<char*>(parameters) + 0x38, &dos, sizeof dos, nullptr))
        return "?";
    std::wstring text(dos.length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, dos.buffer, text.data(), dos.length, nullptr)) return "?";
    // Kept with a closing backslash; written as GetCurrentDirectoryW gives it (a root keeps its own).
    if (text.size() > 3 && text.back() == L'\\') text.pop_back();
    return utf8(text);
}

std::string parent_folder() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
        if (pe.th32ProcessID == GetCurrentProcessId()) parent = pe.th32ParentProcessID;
    if (snap != INVALID_HANDLE_VALUE) CloseHandle(snap);
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, parent);
    if (!p) return "?";
    std::string folder = current_folder_of(p);
    CloseHandle(p);
    return folder;
}

void write_world(const std::wstring& file) {
    wchar_t cwd[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    std::string text =
        "cwd=" + utf8(std::wstring(cwd, n <= MAX_PATH ? n : 0)) + "\nparent-cwd=" + parent_folder() + "\n";
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += lstrlenW(p) + 1) text += utf8(p) + "\n";
        FreeEnvironmentStringsW(block);
    }
    DeleteFileW(file.c_str());
    append(file, text);
}

}  // namespace

int wmain() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, n);
    const std::wstring dir = path.substr(0, path.find_last_of(L'\\') + 1);
    std::wstring name = path.substr(dir.size());
    if (name.size() > 4) name.resize(name.size() - 4);  // without ".exe"
    CharLowerW(name.data());
    append(dir + name + L"-calls.txt", utf8(GetCommandLineW()) + "\n");
    write_world(dir + name + L"-world.txt");

    if (GetFileAttributesW((dir + name + L"-hangs.txt").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(INFINITE);
    return 0;
}
