// A child program for the runner and process tests.
//   exit N      ends with exit code N (a decimal, may be negative)
//   status N    ends the way an unhandled exception does, with NTSTATUS N (hex)
//   sleep MS    sleeps, then ends with 0
//   print TEXT  writes TEXT to standard output, then ends with 0
//   hang FILE   starts a copy of itself that sleeps for ever holding its standard streams, writes
//               "<own id> <copy's id>" to FILE, and sleeps for ever
//   leave FILE  the same, but ends with 0 instead of sleeping
//   escape FILE as hang, but the copy is first asked to leave the job it would join; FILE then also
//               gets " 1" when it left, " 0" when that was refused (the copy then starts in the job)
//   world FILE  writes the world it was given, UTF-8, one item a line: "cwd=" and its current folder,
//               then every entry of its environment; FILE "-" is standard output
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// A copy of this program that sleeps for ever, holding the standard streams; its process id.
DWORD start_sleeping_copy(DWORD flags = 0) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t cmd[MAX_PATH + 64];
    std::swprintf(cmd, MAX_PATH + 64, L"\"%ls\" sleep 2000000000", self);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, cmd, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi)) return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

int write_world(const char* target) {
    wchar_t cwd[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    std::string text = "cwd=" + utf8(n > 0 && n <= MAX_PATH ? cwd : L"") + "\n";
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) text += utf8(p) + "\n";
        FreeEnvironmentStringsW(block);
    }
    FILE* f = std::strcmp(target, "-") ? std::fopen(target, "wb") : stdout;
    if (!f) return 3;
    std::fwrite(text.data(), 1, text.size(), f);
    if (f != stdout) std::fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (!std::strcmp(argv[1], "exit")) return std::atoi(argv[2]);
    if (!std::strcmp(argv[1], "status")) {
        // Wine would start its debugger for a real fault; the exit code is what the runner sees.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(std::strtoul(argv[2], nullptr, 16)));
    }
    if (!std::strcmp(argv[1], "sleep")) {
        Sleep(static_cast<DWORD>(std::atol(argv[2])));
        return 0;
    }
    if (!std::strcmp(argv[1], "print")) {
        std::fputs(argv[2], stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "world")) return write_world(argv[2]);
    if (!std::strcmp(argv[1], "hang") || !std::strcmp(argv[1], "leave") || !std::strcmp(argv[1], "escape")) {
        const bool escape = !std::strcmp(argv[1], "escape");
        DWORD copy = escape ? start_sleeping_copy(CREATE_BREAKAWAY_FROM_JOB) : 0;
        const bool left = copy != 0;
        if (!copy) copy = start_sleeping_copy();
        if (FILE* f = std::fopen(argv[2], "w")) {
            std::fprintf(f, "%lu %lu", static_cast<unsigned long>(GetCurrentProcessId()),
                         static_cast<unsigned long>(copy));
            if (escape) std::fprintf(f, " %d", left ? 1 : 0);
            std::fclose(f);
        }
        if (!std::strcmp(argv[1], "leave")) return 0;
        Sleep(INFINITE);
    }
    return 2;
}
