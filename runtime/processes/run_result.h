#pragma once
// The outcome of one external program run: it exited with a code, it was ended at its time limit, or
// it could not be started or waited on.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

enum class RunEnd { Exited, TimedOut, Failed };

struct RunResult {
    std::optional<std::int32_t> exit_code;  // set when the program ended by itself
    std::string error;                      // otherwise: why there is no exit code
    RunEnd end = exit_code ? RunEnd::Exited : RunEnd::Failed;

    static RunResult exited(std::int32_t code) { return {code, {}, RunEnd::Exited}; }
    static RunResult timed_out(std::string text) { return {std::nullopt, std::move(text), RunEnd::TimedOut}; }
    static RunResult failed(std::string text) { return {std::nullopt, std::move(text), RunEnd::Failed}; }
    bool is_exit(std::int32_t code) const { return exit_code && *exit_code == code; }
};

// Ok(N) or Err("text").
std::string run_result_form(const RunResult& r);
// "timed out after {}s (stuck / no response)" with the whole seconds of the limit.
std::string timeout_text(std::chrono::nanoseconds limit);
