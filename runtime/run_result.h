#pragma once
// The outcome of one external program run: its exit code, or an error text.
#include <cstdint>
#include <optional>
#include <string>

struct RunResult {
    std::optional<std::int32_t> exit_code;  // set when the program ended by itself
    std::string error;                      // otherwise: why there is no exit code

    static RunResult exited(std::int32_t code) { return {code, {}}; }
    static RunResult failed(std::string text) { return {std::nullopt, std::move(text)}; }
    bool is_exit(std::int32_t code) const { return exit_code && *exit_code == code; }
};

// Ok(N) or Err("text").
std::string run_result_form(const RunResult& r);
