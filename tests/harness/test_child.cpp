// A child program for the runner and process tests.
//   exit N      ends with exit code N (a decimal, may be negative)
//   status N    ends the way an unhandled exception does, with NTSTATUS N (hex)
//   sleep MS    sleeps, then ends with 0
//   print TEXT  writes TEXT to standard output, then ends with 0
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    return 2;
}
