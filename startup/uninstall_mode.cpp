#include "startup/uninstall_mode.h"

#include <windows.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/base/constants.h"
#include "runtime/log/console.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/command_runner.h"
#include "runtime/processes/msi.h"
#include "stages/app/app_uninstall.h"
#include "startup/install_mode.h"
#include "startup/install_rules.h"
#include "startup/installed_products.h"

namespace {

// A package's removal runs as long as the WireSock stage gives one.
constexpr std::chrono::seconds REMOVAL_LIMIT{600};
// msiexec /x of a product Windows no longer knows: it is gone already.
constexpr std::int32_t MSI_UNKNOWN_PRODUCT = 1605;

void tell(std::initializer_list<std::string_view> parts) {
    std::string line;
    for (const std::string_view part : parts) line += part;
    log_line("unattended uninstall: " + line);
    console_line(line);
}

struct Package {
    InstalledPackage which;
    const char* name;  // for the console
    const char* tag;   // of its MSI log
};
constexpr Package PACKAGES[] = {
    {InstalledPackage::WireSock, "WireSock VPN Client: ", "wiresock-remove"},
    {InstalledPackage::PacketFilter, "Windows Packet Filter driver: ", "wpf-remove"},
};

struct Removal {
    InstallEnd end = InstallEnd::Installed;
    std::vector<RunResult> msi_runs;
    std::optional<RunResult> failed_run;
};

void remove_package(const Package& p, bool keep_vpn, Removal& removal) {
    if (keep_vpn) return tell({p.name, "kept (--keep-vpn)"});
    const auto code = recorded_product(p.which);
    if (!code) return tell({p.name, "kept: this setup did not install it"});
    if (!product_registered(*code)) {
        forget_product(p.which);
        return tell({p.name, "already removed (", *code, ")"});
    }
    // msiexec logs into the run's own working folder; the log is copied into the log folder afterwards.
    const RunResult run =
        run_command({p.tag, MSIEXEC, msi_remove_args(*code, msi_run_log_path(p.tag)), REMOVAL_LIMIT, {}});
    keep_msi_log(p.tag);
    removal.msi_runs.push_back(run);
    const bool ran = run.is_exit(MSI_SUCCESS) || run.is_exit(MSI_SUCCESS_REBOOT_REQUIRED) ||
                     run.is_exit(MSI_SUCCESS_REBOOT_INITIATED) || run.is_exit(MSI_UNKNOWN_PRODUCT);
    if (ran && !product_registered(*code)) {
        forget_product(p.which);
        return tell({p.name, "removed (", *code, ")"});
    }
    removal.end = InstallEnd::Failed;
    removal.failed_run = run;
    tell({p.name, "FAILED: Windows Installer could not remove ", *code, " (",
          run.exit_code ? "exit code " + std::to_string(*run.exit_code) : run.error, ")"});
}

Removal remove_everything(const start_mode::Uninstall& options) {
    Removal removal;
    const AppRemoval app = uninstall_application();
    switch (app.end) {
        case AppRemoval::End::NothingInstalled: tell({"QUARN GAME: not installed; nothing to remove"}); break;
        case AppRemoval::End::Removed:
            tell({"QUARN GAME: removed from ", app.folder, app.detail.empty() ? "" : "; ", app.detail});
            break;
        case AppRemoval::End::Running:
            tell({"QUARN GAME: FAILED: ", app.detail, " after the wait; nothing was removed"});
            removal.end = InstallEnd::AppRunning;
            return removal;
        case AppRemoval::End::Failed:
            tell({"QUARN GAME: FAILED: ", app.detail});
            removal.end = InstallEnd::Failed;
            return removal;
    }
    // What the application used goes only after the application.
    for (const Package& p : PACKAGES) remove_package(p, options.keep_vpn, removal);
    return removal;
}

}  // namespace

int run_uninstall(const start_mode::Uninstall& options) {
    open_console_output();
    std::string switches;
    if (options.keep_vpn) switches += " --keep-vpn";
    if (options.log_file) switches += " --log=" + *options.log_file;
    const std::string header = ", options: " + (switches.empty() ? std::string("none") : switches.substr(1));
    log_line("unattended uninstall" + header);
    console_line(std::string("QUARN GAME Setup ") + APP_VERSION + ": unattended uninstall" + header);
    report_log_file();

    const Removal removal = remove_everything(options);
    const int code = install_exit_code(removal.end, removal.msi_runs, removal.failed_run);
    console_line("setup log: " + setup_log_path());
    tell({"exit code: ", std::to_string(code)});
    return code;
}
