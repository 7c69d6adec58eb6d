#include "runtime/command_runner.h"

#include <windows.h>

#include <cstdio>

#include "runtime/cmdline.h"
#include "runtime/env.h"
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
    const std::string exe = bare ? system_tool_path(req.program) : req.program;

    const auto start = clock::now();
    const float limit_secs = std::chrono::duration<float>(req.time_limit).count();
    RunResult result;
    // The command line names the program as logged; the executable itself is taken by full path.
    auto child = spawn_raw(exe, build_command_line(req.program, req.args), CREATE_NO_WINDOW);
    if (!child) {
        result = RunResult::failed(child.error());
    } else {
        const auto ended = wait_for_exit(*child, std::chrono::milliseconds(250), [&] {
            const auto elapsed = clock::now() - start;
            if (elapsed >= req.time_limit) return false;
            if (req.on_wait) req.on_wait(std::chrono::duration<float>(elapsed).count() / limit_secs);
            return true;
        });
        if (!ended) {
            result = RunResult::failed(ended.error());
        } else if (*ended) {
            result = RunResult::exited(**ended);
        } else {
            TerminateProcess(child->process.get(), 1);
            WaitForSingleObject(child->process.get(), INFINITE);
            result = RunResult::timed_out(timeout_text(req.time_limit));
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
