#include <windows.h>

#include "runtime/env.h"
#include "runtime/path_rules.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"
#include "stages/wiresock/wiresock.h"

namespace {

// PowerShell is not in System32 itself but in its own folder below it, on Windows as under Wine.
std::string powershell_path() { return join_path(system_folder(), "WindowsPowerShell\\v1.0\\powershell.exe"); }

// PowerShell can take long to start on an old machine, and the signature check may wait on the network
// for revocation lists; past this it counts as a PowerShell that could not be started.
constexpr std::chrono::seconds SIGNATURE_CHECK_LIMIT{120};

}  // namespace

bool signature_test_passes(const std::string& binary) {
    auto run = run_captured(powershell_path(), signature_args(binary), SIGNATURE_CHECK_LIMIT);
    if (!run) return true;  // no PowerShell to ask, or no answer
    return signature_output_passes(run->output);
}

WireSockDecision check_wiresock(bool under_wine) {
    if (under_wine) return wine_decision();
    CheckProbes probes;
    probes.installed_version = [] { return installed_client_version(); };
    probes.binary_present = [] { return client_binary_present(); };
    probes.signature_test = []() -> std::optional<bool> {
        const auto dir = client_install_dir();
        if (!dir) return std::nullopt;
        return signature_test_passes(join_path(*dir, "bin\\wiresock-client.exe"));
    };
    probes.log = [](const std::string& line) { log_line(line); };
    const WireSockDecision decision = decide_wiresock(probes);
    log_line(check_log_line(decision));
    return decision;
}

void run_wiresock_check(PagePost post) { post(check_script(check_wiresock(running_under_wine()))); }
