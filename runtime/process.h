#pragma once
// Starting child programs. A program with a folder in its name is started by that path; a bare name
// is found by the system's standard program lookup (CreateProcess with no application name).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/expected.h"
#include "runtime/handle.h"

struct ChildProcess {
    OwnedHandle process;
    OwnedHandle thread;
};

// Starts program with a complete command line (program part included). Error: the system error text.
Expected<ChildProcess> spawn_raw(const std::string& program, const std::string& command_line, DWORD flags);

// The one wait for a child's end. Without keep_waiting: one wait to the end. With it: the child's state
// is polled, keep_waiting is asked after each poll that finds it running, and the wait ends without a
// code (the child left running) when it answers no; otherwise `poll` passes before the next poll.
// The exit code, or the system error text when the wait or the reading of the code failed.
Expected<std::optional<std::int32_t>> wait_for_exit(const ChildProcess& child, std::chrono::milliseconds poll = {},
                                                    const std::function<bool()>& keep_waiting = {});

struct CapturedRun {
    std::int32_t exit_code = 0;
    std::string output;  // raw bytes of standard output
};

// Runs to the end without a time limit, CREATE_NO_WINDOW, standard input empty and closed, standard
// output captured and standard error read and dropped.
Expected<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args);
// Runs to the end without a time limit, CREATE_NO_WINDOW, nothing captured.
Expected<std::int32_t> run_and_wait(const std::string& program, const std::vector<std::string>& args);
// Starts without waiting; every handle released at once. False when it could not be started.
bool start_detached(const std::string& program, const std::vector<std::string>& args, DWORD flags);
// The same with the arguments appended verbatim after the quoted program (no quoting of its own).
bool start_detached_raw_args(const std::string& program, const std::string& raw_args, DWORD flags);
