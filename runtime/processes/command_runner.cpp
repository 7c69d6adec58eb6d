// Runs one Windows Installer run (or any program) to its end under a time limit, logging it in the fixed form.
#include "runtime/processes/command_runner.h"

#include <windows.h>

#include <algorithm>

#include "runtime/base/steady_clock.h"
#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/cmdline.h"
#include "runtime/processes/msi.h"
#include "runtime/processes/process.h"
#include "runtime/text/os_error.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

std::string one_decimal(std::chrono::nanoseconds elapsed) {
    return tenths_of_second(static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())));
}

namespace {

constexpr DWORD MSI_SERVICE_POLL_MS = 500;

// One look at the service's mutex; a mutex got is let go at once, so the service is never held up.
MsiServiceProbe probe_msi_service(std::string& why) {
    const OwnedHandle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, MSI_EXECUTE_MUTEX));
    if (!mutex) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return MsiServiceProbe::NoMutex;
        why = os_error_text(error);
        return MsiServiceProbe::Unknown;
    }
    switch (WaitForSingleObject(mutex.get(), 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: ReleaseMutex(mutex.get()); return MsiServiceProbe::Acquired;
        case WAIT_TIMEOUT: return MsiServiceProbe::Busy;
        default: why = last_os_error_text(); return MsiServiceProbe::Unknown;
    }
}

// After a run ended at its limit: the service may still be doing the package's work, which the next
// installation would meet. Waits, bounded, until it has ended.
void wait_for_msi_service(const std::string& label) {
    using clock = SteadyClock;
    const auto bound = setup_bound("MSI_SERVICE_WAIT_MS", MSI_SERVICE_WAIT);
    const auto start = clock::now();
    bool told = false;
    for (;;) {
        std::string why;
        const MsiServiceProbe probe = probe_msi_service(why);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
        const std::string after = one_decimal(waited) + "s";
        switch (msi_service_wait(probe, waited, bound)) {
            case MsiServiceWait::Ended:
                if (told) log_line(label + ": the Windows Installer service ended its work after " + after);
                return;
            case MsiServiceWait::CannotTell:
                log_line(label + ": whether the Windows Installer service is still at work cannot be told (" + why +
                         "); going on");
                return;
            case MsiServiceWait::GaveUp:
                log_line(label + ": the Windows Installer service was still at work after " + after + "; going on");
                return;
            case MsiServiceWait::KeepWaiting:
                if (!told)
                    log_line(label + ": the Windows Installer service is still at work; waiting up to " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
                             "s for it to end");
                told = true;
                Sleep(MSI_SERVICE_POLL_MS);
        }
    }
}

}  // namespace

RunResult run_command(const RunRequest& req) {
    using clock = SteadyClock;
    log_line(req.label + ": run " + command_log_form(req.program, req.args));
    const bool bare = req.program.find_first_of("\\/") == std::string::npos;
    const std::string exe = bare ? system_tool_path(req.program) : req.program;

    const auto start = clock::now();
    RunResult result;
    {
        // The command line names the program as logged; the executable itself is taken by full path. The
        // program's handles are closed before its end is logged.
        auto child = spawn_raw(exe, build_command_line(req.program, req.args), CREATE_NO_WINDOW);
        result = child ? wait_within(*child, req.time_limit, std::chrono::milliseconds(250), req.on_wait)
                       : RunResult::failed(child.error());
    }
    const auto secs = clock::now() - start;
    if (result.exit_code)
        log_line(req.label + ": exit " + std::to_string(*result.exit_code) + " after " + one_decimal(secs) + "s");
    else
        log_line(req.label + ": FAILED (" + result.error + ") after " + one_decimal(secs) + "s");
    // Ending msiexec does not end the service's work for it; the next run must not start into it.
    if (result.end == RunEnd::TimedOut) wait_for_msi_service(req.label);
    return result;
}
