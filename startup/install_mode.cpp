#include "startup/install_mode.h"

#include <windows.h>

#include <string>
#include <vector>

#include "runtime/base/constants.h"
#include "runtime/environment/env.h"
#include "runtime/log/console.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/process.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "stages/app/app.h"
#include "stages/app/install_record.h"
#include "stages/app/silent_update.h"
#include "stages/driver/packet_filter.h"
#include "stages/wiresock/wiresock.h"
#include "startup/desktop_check.h"
#include "startup/help_dialog.h"
#include "startup/install_rules.h"
#include "startup/installed_products.h"
#include "startup/prerequisites.h"
#include "startup/stage_road.h"

namespace {

constexpr std::string_view APP = "QUARN GAME: ";

// One stage's line, from its parts: in the setup log under the mode's prefix, and on the console as it is.
void tell(std::initializer_list<std::string_view> parts) {
    std::string line;
    for (const std::string_view part : parts) line += part;
    log_line("unattended install: " + line);
    console_line(line);
}

void print_lines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        console_line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

// Started from a shortcut or Explorer with arguments there is no console to print to: the text goes to a
// message box instead, unless nobody could see that either (a deployment tool's session 0).
void show_where_seen(const std::string& text, bool invalid) {
    if (console_output_open() || unseen_desktop()) return;
    MessageBoxW(nullptr, widen(text).c_str(), L"QUARN GAME Setup",
                MB_OK | (invalid ? MB_ICONWARNING : MB_ICONINFORMATION));
}

// Where the run stopped, if it did.
struct StagesEnd {
    InstallEnd end = InstallEnd::Installed;
    std::optional<RunResult> failed_msi_run;  // the last msiexec run of the stage that failed
};

struct InstallRun {
    const start_mode::Install& options;
    std::string folder;
    std::vector<RunResult> msi_runs;
    void add(const std::vector<RunResult>& runs) { msi_runs.insert(msi_runs.end(), runs.begin(), runs.end()); }
};

// The wizard's start-up checks without their dialogs; WebView2 is not needed without a window.
std::optional<InstallEnd> prerequisites_missing() {
    if (running_under_wine()) {
        log_line(WINE_RUN_LINE);
        tell({"prerequisites: not checked under Wine"});
        return std::nullopt;
    }
    if (!vc_runtime_present()) {
        log_line(std::string(*help_texts(HelpTopic::Vcredist).log_line));
        tell(
            {"prerequisites: FAILED: the Visual C++ runtime (x64) is missing; install the Visual C++ "
             "Redistributable (x64) first"});
        return InstallEnd::MissingRuntime;
    }
    tell({"prerequisites: the Visual C++ runtime (x64) is installed"});
    return std::nullopt;
}

// The folder rule and a running application, before anything is installed: the page checks the folder
// before it starts, and the silent update waits for the application the same way.
std::optional<InstallEnd> folder_not_ready(const std::string& folder) {
    auto usable = usable_install_folder(folder);
    if (!usable) {
        tell({APP, "FAILED: ", usable.error().cause, "; nothing was installed"});
        return InstallEnd::Failed;
    }
    wait_for_app_to_close();
    if (app_running_in(*usable)) {
        tell({APP, "FAILED: ", app_running_failure(*usable).cause, " after the wait; nothing was installed"});
        return InstallEnd::AppRunning;
    }
    return std::nullopt;
}

StagesEnd run_stages(InstallRun& run) {
    if (const auto end = prerequisites_missing()) return {*end, std::nullopt};
    if (const auto end = folder_not_ready(run.folder)) return {*end, std::nullopt};
    const RoadWatch watch{[](const std::string& line) { tell({line}); }, {}, {}, {}};
    RoadRun road{watch, {}};
    StageEnd end = wiresock_road(road);
    if (end.kind == StageEnd::Kind::Done) {
        driver_road(road, run.options.no_driver);
        end = app_road(road, run.folder);
    }
    run.add(road.msi_runs);
    if (end.kind == StageEnd::Kind::Done) return {};
    return {InstallEnd::Failed, end.failed_msi_run};
}

void launch_app(const std::string& folder) {
    // As the wizard's Finish: by the desktop shell, as the signed-in user, never elevated. Without a shell
    // (a deployment tool's SYSTEM run has none) nothing is started, and the line says how to start it.
    if (start_application(folder))
        tell({APP, "started"});
    else
        tell({APP, "not started; start it from the Start menu or the desktop"});
}

std::string folder_origin(const start_mode::Install& options, bool installed) {
    if (options.folder) return "given by --dir=";
    return installed ? "the installed folder" : "the default folder";
}

std::string switches(const start_mode::Install& options) {
    std::string out;
    if (options.no_driver) out += " --no-driver";
    if (options.launch) out += " --launch";
    if (options.log_file) out += " --log=" + *options.log_file;
    return out.empty() ? "none" : out.substr(1);
}

}  // namespace

int show_usage(const StartMode& mode) {
    open_console_output();
    if (const auto* invalid = std::get_if<start_mode::InvalidCommandLine>(&mode)) {
        const std::string text = "invalid command line: " + invalid->reason + "\n\n" + usage_text();
        print_lines(text);
        const int code = install_exit_code(InstallEnd::InvalidCommandLine, {});
        console_line("exit code: " + std::to_string(code));
        show_where_seen(text, true);
        return code;
    }
    print_lines(usage_text());
    show_where_seen(usage_text(), false);
    return 0;
}

int wizard_not_shown(const std::string& why) {
    open_console_output();
    const std::string line = "wizard: not started: no one can see its window here (" + why +
                             "); to install without a window, start the setup with --install";
    log_skipped_run(line);
    console_line(line);
    const int code = install_exit_code(InstallEnd::InvalidCommandLine, {});
    console_line("exit code: " + std::to_string(code));
    return code;
}

void report_log_file() {
    const auto problem = log_file_problem();
    if (!problem) return;
    const std::string line = "--log=: the setup log could not be written there (" + *problem + "); it is " +
                             setup_log_path() + " instead";
    log_line(line);
    console_line(line);
}

int install_not_run(const std::optional<std::string>& refused) {
    open_console_output();
    if (refused)
        console_line("the setup lock cannot be used: " + *refused + "; nothing was done (" + skipped_runs_log_path() +
                     ")");
    else
        console_line("another setup is running: it still held the setup lock after the wait, so nothing was done (" +
                     skipped_runs_log_path() + ")");
    const int code = install_exit_code(InstallEnd::LockHeld, {});
    console_line("exit code: " + std::to_string(code));
    return code;
}

int run_install(const start_mode::Install& options) {
    open_console_output();
    const auto installed = find_machine_installation();
    InstallRun run{options, options.folder ? *options.folder : installed ? installed->folder : DEFAULT_INSTALL_DIR, {}};
    const std::string header =
        " -> " + run.folder + " (" + folder_origin(options, installed.has_value()) + "), options: " + switches(options);
    log_line("unattended install" + header);
    console_line(std::string("QUARN GAME Setup ") + APP_VERSION + ": unattended install" + header);
    report_log_file();

    const StagesEnd end = run_stages(run);
    if (end.end == InstallEnd::Installed && options.launch) launch_app(run.folder);
    const int code = install_exit_code(end.end, run.msi_runs, end.failed_msi_run);
    console_line("setup log: " + setup_log_path());
    tell({"exit code: ", std::to_string(code)});
    return code;
}
