#pragma once
// Runs one Windows Installer run (or any program) to its end under a time limit, logging it in the
// fixed form; an optional callback hears of every poll while the program runs.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "runtime/processes/run_result.h"

struct RunRequest {
    std::string label;    // prefix of the two log lines
    std::string program;  // as logged; a bare name is started from the system folder
    std::vector<std::string> args;
    std::chrono::nanoseconds time_limit{};
    // Called after each status poll that finds the program still running, with the share of the time
    // limit gone so far (0 at the start, 1 at the limit).
    std::function<void(float share)> on_wait;
};

RunResult run_command(const RunRequest& request);

// A time as seconds with one decimal ("2.5").
std::string one_decimal(std::chrono::nanoseconds elapsed);
