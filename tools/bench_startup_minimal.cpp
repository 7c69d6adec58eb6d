// Baselines of the start-up benchmark: Windows programs of the setup's own toolchain and link that write
// one line to the file they are given and end. Built with QUARN_BENCH_SETUP_IMPORTS, the program also
// imports from each system DLL the setup imports from at start (its window, COM and shell DLLs are
// delay-loaded) and carries the setup's manifest, so that the loader does for it what it does for the
// setup before either runs a line of its own.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (__argc < 2) return 2;
    HANDLE f = CreateFileW(__wargv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    static const char line[] = "started\n";
    DWORD written = 0;
    WriteFile(f, line, sizeof line - 1, &written, nullptr);
    CloseHandle(f);
#ifdef QUARN_BENCH_SETUP_IMPORTS
    // Never runs (the benchmark passes one argument); it only makes the imports.
    if (__argc > 2) RegCloseKey(HKEY_CURRENT_USER);
#endif
    return 0;
}
