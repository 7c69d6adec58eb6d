#include <windows.h>

#include <chrono>
#include <chrono>

#include "runtime/files/file_tree.h"
#include "runtime/log/setup_log.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/command_runner.h"
#include "runtime/processes/msi.h"
#include "runtime/text/log_form.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "stages/wiresock/progress_ticker.h"
#include "stages/wiresock/wiresock.h"

namespace {

constexpr std::chrono::seconds REMOVAL_LIMIT{600};
constexpr std::chrono::seconds INSTALL_LIMIT{120};
constexpr std::chrono::milliseconds BUSY_PAUSE{10000};
constexpr std::chrono::milliseconds DONE_PAUSE{400};
constexpr const char* INSTALL_LOG = "wiresock-install";

RunRequest install_request(const std::string& label, const std::string& package, TickerKind kind,
                           const PagePost& progress) {
    return {label, MSIEXEC, msi_install_args(package, msi_run_log_path(INSTALL_LOG)), INSTALL_LIMIT,
            ticker_on_wait(ProgressTicker{kind}, progress)};
}

}  // namespace

void report_wiresock_done(const PagePost& post, bool success, const std::string& message) {
    if (success) {
        post(progress_script(100, "install"));
        Sleep(static_cast<DWORD>(DONE_PAUSE.count()));
    }
    post(done_script(success, message));
}

std::optional<DriverMismatch> driver_mismatch() {
    const auto system_size = file_size("C:\\Windows\\System32\\drivers\\ndiswgc.sys");
    if (!system_size) return std::nullopt;
    const auto dir = client_install_dir();
    if (!dir) return std::nullopt;
    std::vector<std::uint64_t> shipped;
    for (const char* rel : {"drivers\\ndiswgc.sys", "drivers\\win10\\ndiswgc.sys"})
        if (auto size = file_size(join_path(*dir, rel))) shipped.push_back(*size);
    return compare_driver_sizes(system_size, shipped);
}

WireSockInstallResult install_wiresock(const PagePost& progress) {
    WireSockInstallResult result;
    // Every msiexec run is kept: whoever runs the stage judges restarts and busy ends from them. Its log goes
    // into the log folder once it has ended.
    const auto run = [&](const RunRequest& request, const std::string& log_tag, std::string* log = nullptr) {
        RunResult ran = result.msi_runs.emplace_back(run_command(request));
        auto kept = keep_msi_log(log_tag);
        if (log) *log = std::move(kept).value_or(std::string());
        return ran;
    };
    // The last install run's log, which a failure is explained from.
    std::string install_log;
    auto written = write_payload(PayloadId::WireSockMsi);
    if (!written) {
        log_payload_check("wiresock: ", written.error());
        log_line("wiresock: could not unpack MSI to " + written.error().path + ": " + written.error().text);
        result.message = "Could not unpack WireSock.";
        result.last = RunResult::failed(written.error().text);
        return result;
    }
    // Held, so that nobody can change or replace it, until the last msiexec run has ended.
    WorkingFile& package_file = *written;
    const std::string package = package_file.path;
    log_line(std::string("wiresock: target version ") + WIRESOCK_TARGET_VERSION + ", msi log " +
             msi_log_path(INSTALL_LOG));
    if (reboot_pending()) log_line("wiresock: note — Windows reports a pending restart");

    const bool binary_missing = !client_binary_present();
    const auto conflicts = conflicting_products(list_wiresock_products(), binary_missing);
    if (binary_missing)
        log_line("wiresock: client binary missing — any registered product will be unregistered before installing");
    log_line(products_line(list_wiresock_products()));
    // The user's own entries are told, never removed: their codes are whatever the user wrote.
    if (const auto per_user = list_per_user_wiresock_entries(); !per_user.empty()) log_line(per_user_line(per_user));

    for (std::size_t i = 0; i < conflicts.size(); ++i) {
        log_line(removing_line(conflicts[i]));
        ProgressTicker t{TickerKind::Uninstall};
        t.index = i;
        t.count = static_cast<float>(conflicts.size());
        const std::string n = std::to_string(i), tag = "wiresock-uninstall-" + n;
        run({"uninstall[" + n + "]", MSIEXEC, msi_remove_args(conflicts[i].key, msi_run_log_path(tag)), REMOVAL_LIMIT,
             ticker_on_wait(t, progress)},
            tag);
    }
    if (!conflicts.empty()) log_line(after_removal_line(list_wiresock_products()));

    RunResult last;
    for (int attempt = 0;; ++attempt) {
        last = run(
            install_request("install[" + std::to_string(attempt) + "]", package, TickerKind::InstallFrom30, progress),
            INSTALL_LOG, &install_log);
        if (!retry_install(last, attempt)) break;
        Sleep(static_cast<DWORD>(BUSY_PAUSE.count()));
    }

    if (!is_success_code(last)) {
        log_line("wiresock: install failed (" + run_result_form(last) +
                 ") — removing every WireSock VPN Client and trying once more");
        progress(progress_script(50, "uninstall"));
        bool include_secure_connect = false;
        if (log_mentions_newer_wiresock(install_log)) {
            log_line("wiresock: a newer WireSock product blocks the install — removing WireSock Secure Connect too");
            include_secure_connect = true;
        }
        std::size_t number = 0;
        for (const auto& p : clean_pass_products(list_wiresock_products(), include_secure_connect)) {
            const std::string n = std::to_string(number++), tag = "wiresock-clean-" + n;
            run({"clean[" + n + "]", MSIEXEC, msi_remove_args(p.key, msi_run_log_path(tag)), REMOVAL_LIMIT, {}}, tag);
        }
        last = run(install_request("install[clean]", package, TickerKind::InstallFrom50, progress), INSTALL_LOG,
                   &install_log);
    }

    if (auto mismatch = driver_mismatch()) log_line(driver_note_line(*mismatch));
    delete_working_file(package_file);
    const auto registered = installed_client_version();
    log_line("wiresock: registered version after install: " +
             optional_form(registered ? std::optional<std::string>(quoted_form(*registered)) : std::nullopt));
    log_line(driver_check_line(driver_mismatch()));

    const InstallOutcome outcome = judge_install(registered, client_binary_present(), last);
    if (!outcome.missing.empty()) log_line(outcome.missing);
    log_line(outcome.log);
    result.success = outcome.success;
    result.last = last;
    if (outcome.kind == OutcomeKind::NoEffect)
        result.message = failure_message(FailureClass::Generic);  // the log holds no failure to explain
    else if (!outcome.success)
        result.message = describe_install_failure(outcome.message_code, install_log);
    return result;
}

void run_wiresock_install(PagePost post) {
    const WireSockInstallResult result = install_wiresock(post);
    report_wiresock_done(post, result.success, result.message);
}
