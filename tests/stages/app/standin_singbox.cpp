// Stand-in for the sing-box tool: "version" prints the bytes of QUARN_SINGBOX_OUTPUT_FILE to standard
// output, some noise to standard error, and exits with QUARN_SINGBOX_EXIT (0 when unset).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 || std::wcscmp(argv[1], L"version") != 0) return 64;
    std::fputs("stand-in sing-box: diagnostics on standard error\n", stderr);
    wchar_t path[4096];
    const DWORD n = GetEnvironmentVariableW(L"QUARN_SINGBOX_OUTPUT_FILE", path, 4096);
    if (n && n < 4096) {
        if (FILE* f = _wfopen(path, L"rb")) {
            char buf[4096];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, got, stdout);
            std::fclose(f);
        }
    }
    std::fflush(stdout);
    wchar_t code[32];
    const DWORD c = GetEnvironmentVariableW(L"QUARN_SINGBOX_EXIT", code, 32);
    return c && c < 32 ? _wtoi(code) : 0;
}
