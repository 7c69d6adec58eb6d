#include "runtime/command_runner.h"

#include <windows.h>

#include <cstdio>
#include <thread>

#include "runtime/cmdline.h"
#include "runtime/env.h"
#include "runtime/os_error.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"

std::string timeout_text(std::chrono::nanoseconds limit) {
    return "timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           "s (stuck / no response)";
}

std::string one_decimal(float seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(seconds));
    return buf;
}

RunResult run_command(const RunRequest& req) {
    using clock = std::chrono::steady_clock;
    log_line(req.label + ": run " + command_log_form(req.program, req.args));
    const bool bare = req.program.find_first_of("\\/") == std::string::npos;
    const std::string exe = bare ? path_text(system_tool_path(req.program)) : req.program;

    const auto start = clock::now();
    const float limit_secs = std::chrono::duration<float>(req.time_limit).count();
    RunResult result;
    // The command line names the program as logged; the executable itself is taken by full path.
    auto child = spawn_raw(exe, build_command_line(req.program, req.args), CREATE_NO_WINDOW);
    if (!child) {
        result = RunResult::failed(child.error());
    } else {
        for (;;) {
            const DWORD wait = WaitForSingleObject(child->process.get(), 0);
            if (wait == WAIT_FAILED) {
                result = RunResult::failed(last_os_error_text());
                break;
            }
            if (wait == WAIT_OBJECT_0) {
                DWORD code = 0;
                result = GetExitCodeProcess(child->process.get(), &code)
                             ? RunResult::exited(static_cast<std::int32_t>(code))
                             : RunResult::failed(last_os_error_text());
                break;
            }
            const auto elapsed = clock::now() - start;
            if (elapsed >= req.time_limit) {
                TerminateProcess(child->process.get(), 1);
                WaitForSingleObject(child->process.get(), INFINITE);
                result = RunResult::failed(timeout_text(req.time_limit));
                break;
            }
            if (req.ticker) {
                const float frac = std::chrono::duration<float>(elapsed).count() / limit_secs;
                post_script(req.ticker->proxy, ticker_script(*req.ticker, frac));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    child = Expected<ChildProcess>::failure({});  // close the program's handles before logging the end
    const float secs = std::chrono::duration<float>(clock::now() - start).count();
    if (result.exit_code)
        log_line(req.label + ": exit " + std::to_string(*result.exit_code) + " after " + one_decimal(secs) + "s");
    else
        log_line(req.label + ": FAILED (" + result.error + ") after " + one_decimal(secs) + "s");
    return result;
}
