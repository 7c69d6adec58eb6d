#pragma once
// Running the setup's unattended install from a test as a deployment tool runs it: its exit code read
// whole (GetExitCodeProcess; Wine's own launcher would give it modulo 256), its console lines read
// through a pipe, and every top-level window its process makes watched for while it runs.
#include <thread>

#include "startup_wine_util.h"

namespace startup_test {

struct InstallRun {
    long code = -1;
    std::vector<std::string> lines;  // what it printed, line by line
    int windows = 0;                 // top-level windows of its own seen while it ran
};

inline BOOL CALLBACK count_window_of(HWND window, LPARAM param) {
    auto* watch = reinterpret_cast<std::pair<DWORD, int>*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == watch->first) ++watch->second;
    return TRUE;
}

inline InstallRun run_setup(const fs::path& exe, const std::vector<std::string>& args, DWORD limit_ms = 240000) {
    InstallRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        ADD_FAILURE() << "no pipe: " << GetLastError();
        return run;
    }
    OwnedHandle reader(read_end), writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::wstring cmd = widen(build_command_line(path_text(exe), args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "could not start " << path_text(exe) << ": " << GetLastError();
        return run;
    }
    OwnedHandle process(pi.hProcess);
    CloseHandle(pi.hThread);
    writer.reset();  // the pipe ends when the setup (and anything that inherited it) lets go of it
    std::string out;
    std::thread drain([&] {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    });
    std::pair<DWORD, int> watch{pi.dwProcessId, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT) {
        EnumWindows(count_window_of, reinterpret_cast<LPARAM>(&watch));
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << path_text(exe) << " did not end in time";
            TerminateProcess(process.get(), 99);
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    run.code = static_cast<long>(code);
    drain.join();
    run.lines = split_lines(out);
    run.windows = watch.second;
    return run;
}

// The Visual C++ runtime (x64) as its installer registers it: the road of a Windows machine checks it.
inline void register_vc_runtime() {
    RegKey key = create_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64");
    const DWORD one = 1;
    RegSetValueExW(key.get(), L"Installed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
}

// The setup log's messages from the line after the header on.
inline std::vector<std::string> log_after_header() {
    const auto log = setup_log_messages();
    return log.size() > 5 ? std::vector<std::string>(log.begin() + 5, log.end()) : std::vector<std::string>{};
}

}  // namespace startup_test
