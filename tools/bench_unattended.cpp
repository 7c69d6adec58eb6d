// Benchmark (not a test): the unattended install's own time against the sum of the run times of the
// installers it runs, in one run under Wine, in a throwaway prefix. Each round first runs the three carried
// installers directly, in the forms the setup runs them (msiexec with its quiet switches and a verbose log,
// the application installer silent into a folder), then takes everything away again, then times the test
// build of the setup doing the whole install on the road of a Windows machine (WireSock, the driver and the
// application), and takes that away too. Prints the medians, the best times and their ratios: what the
// setup adds (its checks, writing and checking the payloads, copying aside, the log) over the installers.
//   quarn_bench_unattended <setup-testhooks.exe> <wiresock.msi> <packet-filter.msi> <app-installer.exe> [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::wstring kFolder = L"C:\\Bench\\QUARN GAME";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::wstring widen(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    return w;
}

// Runs the command line to its end: its seconds, or a negative number when it failed or did not start.
double timed_run(std::wstring command_line, bool must_succeed = true) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const auto t = Clock::now();
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (must_succeed && code != 0) {
        std::fprintf(stderr, "exit code %lu: %ls\n", code, command_line.c_str());
        return -1;
    }
    return seconds;
}

std::wstring msiexec() {
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    return L"\"" + std::wstring(sys) + L"\\msiexec.exe\"";
}

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

void delete_tree(const std::wstring& folder) {
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

// Everything the installers and the setup leave, taken away again.
void take_away(const std::wstring& wiresock, const std::wstring& driver) {
    timed_run(msiexec() + L" /x " + quoted(wiresock) + L" /qn /norestart", false);
    timed_run(msiexec() + L" /x " + quoted(driver) + L" /qn /norestart", false);
    delete_tree(kFolder);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME");
}

void print_times(const char* label, const std::vector<double>& times) {
    std::printf("%-44s median %.3f s, best %.3f s\n", label, median(times),
                *std::min_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <setup-testhooks.exe> <wiresock.msi> <packet-filter.msi> <app-installer.exe> "
                     "[rounds]\n",
                     argv[0]);
        return 2;
    }
    const std::wstring setup = widen(argv[1]), wiresock = widen(argv[2]), driver = widen(argv[3]), app = widen(argv[4]);
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;

    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp)) return 1;
    const std::wstring logs = std::wstring(temp) + L"quarn-bench-unattended";
    CreateDirectoryW(logs.c_str(), nullptr);
    // The road of a Windows machine in the test build, and the runtime its start-up checks for.
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");
    HKEY vc = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &vc, nullptr) == ERROR_SUCCESS) {
        const DWORD one = 1;
        RegSetValueExW(vc, L"Installed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        RegCloseKey(vc);
    }
    const auto msi_install = [&](const std::wstring& package, const wchar_t* tag) {
        return msiexec() + L" /i " + quoted(package) + L" /qn /norestart /l*v " +
               quoted(logs + L"\\msi-" + tag + L".log");
    };
    const std::vector<std::wstring> installers = {msi_install(wiresock, L"wiresock"), msi_install(driver, L"wpf"),
                                                  // NSIS takes /D= only unquoted and last.
                                                  quoted(app) + L" /S /D=" + kFolder};
    const std::wstring install = quoted(setup) + L" --install " + quoted(L"--dir=" + kFolder);

    std::vector<double> direct, unattended;
    take_away(wiresock, driver);
    for (int round = 0; round < rounds; ++round) {
        double sum = 0;
        for (const auto& line : installers) {
            const double s = timed_run(line);
            if (s < 0) return 1;
            sum += s;
        }
        direct.push_back(sum);
        take_away(wiresock, driver);
        const double s = timed_run(install);
        if (s < 0) return 1;
        unattended.push_back(s);
        take_away(wiresock, driver);
    }
    std::printf("rounds: %d, each: the three installers run directly, then the unattended install\n", rounds);
    print_times("installers run directly (sum of the three)", direct);
    print_times("setup --install (WireSock, driver, app)", unattended);
    std::printf(
        "ratio setup --install / installers: median %.3f, best %.3f\n", median(unattended) / median(direct),
        *std::min_element(unattended.begin(), unattended.end()) / *std::min_element(direct.begin(), direct.end()));
    std::printf("the setup's own share: median %.3f s\n", median(unattended) - median(direct));
    return 0;
}
