#include "stages/driver/packet_filter_plan.h"

#include "runtime/page/page_post.h"
#include "runtime/processes/msi.h"
#include "runtime/text/log_form.h"

std::string_view filter_status(FilterOutcome outcome) {
    switch (outcome) {
        case FilterOutcome::AlreadyPresent:
        case FilterOutcome::Installed: return "ok";
        case FilterOutcome::NotNative:
        case FilterOutcome::UnpackFailed:
        case FilterOutcome::Failed: return "skip";
    }
    return "skip";
}

std::string_view filter_message(FilterOutcome outcome) {
    switch (outcome) {
        case FilterOutcome::NotNative:
            return "Not available on this system. QUARN GAME will use its other routing method.";
        case FilterOutcome::AlreadyPresent: return "Already installed on this computer - left as it is.";
        case FilterOutcome::UnpackFailed: return "Could not be unpacked. QUARN GAME will use its other routing method.";
        case FilterOutcome::Installed: return "Installed.";
        case FilterOutcome::Failed:
            return "Could not be installed. QUARN GAME will still work, with its other routing method.";
    }
    return {};
}

std::string filter_final_script(FilterOutcome outcome) {
    return "window.__filter('" + std::string(filter_status(outcome)) + "','" + escape_js(filter_message(outcome)) +
           "')";
}

std::string filter_early_log_line(FilterOutcome outcome) {
    switch (outcome) {
        case FilterOutcome::NotNative: return "packet filter: skipped (not a native x64 Windows)";
        case FilterOutcome::AlreadyPresent: return "packet filter: already installed (left as it is)";
        case FilterOutcome::UnpackFailed: return "packet filter: could not unpack the package";
        case FilterOutcome::Installed:
        case FilterOutcome::Failed: break;
    }
    return {};
}

std::string filter_result_log_line(const RunResult& result, bool present) {
    return "packet filter: msiexec -> " + run_result_form(result) + ", service present: " + bool_form(present);
}

std::string filter_retry_status_script(int retry) {
    return "window.__filterStatus('Repairing the driver (" + std::to_string(retry) + "/2)...')";
}

bool is_native_x64(bool under_wine, const std::optional<std::string>& processor_architecture) {
    return !under_wine && processor_architecture && *processor_architecture == "AMD64";
}

namespace {
bool success_code(const RunResult& r) { return r.is_exit(MSI_SUCCESS) || r.is_exit(MSI_SUCCESS_REBOOT_REQUIRED); }
}  // namespace

bool filter_run_succeeded(const RunResult& result, bool service_present) {
    return success_code(result) && service_present;
}

RunResult run_filter_attempts(const FilterHooks& h) {
    RunResult current = h.run(FILTER_FIRST_INSTALL);
    const std::string_view kinds[] = {"repair", "reinstall"};
    int retry = 0;
    for (std::string_view kind : kinds) {
        // The presence test only matters once the code says success.
        if (success_code(current) && h.service_present()) break;
        ++retry;
        h.log("packet filter: attempt " + std::to_string(retry) + " failed (" + run_result_form(current) +
              "), trying a " + std::string(kind));
        h.post(filter_retry_status_script(retry));
        // Another installation holds the Windows Installer mutex: give it time before the next run.
        if (current.is_exit(MSI_INSTALL_ALREADY_RUNNING)) h.sleep(FILTER_BUSY_PAUSE);
        if (kind == "repair") {
            current = h.run(FILTER_REPAIR);
        } else {
            h.run(FILTER_REMOVE);
            current = h.run(FILTER_FRESH_INSTALL);
        }
    }
    return current;
}
