#pragma once
// The WireSock stage's Windows side: its three page jobs, what is on the machine, and the pieces the
// install job is made of.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/page/page_post.h"
#include "stages/wiresock/wiresock_rules.h"

// The stage itself: each step returns what it came to, and keeps whoever runs it informed of progress
// through `progress` (the page's bar; a sink that drops the lines where there is no page).
// The check's decision, logged; under Wine the fixed answer, nothing read.
WireSockDecision check_wiresock(bool under_wine);
struct WireSockInstallResult {
    bool success = false;
    std::string message;              // a failure's explanation for the user; empty on success
    RunResult last;                   // the last install run
    std::vector<RunResult> msi_runs;  // every msiexec run, in order
};
// Conflicts removed, busy retries, a full clean pass and one more attempt.
WireSockInstallResult install_wiresock(const PagePost& progress);
struct WireSockPurgeResult {
    bool clean = false;  // no WireSock product is registered afterwards
    std::vector<RunResult> msi_runs;
};
// Every WireSock product, service and folder removed.
WireSockPurgeResult purge_wiresock(const PagePost& progress);

// The page jobs, each run on a worker thread of its own: the stage above, its outcome told to the page.
void run_wiresock_check(PagePost post);
void run_wiresock_install(PagePost post);
void run_wiresock_purge(PagePost post);

// Inventory: read afresh on every call. The products are those Windows Installer lists as installed for
// the machine; the user's own uninstall entries are only told in the log.
std::vector<WireSockProduct> list_wiresock_products();
std::vector<WireSockProduct> list_per_user_wiresock_entries();
std::optional<std::string> installed_client_version();
std::optional<std::string> client_install_dir();
bool client_binary_present();

// The system's trust check of one file's signature (signature_rule.h); a check that gives no answer is
// logged and fails.
bool signature_test_passes(const std::string& binary);

// Failure messages.
bool reboot_pending();
// From the exit code, the restart keys and the bytes of the run's verbose log (empty when there was none).
std::string describe_install_failure(std::int32_t code, std::string_view msi_log);

// Install pieces.
void report_wiresock_done(const PagePost& post, bool success, const std::string& message);
std::optional<DriverMismatch> driver_mismatch();
