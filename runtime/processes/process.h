#pragma once
// Starting child programs. A program with a folder in its name is started by that path; a bare name
// is a tool of the system folder. Every child gets the machine's own environment, never the signed-in
// user's (runtime/processes/child_environment.h): the system folders as its search path, the run's working folder
// as its temporary folder, and the system folder as its current one. A child that is waited for runs in
// a job object of its own, which every process it starts joins too and none may leave, so that one ended
// at its time limit is ended with everything it started. The job ends with the
// setup: when the setup ends however it ends (a crash, End task, the power), the system ends everything
// in it, so no installer goes on changing the machine after the setup that watches it is gone. No child is
// ever outside such a job for a moment (child_job.h).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "runtime/processes/run_result.h"

struct ChildProcess {
    OwnedHandle process;
    OwnedHandle thread;
    OwnedHandle job;   // empty when the system gave the child none: then the child alone can be ended
    std::string name;  // the program's file name without ".exe", for the log
    // An installer: once it has ended by itself, what it left running is let go rather than ended.
    bool lets_go = false;
    // Told the exit code the moment the child has ended by itself, before anything it left is waited for.
    std::function<void(std::int32_t exit_code)> on_exit;
};

// Starts program with a complete command line (program part included) in a job of its own that ends with
// the setup. Once it has ended by itself (wait_within), whatever it started and left running is let go
// and logged: an installer's own helpers finish their work. Error: the system error text.
Expected<ChildProcess> spawn_raw(const std::string& program, const std::string& command_line, DWORD flags);
// The same, with the process-creation mitigation policy's two words (PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY).
// A system that does not know a bit asked for refuses the start.
Expected<ChildProcess> spawn_raw_mitigated(const std::string& program, const std::string& command_line, DWORD flags,
                                           const std::uint64_t (&policy)[2]);

// The one wait for a child's end, bounded by `limit` from the call. Without `poll`: one wait. With it:
// one look at once, then waits of that interval at most (its end ends the wait at once), and on_poll
// hears of every look and wait that finds it running, with the share of the limit gone (0 at the start,
// 1 at the limit). The result is the exit code; or,
// at the limit, the time-out text once the child and every process of its job have been ended (exit
// code 1); or the system error text when the wait or the reading of the code failed (the child and every
// process of its job are then ended too). A child of spawn_raw that ended by itself has the programs it left
// in its job let go, with a line in the log.
RunResult wait_within(const ChildProcess& child, std::chrono::nanoseconds limit, std::chrono::milliseconds poll = {},
                      const std::function<void(float share)>& on_poll = {});

struct CapturedRun {
    std::int32_t exit_code = 0;
    std::string output;  // raw bytes of standard output
};

// The tools the setup asks (sc, attrib, sing-box) run to their end
// within `limit`, CREATE_NO_WINDOW, in a job that ends with the setup. A run that reaches its limit
// (the tool, or anything it started that still holds its output) is ended with everything it started,
// logged ("<tool>: timed out after …") and fails with the time-out text, like a tool that could not be
// run. The test build may shorten every tool's limit (QUARN_TEST_TOOL_LIMIT_MS).
//
// Standard input empty and closed, standard output captured, standard error read and dropped.
Expected<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::nanoseconds limit);
// Nothing captured.
Expected<std::int32_t> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::nanoseconds limit);
