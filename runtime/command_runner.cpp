#include "runtime/command_runner.h"

#include <windows.h>

#include <cstdio>

#include "runtime/cmdline.h"
#include "runtime/env.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"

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
    RunResult result;
    {
        // The command line names the program as logged; the executable itself is taken by full path. The
        // program's handles are closed before its end is logged.
        auto child = spawn_raw(exe, build_command_line(req.program, req.args), CREATE_NO_WINDOW);
        result = child ? wait_within(*child, req.time_limit, std::chrono::milliseconds(250), req.on_wait)
                       : RunResult::failed(child.error());
    }
    const float secs = std::chrono::duration<float>(clock::now() - start).count();
    if (result.exit_code)
        log_line(req.label + ": exit " + std::to_string(*result.exit_code) + " after " + one_decimal(secs) + "s");
    else
        log_line(req.label + ": FAILED (" + result.error + ") after " + one_decimal(secs) + "s");
    return result;
}
