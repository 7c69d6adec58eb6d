// The outcome of one external program run.
#include "runtime/processes/run_result.h"

#include "runtime/text/log_form.h"

std::string run_result_form(const RunResult& r) {
    if (r.exit_code) return "Ok(" + std::to_string(*r.exit_code) + ")";
    return "Err(" + quoted_form(r.error) + ")";
}

std::string timeout_text(std::chrono::nanoseconds limit) {
    return "timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           "s (stuck / no response)";
}
