#include "stages/wiresock/wiresock_rules.h"

#include <algorithm>

#include "runtime/page/page_post.h"
#include "runtime/processes/msi.h"
#include "runtime/text/log_form.h"
#include "runtime/text/text.h"

bool is_vpn_client_name(std::string_view name) { return starts_with(name, VPN_CLIENT_PREFIX); }
bool is_secure_connect_name(std::string_view name) { return starts_with(name, SECURE_CONNECT_PREFIX); }
bool mentions_wiresock(std::string_view name) { return contains(to_lower_full(name), INVENTORY_WORD); }


bool removable(const ProductClaim& claim, const std::vector<MsiProduct>& listed) {
    // The code goes to msiexec as its own argument: only a product code can never read as a switch or
    // a package path.
    if (!is_product_code(claim.code) || !mentions_wiresock(claim.name) || claim.maker != WIRESOCK_MAKER) return false;
    const auto at =
        std::find_if(listed.begin(), listed.end(), [&](const MsiProduct& p) { return p.code == claim.code; });
    return at != listed.end() && at->name == claim.name && at->maker == claim.maker;
}

std::vector<WireSockProduct> wiresock_products(const std::vector<MsiProduct>& listed) {
    std::vector<WireSockProduct> list;
    for (const auto& p : listed) {
        if (!removable({p.code, p.name, p.maker}, listed)) continue;
        const bool known =
            std::any_of(list.begin(), list.end(), [&](const WireSockProduct& w) { return w.key == p.code; });
        if (!known) list.push_back({p.code, p.name, p.version});
    }
    return list;
}

std::vector<WireSockProduct> per_user_wiresock_entries(const std::vector<UserUninstallEntry>& root) {
    std::vector<WireSockProduct> out;
    for (const auto& e : root)
        if (e.display_name && mentions_wiresock(*e.display_name))
            out.push_back({e.key, *e.display_name, e.display_version.value_or(std::string())});
    return out;
}

std::string per_user_line(const std::vector<WireSockProduct>& entries) {
    std::vector<std::string> items;
    for (const auto& p : entries) items.push_back(p.name + " " + p.version + " [" + p.key + "]");
    return "wiresock: per-user WireSock entries (never removed): " + quoted_list(items);
}

std::optional<std::string> first_client_version(const std::vector<WireSockProduct>& list) {
    for (const auto& p : list)
        if (is_vpn_client_name(p.name) && !p.version.empty()) return p.version;
    return std::nullopt;
}

bool usable_install_location(const std::optional<std::string>& value) { return value && !trim_unicode(*value).empty(); }

namespace {

std::uint64_t segment_value(std::string_view piece) {
    const std::string t = trim_unicode(piece);
    std::string_view s = t;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return 0;  // does not fit in 64 bits
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

std::vector<std::uint64_t> version_segments(std::string_view version) {
    std::vector<std::uint64_t> out;
    for (;;) {
        const auto dot = version.find('.');
        out.push_back(segment_value(version.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return out;
}

int compare_versions(std::string_view a, std::string_view b) {
    const auto x = version_segments(a), y = version_segments(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const std::uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

WireSockDecision decide_wiresock(const CheckProbes& probes) {
    const auto version = probes.installed_version();
    if (!version) return {false, "", "install"};
    if (!probes.binary_present()) {
        probes.log("wiresock: registry says " + *version +
                   " but the client binary is missing — treating as not installed");
        return {false, "", "install"};
    }
    if (*version == WIRESOCK_TARGET_VERSION) return {true, *version, "use"};
    if (compare_versions(*version, WIRESOCK_MIN_VERSION) < 0) return {true, *version, "upgrade"};
    const auto signature = probes.signature_test();
    if (signature && *signature) {
        probes.log("wiresock: " + *version + " is installed and compatible — used as it is");
        return {true, *version, "use"};
    }
    return {true, *version, "upgrade"};
}

std::string check_script(const WireSockDecision& d) {
    return "window.__wiresock(" + bool_form(d.installed) + ", '" + escape_js(d.version) + "', '" + d.action + "', '" +
           WIRESOCK_TARGET_VERSION + "')";
}

WireSockDecision wine_decision() { return {true, WIRESOCK_TARGET_VERSION, "use"}; }

std::string check_log_line(const WireSockDecision& d) {
    return "wiresock check: installed=" + bool_form(d.installed) + " version=" + d.version + " action=" + d.action;
}

// --- Failure messages ------------------------------------------------------------------------------

namespace {

const std::string MESSAGE_RESTART =
    "ویندوز منتظر ری\u200Cاستارت است. سیستم را ری\u200Cاستارت کنید و دوباره فایل نصب را اجرا کنید.\n"
    "Windows needs a restart first. Restart, then run the installer again.";

const std::string MESSAGE_BUSY =
    "یک نصب دیگر (مثلاً آپدیت ویندوز) در حال اجراست. چند دقیقه صبر کنید و دوباره امتحان کنید.\n"
    "Another installation is running; wait a few minutes and try again.";

const std::string MESSAGE_OLD_VERSION =
    "نسخه\u200Cی قدیمی WireSock پاک نشد. از Settings ← Apps برنامه\u200Cی WireSock را حذف کنید، سیستم را "
    "ری\u200Cاستارت کنید و دوباره نصب کنید.\n"
    "An old WireSock could not be removed. Uninstall it from Settings > Apps, restart, and install again.";

const std::string MESSAGE_MEMORY_INTEGRITY =
    "قابلیت Memory Integrity ویندوز اجازه\u200Cی نصب درایور را نداد. از Windows Security ← Device security ← Core "
    "isolation خاموشش کنید، ری\u200Cاستارت کنید و دوباره نصب کنید.\n"
    "Windows Memory Integrity blocked the driver. Turn it off under Core isolation, restart, and install again.";

const std::string MESSAGE_GENERIC =
    "نصب WireSock کامل نشد:\n"
    "۱- ممکن است نسخه\u200Cی دیگری از WireSock روی سیستم شما نصب باشد؛ ابتدا آن را حذف کنید.\n"
    "۲- آنتی\u200Cویروس خود را موقتاً خاموش کنید.\n"
    "WireSock could not be installed:\n"
    "1- Another WireSock may be installed; uninstall it first.\n"
    "2- Pause your antivirus.";

bool contains_any(std::string_view text, std::initializer_list<std::string_view> patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return contains(text, p); });
}

}  // namespace

std::string decode_install_log(std::string_view bytes) {
    // A byte-order mark names the encoding outright and is not part of the text.
    if (starts_with(bytes, "\xFF\xFE")) return utf16le_bytes_to_utf8(bytes.substr(2), Utf16le::UnitWise);
    if (starts_with(bytes, "\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
    if (bytes.size() < 2 || bytes[1] != '\0') return utf8_lossy(bytes);
    return utf16le_bytes_to_utf8(bytes, Utf16le::UnitWise);
}

FailureClass classify_failure(std::int32_t code, bool reboot_pending, std::string_view log_bytes) {
    if (code == MSI_SUCCESS_REBOOT_REQUIRED || code == MSI_SUCCESS_REBOOT_INITIATED) return FailureClass::RestartNeeded;
    if (code == MSI_INSTALL_ALREADY_RUNNING) return FailureClass::OtherInstallRunning;
    if (reboot_pending) return FailureClass::RestartNeeded;
    const std::string text = to_lower_full(decode_install_log(log_bytes));
    if (contains_any(text, {"error 1714", "error 1638", "another version"})) return FailureClass::OldVersion;
    if (contains_any(text, {"hypervisor", "memory integrity", "code integrity", "0xc0000428"}))
        return FailureClass::MemoryIntegrity;
    return FailureClass::Generic;
}

const std::string& failure_message(FailureClass c) {
    switch (c) {
        case FailureClass::RestartNeeded: return MESSAGE_RESTART;
        case FailureClass::OtherInstallRunning: return MESSAGE_BUSY;
        case FailureClass::OldVersion: return MESSAGE_OLD_VERSION;
        case FailureClass::MemoryIntegrity: return MESSAGE_MEMORY_INTEGRITY;
        case FailureClass::Generic: break;
    }
    return MESSAGE_GENERIC;
}

// --- Install ---------------------------------------------------------------------------------------

bool is_success_code(const RunResult& r) {
    return r.is_exit(MSI_SUCCESS) || r.is_exit(MSI_SUCCESS_REBOOT_INITIATED) || r.is_exit(MSI_SUCCESS_REBOOT_REQUIRED);
}

bool retry_install(const RunResult& r, int attempt) {
    return (r.is_exit(MSI_INSTALL_ALREADY_RUNNING) || r.is_exit(MSI_SERVICE_UNREACHABLE)) && attempt < 2;
}

std::vector<WireSockProduct> conflicting_products(const std::vector<WireSockProduct>& list, bool binary_missing) {
    std::vector<WireSockProduct> out;
    for (const auto& p : list) {
        if (!is_vpn_client_name(p.name)) continue;
        if (p.version == WIRESOCK_TARGET_VERSION && !binary_missing) continue;
        out.push_back(p);
    }
    return out;
}

std::vector<WireSockProduct> clean_pass_products(const std::vector<WireSockProduct>& list,
                                                 bool include_secure_connect) {
    std::vector<WireSockProduct> out;
    for (const auto& p : list)
        if (is_vpn_client_name(p.name) || (include_secure_connect && is_secure_connect_name(p.name))) out.push_back(p);
    return out;
}

bool log_mentions_newer_wiresock(std::string_view log_bytes) {
    return contains(decode_install_log(log_bytes), NEWER_WIRESOCK_PHRASE);
}

std::string products_line(const std::vector<WireSockProduct>& list) {
    std::vector<std::string> items;
    for (const auto& p : list) items.push_back(p.name + " " + p.version + " [" + p.key + "]");
    return "WireSock products installed: " + quoted_list(items);
}

std::string after_removal_line(const std::vector<WireSockProduct>& list) {
    std::vector<std::string> items;
    for (const auto& p : list) items.push_back(p.name + " " + p.version);
    return "after removal, WireSock products installed: " + quoted_list(items);
}

std::string removing_line(const WireSockProduct& p) {
    return "removing conflicting WireSock product: " + p.name + " " + p.version + " [" + p.key + "]";
}

std::optional<DriverMismatch> compare_driver_sizes(std::optional<std::uint64_t> system_size,
                                                   const std::vector<std::uint64_t>& shipped_sizes) {
    if (!system_size || shipped_sizes.empty()) return std::nullopt;
    if (std::find(shipped_sizes.begin(), shipped_sizes.end(), *system_size) != shipped_sizes.end()) return std::nullopt;
    return DriverMismatch{*system_size, shipped_sizes};
}

namespace {
std::string sizes_form(const std::vector<std::uint64_t>& sizes) {
    std::vector<std::string> items;
    for (auto s : sizes) items.push_back(std::to_string(s));
    return list_form(items);
}
}  // namespace

std::string driver_pair_form(const DriverMismatch& m) {
    return pair_form(std::to_string(m.system_size), sizes_form(m.shipped_sizes));
}

std::string driver_note_line(const DriverMismatch& m) {
    return "wiresock: note — loaded ndiswgc.sys is " + std::to_string(m.system_size) + " bytes, our package ships " +
           sizes_form(m.shipped_sizes) + " (harmless, not repaired)";
}

std::string driver_check_line(const std::optional<DriverMismatch>& m) {
    return "wiresock: driver check → " +
           optional_form(m ? std::optional<std::string>(driver_pair_form(*m)) : std::nullopt);
}

InstallOutcome judge_install(const std::optional<std::string>& registered, bool binary_present, const RunResult& last) {
    // The registered version is judged before the exit code.
    if (registered && *registered == WIRESOCK_TARGET_VERSION)
        return {OutcomeKind::TargetRegistered, true, "wiresock: OK", -1, {}};
    if (is_success_code(last)) {
        const std::string code = std::to_string(*last.exit_code);
        // msiexec can report success and leave nothing usable behind; the stage needs a client that runs.
        std::string missing;
        if (!registered)
            missing = "no WireSock VPN Client is registered";
        else if (compare_versions(*registered, WIRESOCK_MIN_VERSION) < 0)
            missing = "the registered WireSock VPN Client " + *registered + " is older than " + WIRESOCK_MIN_VERSION;
        else if (!binary_present)
            missing = "the client binary bin\\wiresock-client.exe is missing";
        if (missing.empty())
            return {
                OutcomeKind::SuccessCode, true, "wiresock: exit " + code + " treated as success", *last.exit_code, {}};
        return {OutcomeKind::NoEffect, false, "wiresock: FAILED with msiexec exit code " + code, *last.exit_code,
                "wiresock: exit " + code + " reported success, but " + missing};
    }
    if (last.exit_code)
        return {OutcomeKind::FailedCode,
                false,
                "wiresock: FAILED with msiexec exit code " + std::to_string(*last.exit_code),
                *last.exit_code,
                {}};
    return {OutcomeKind::FailedText, false, "wiresock: FAILED — " + last.error, -1, {}};
}

std::string progress_script(std::string_view value, std::string_view phase) {
    return "window.__wiresockProgress(" + std::string(value) + ",'" + std::string(phase) + "')";
}

std::string progress_script(int value, std::string_view phase) { return progress_script(std::to_string(value), phase); }

std::string done_script(bool success, std::string_view message) {
    return "window.__wiresockDone(" + bool_form(success) + ",'" + escape_js(message) + "')";
}

// --- Purge -----------------------------------------------------------------------------------------

std::vector<std::string> parse_service_names(std::string_view output_bytes) {
    static constexpr std::string_view TAG = "SERVICE_NAME:";
    const std::string text = utf8_lossy(output_bytes);
    std::vector<std::string> names;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string trimmed = trim_unicode(line);
        if (starts_with(trimmed, TAG)) names.push_back(trim_unicode(std::string_view(trimmed).substr(TAG.size())));
    }
    return names;
}

bool purge_service_matches(std::string_view name) {
    const std::string lower = to_lower_full(name);
    return contains(lower, INVENTORY_WORD) || lower == "ndiswgc";
}

bool purge_folder_matches(std::string_view entry_name) {
    return starts_with(to_lower_full(entry_name), INVENTORY_WORD);
}

std::string purge_product_line(const WireSockProduct& p) {
    return "purge: msiexec /x " + p.name + " " + p.version + " [" + p.key + "]";
}

std::string purge_done_line(const std::vector<std::string>& still_registered) {
    return "purge: done, still registered: " + quoted_list(still_registered);
}

std::string purge_progress_script(std::string_view value) {
    return "window.__wiresockPurge(" + std::string(value) + ")";
}

std::string purge_progress_script(int value) { return purge_progress_script(std::to_string(value)); }

std::string purged_script(bool clean) { return "window.__wiresockPurged(" + bool_form(clean) + ")"; }
