#pragma once
// The WireSock stage's rules that need no Windows: product names and versions, the check's decision,
// the failure messages, the texts of log lines and page calls, and the parsing of tool output.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/processes/msi.h"
#include "runtime/processes/msi_products.h"
#include "runtime/processes/run_result.h"

inline constexpr const char* WIRESOCK_TARGET_VERSION = "1.2.37.2";
inline constexpr const char* WIRESOCK_MIN_VERSION = "1.2.37.0";
inline constexpr std::string_view VPN_CLIENT_PREFIX = "WireSock VPN Client";
inline constexpr std::string_view SECURE_CONNECT_PREFIX = "WireSock Secure Connect";
inline constexpr std::string_view INVENTORY_WORD = "wiresock";
inline constexpr const char* CLIENT_LOCATION_KEY = "SOFTWARE\\NTKernelResources\\WinpkFilterForVPNClient";
inline constexpr const char* DEFAULT_CLIENT_DIR = "C:\\Program Files\\WireSock VPN Client";
inline constexpr std::string_view NEWER_WIRESOCK_PHRASE = "A newer version of WireSock";

// The maker Windows Installer reports for WireSock's products.
inline constexpr std::string_view WIRESOCK_MAKER = "NT KERNEL RESOURCES";

// One installed product, as Windows Installer reports it.
struct WireSockProduct {
    std::string key;      // the product code, which removal passes to msiexec
    std::string name;     // the product's name
    std::string version;  // its version string, empty when Windows Installer gives none
};

bool is_vpn_client_name(std::string_view name);
bool is_secure_connect_name(std::string_view name);
bool mentions_wiresock(std::string_view name);

// --- Inventory over what Windows Installer lists ---------------------------------------------------

// What something says of a product: the code to remove it by, its name and its maker.
struct ProductClaim {
    std::string code;
    std::string name;
    std::string maker;
};
// Whether the setup may remove (or reuse) a product by the claim's code: Windows Installer lists that
// code as installed for the machine under the claim's name and maker, and they are WireSock's (a name
// that mentions "wiresock", the maker NT KERNEL RESOURCES).
bool removable(const ProductClaim& claim, const std::vector<MsiProduct>& listed);
// The inventory: the products Windows Installer lists that are removable by what it reports of them,
// in its order, each product code once.
std::vector<WireSockProduct> wiresock_products(const std::vector<MsiProduct>& listed);
// The version of the first client product that has one.
std::optional<std::string> first_client_version(const std::vector<WireSockProduct>& list);
// An "InstallLocation" that is usable: set and not only white space.
bool usable_install_location(const std::optional<std::string>& value);

// A subkey of the user's own uninstall root; nullopt where a value is missing or not a string. Anyone
// signed in can write one, under any code: it only tells that the user has a copy of their own.
struct UserUninstallEntry {
    std::string key;
    std::optional<std::string> display_name;
    std::optional<std::string> display_version;
};
// The entries whose name mentions "wiresock", in their order, for the log only.
std::vector<WireSockProduct> per_user_wiresock_entries(const std::vector<UserUninstallEntry>& root);
// "wiresock: per-user WireSock entries (never removed): [...]"
std::string per_user_line(const std::vector<WireSockProduct>& entries);

// --- Versions --------------------------------------------------------------------------------------

std::vector<std::uint64_t> version_segments(std::string_view version);
// -1, 0 or 1; missing positions count as 0.
int compare_versions(std::string_view a, std::string_view b);

// --- Check -----------------------------------------------------------------------------------------

struct WireSockDecision {
    bool installed = false;
    std::string version;
    std::string action;  // "use", "upgrade" or "install"
};

// What the decision reads from the machine, each asked only when the decision reaches it.
struct CheckProbes {
    std::function<std::optional<std::string>()> installed_version;
    std::function<bool()> binary_present;
    // nullopt: no client folder; otherwise whether the signature test of the binary in it passed.
    std::function<std::optional<bool>()> signature_test;
    std::function<void(const std::string&)> log;
};
WireSockDecision decide_wiresock(const CheckProbes& probes);

// Under Wine the client counts as present and in use; nothing is read.
WireSockDecision wine_decision();
std::string check_script(const WireSockDecision& d);
std::string check_log_line(const WireSockDecision& d);

// --- Failure messages ------------------------------------------------------------------------------

enum class FailureClass { RestartNeeded, OtherInstallRunning, OldVersion, MemoryIntegrity, Generic };

// An MSI verbose log as text: a leading FF FE means UTF-16 little-endian and EF BB BF UTF-8, the mark
// dropped; without a mark, second byte zero means UTF-16 little-endian (surrogate units dropped, an odd
// last byte a unit of its own), anything else UTF-8 with invalid sequences replaced.
std::string decode_install_log(std::string_view bytes);
// The rule order: 3010/1641, 1618, pending restart, old-version patterns, Memory Integrity patterns.
FailureClass classify_failure(std::int32_t code, bool reboot_pending, std::string_view log_bytes);
const std::string& failure_message(FailureClass c);

// --- Install ---------------------------------------------------------------------------------------

bool is_success_code(const RunResult& r);  // 0, 1641, 3010
// After attempt number `attempt` (from 0): another one follows.
bool retry_install(const RunResult& r, int attempt);
// Clients to remove first; a target-version client stays while its binary is present.
std::vector<WireSockProduct> conflicting_products(const std::vector<WireSockProduct>& list, bool binary_missing);
// Products the clean pass removes.
std::vector<WireSockProduct> clean_pass_products(const std::vector<WireSockProduct>& list, bool include_secure_connect);
bool log_mentions_newer_wiresock(std::string_view log_bytes);

std::string products_line(const std::vector<WireSockProduct>& list);
std::string after_removal_line(const std::vector<WireSockProduct>& list);
std::string removing_line(const WireSockProduct& p);

struct DriverMismatch {
    std::uint64_t system_size = 0;
    std::vector<std::uint64_t> shipped_sizes;
};
std::optional<DriverMismatch> compare_driver_sizes(std::optional<std::uint64_t> system_size,
                                                   const std::vector<std::uint64_t>& shipped_sizes);
std::string driver_pair_form(const DriverMismatch& m);
std::string driver_note_line(const DriverMismatch& m);
std::string driver_check_line(const std::optional<DriverMismatch>& m);

// How a run ends, from the registered version, whether the client binary is there and the last install
// result. A success code counts only when it left a client registered at or above the minimum version
// with its binary present; otherwise it is NoEffect, a failure with the generic message.
enum class OutcomeKind { TargetRegistered, SuccessCode, NoEffect, FailedCode, FailedText };
struct InstallOutcome {
    OutcomeKind kind = OutcomeKind::FailedText;
    bool success = false;
    std::string log;                 // the job's outcome line
    std::int32_t message_code = -1;  // the code the failure message is chosen by
    std::string missing;             // NoEffect: the line naming what the success code did not leave behind
};
InstallOutcome judge_install(const std::optional<std::string>& registered, bool binary_present, const RunResult& last);

// "window.__wiresockProgress(<value>,'<phase>')", the value as written (a whole number or a ticker's).
std::string progress_script(std::string_view value, std::string_view phase);
std::string progress_script(int value, std::string_view phase);
std::string done_script(bool success, std::string_view message);

// --- Purge -----------------------------------------------------------------------------------------

// Service names of the "SERVICE_NAME:" lines of the service tool's query output, in order.
std::vector<std::string> parse_service_names(std::string_view output_bytes);
bool purge_service_matches(std::string_view name);
bool purge_folder_matches(std::string_view entry_name);
std::string purge_product_line(const WireSockProduct& p);
std::string purge_done_line(const std::vector<std::string>& still_registered);
std::string purge_progress_script(std::string_view value);
std::string purge_progress_script(int value);
std::string purged_script(bool clean);
