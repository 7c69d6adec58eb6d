// Benchmark (not a test): how long the setup takes from being started to its first log line, against a
// minimal program of the same toolchain started the same way and timed to its first written line, in
// the same run. The setup runs as the application starts it for an update (--update --dir=...) and is
// ended once its first line is in the log, so no installer runs. A second baseline is the same minimal
// program importing from the system DLLs the setup imports at start and carrying its manifest: the
// difference between the two baselines is what the loader spends on those before any code of the setup
// runs. Prints the ratios of the medians and of the best times; the goal is at most 1.2 against the plain
// baseline.
//   quarn_bench_startup <setup.exe> <minimal.exe> <minimal-with-setup-imports.exe> [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool has_content(const std::wstring& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) &&
           (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0);
}

// Starts the command line and returns the seconds until `file` has content (negative when the program
// ended without writing it or could not be started). The program is ended once the line is there, with
// any program it started meanwhile (the setup's first child is a process lister): all run in one job.
double time_to_first_line(std::wstring command_line, const std::wstring& file) {
    DeleteFileW(file.c_str());
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return -1;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const auto t = Clock::now();
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                        &pi)) {
        CloseHandle(job);
        return -1;
    }
    AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    double seconds = -1;
    for (;;) {
        if (has_content(file)) {
            seconds = std::chrono::duration<double>(Clock::now() - t).count();
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
            if (has_content(file)) seconds = std::chrono::duration<double>(Clock::now() - t).count();
            break;
        }
    }
    TerminateJobObject(job, 0);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(job);
    return seconds;
}

std::wstring widen(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    return w;
}

struct Program {
    const char* label;
    std::wstring command_line;
    std::wstring first_line_file;
    std::vector<double> times;
};

void print_times(const Program& p) {
    std::printf("%-34s median %.4f s, best %.4f s\n", p.label, median(p.times),
                *std::min_element(p.times.begin(), p.times.end()));
}

void print_ratio(const Program& a, const Program& b, const char* goal) {
    std::printf("ratio %s / %s: median %.3f, best %.3f%s\n", a.label, b.label, median(a.times) / median(b.times),
                *std::min_element(a.times.begin(), a.times.end()) / *std::min_element(b.times.begin(), b.times.end()),
                goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <setup.exe> <minimal.exe> <minimal-with-setup-imports.exe> [rounds]\n",
                     argv[0]);
        return 2;
    }
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 21;

    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp)) return 1;
    const std::wstring dir = std::wstring(temp) + L"quarn-bench-startup";
    const std::wstring local = dir + L"\\local";
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW(local.c_str(), nullptr);
    // The setup's log lands under the account's LocalAppData known folder, which the benchmark points at a
    // folder of its own (it runs in a prefix of its own): the value Windows and Wine keep it in.
    HKEY folders = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                        0, nullptr, 0, KEY_SET_VALUE, nullptr, &folders, nullptr) != ERROR_SUCCESS ||
        RegSetValueExW(folders, L"Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(local.c_str()),
                       static_cast<DWORD>((local.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        return 1;
    RegCloseKey(folders);
    auto quoted = [](const char* s) { return L"\"" + widen(s) + L"\""; };
    const std::wstring line_file = dir + L"\\minimal.txt";
    std::vector<Program> programs = {
        {"setup --update",
         quoted(argv[1]) + L" --update \"--dir=" + dir + L"\\app\"",
         local + L"\\QuarnGame\\logs\\setup\\setup.log",
         {}},
        {"minimal program", quoted(argv[2]) + L" \"" + line_file + L"\"", line_file, {}},
        {"minimal with the setup's imports", quoted(argv[3]) + L" \"" + line_file + L"\"", line_file, {}},
    };

    // One unmeasured start of each, so that none pays alone for a cold file cache.
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (time_to_first_line(programs[i].command_line, programs[i].first_line_file) < 0) {
            std::fprintf(stderr, "%s wrote no first line (%s)\n", programs[i].label, argv[1 + i]);
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        // Rotate which goes first, so that none always starts just after the same other one.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program& p = programs[(round + k) % programs.size()];
            const double s = time_to_first_line(p.command_line, p.first_line_file);
            if (s < 0) {
                std::fprintf(stderr, "%s wrote no first line\n", p.label);
                return 1;
            }
            p.times.push_back(s);
        }
    }
    std::printf("rounds: %d (rotating order), time from start to first written line\n", rounds);
    for (const Program& p : programs) print_times(p);
    print_ratio(programs[0], programs[1], " (goal <= 1.2)");
    print_ratio(programs[0], programs[2], "");
    print_ratio(programs[2], programs[1], " (the loader's share)");
    DeleteFileW(line_file.c_str());
    return 0;
}
