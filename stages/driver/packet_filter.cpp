#include "stages/driver/packet_filter.h"

#include <windows.h>

#include <chrono>

#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/log/setup_log.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/command_runner.h"
#include "runtime/processes/msi.h"
#include "runtime/registry/registry.h"
#include "runtime/text/win_text.h"

namespace {

bool service_key_present() { return static_cast<bool>(open_key(HKEY_LOCAL_MACHINE, FILTER_SERVICE_KEY, KEY_READ)); }

RunResult run_msiexec(const FilterRun& run, const std::string& package) {
    const std::string log = msi_run_log_path(run.tag);
    std::vector<std::string> args;
    if (run.msi_switch == "/fa")
        args = msi_repair_args(package, log);
    else if (run.msi_switch == "/x")
        args = msi_remove_args(package, log);
    else
        args = msi_install_args(package, log);
    RunResult result = run_command(RunRequest{FILTER_LABEL, MSIEXEC, std::move(args), FILTER_TIME_LIMIT, {}});
    keep_msi_log(run.tag);
    return result;
}

}  // namespace

FilterResult install_packet_filter(const PagePost& progress, bool under_wine) {
    FilterResult result;
    const auto early = [&](FilterOutcome outcome) {
        log_line(filter_early_log_line(outcome));
        result.outcome = outcome;
        return result;
    };
    if (!is_native_x64(under_wine, processor_architecture())) return early(FilterOutcome::NotNative);
    // A driver already registered is left exactly as it is, whatever state its files are in.
    if (service_key_present()) return early(FilterOutcome::AlreadyPresent);

    progress(FILTER_INSTALLING_SCRIPT);
    auto package = write_payload(PayloadId::PacketFilterMsi);
    if (!package) {
        log_payload_check("packet filter: ", package.error());
        return early(FilterOutcome::UnpackFailed);
    }

    const std::string package_text = package->path;
    FilterHooks hooks;
    hooks.run = [&](const FilterRun& run) { return result.msi_runs.emplace_back(run_msiexec(run, package_text)); };
    hooks.service_present = service_key_present;
    hooks.sleep = [](std::chrono::seconds s) { Sleep(static_cast<DWORD>(std::chrono::milliseconds(s).count())); };
    hooks.log = [](const std::string& line) { log_line(line); };
    hooks.post = [&](const std::string& script) { progress(script); };
    const RunResult last = run_filter_attempts(hooks);

    delete_working_file(*package);
    const bool installed = filter_run_succeeded(last, service_key_present());
    log_line(filter_result_log_line(last, service_key_present()));
    result.outcome = installed ? FilterOutcome::Installed : FilterOutcome::Failed;
    return result;
}

void run_packet_filter_stage(const PagePost& post, bool under_wine) {
    post(filter_final_script(install_packet_filter(post, under_wine).outcome));
}

void run_packet_filter_install(PagePost post) { run_packet_filter_stage(post, running_under_wine()); }
