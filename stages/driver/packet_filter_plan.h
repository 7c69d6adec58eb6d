#pragma once
// The packet filter stage without the machine: its outcomes, the native-x64 rule, the success rule
// and the attempt sequence (first install, repair, reinstall), with the machine reached through hooks.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/processes/run_result.h"

enum class FilterOutcome { NotNative, AlreadyPresent, UnpackFailed, Installed, Failed };

inline constexpr const char* FILTER_LABEL = "packet filter driver";
inline constexpr std::chrono::seconds FILTER_TIME_LIMIT{240};
inline constexpr std::chrono::seconds FILTER_BUSY_PAUSE{20};
inline constexpr const char* FILTER_SERVICE_KEY = "SYSTEM\\CurrentControlSet\\Services\\ndisrd";
inline constexpr const char* FILTER_INSTALLING_SCRIPT = "window.__filterStatus('Installing the driver...')";

// "ok" or "skip".
std::string_view filter_status(FilterOutcome outcome);
std::string_view filter_message(FilterOutcome outcome);
// "window.__filter('<status>','<message>')".
std::string filter_final_script(FilterOutcome outcome);
// The fixed log line of the outcomes that end before any msiexec run.
std::string filter_early_log_line(FilterOutcome outcome);
// "packet filter: msiexec -> <result>, service present: <bool>".
std::string filter_result_log_line(const RunResult& result, bool present);
// "window.__filterStatus('Repairing the driver (<n>/2)...')".
std::string filter_retry_status_script(int retry);

// Not under Wine and PROCESSOR_ARCHITECTURE exactly "AMD64".
bool is_native_x64(bool under_wine, const std::optional<std::string>& processor_architecture);
// 0 or 3010, and the service key present after the run.
bool filter_run_succeeded(const RunResult& result, bool service_present);

// One msiexec run of the stage: its switch and its MSI log tag.
struct FilterRun {
    std::string_view msi_switch;  // "/i", "/fa" or "/x"
    std::string_view tag;         // "wpf", "wpf-repair", "wpf-remove", "wpf-again"
};
inline constexpr FilterRun FILTER_FIRST_INSTALL{"/i", "wpf"};
inline constexpr FilterRun FILTER_REPAIR{"/fa", "wpf-repair"};
inline constexpr FilterRun FILTER_REMOVE{"/x", "wpf-remove"};
inline constexpr FilterRun FILTER_FRESH_INSTALL{"/i", "wpf-again"};

struct FilterHooks {
    std::function<RunResult(const FilterRun&)> run;
    std::function<bool()> service_present;
    std::function<void(std::chrono::seconds)> sleep;
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> post;
};

// From the first install through the last retry; the result of the last run that counts.
RunResult run_filter_attempts(const FilterHooks& hooks);
