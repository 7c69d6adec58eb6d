#pragma once
// The WireSock stage's Windows side: its three page jobs, what is on the machine, and the pieces the
// install job is made of.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/page_post.h"
#include "stages/wiresock/wiresock_rules.h"

// The page jobs, each run on a worker thread of its own; they report through post and the setup log.
void run_wiresock_check(PagePost post);    // under Wine: the fixed answer, nothing read
void run_wiresock_install(PagePost post);  // conflicts removed, busy retries, a full purge and one retry
void run_wiresock_purge(PagePost post);    // every WireSock product, service and folder removed

// Inventory: read afresh on every call.
std::vector<WireSockProduct> list_wiresock_products();
std::optional<std::string> installed_client_version();
std::optional<std::string> client_install_dir();
bool client_binary_present();

// The check from the registry reading on (everything the job does when not under Wine): logs its
// lines and posts the page's answer.
void check_wiresock_and_report(const PagePost& post);
// PowerShell's verdict on the signature of one file; a PowerShell that cannot be started passes.
bool signature_test_passes(const std::string& binary);

// Failure messages.
bool reboot_pending();
std::string describe_install_failure(std::int32_t code, const std::string& msi_log);

// Install pieces.
void report_wiresock_done(const PagePost& post, bool success, const std::string& message);
std::optional<DriverMismatch> driver_mismatch();
