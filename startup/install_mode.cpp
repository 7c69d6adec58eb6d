#include "startup/install_mode.h"

#include <windows.h>

#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/constants.h"
#include "runtime/env.h"
#include "runtime/path_rules.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "stages/app/app.h"
#include "stages/app/install_record.h"
#include "stages/app/silent_update.h"
#include "startup/help_dialog.h"
#include "startup/install_rules.h"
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

void print_usage() {
    const std::string usage = usage_text();
    std::string_view text = usage;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        console_line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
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
bool prerequisites_met() {
    if (running_under_wine()) {
        log_line(WINE_RUN_LINE);
        tell({"prerequisites: not checked under Wine"});
        return true;
    }
    if (!vc_runtime_present()) {
        log_line(std::string(*help_texts(HelpTopic::Vcredist).log_line));
        tell(
            {"prerequisites: FAILED: the Visual C++ runtime (x64) is missing; install the Visual C++ "
             "Redistributable (x64) first"});
        return false;
    }
    tell({"prerequisites: the Visual C++ runtime (x64) is installed"});
    return true;
}

// The folder rule and a running application, before anything is installed: the page checks the folder
// before it starts, and the silent update waits for the application the same way.
bool folder_ready(const std::string& folder) {
    auto usable = usable_install_folder(folder);
    if (!usable) {
        tell({APP, "FAILED: ", usable.error().cause, "; nothing was installed"});
        return false;
    }
    wait_for_app_to_close();
    if (app_running_in(*usable)) {
        tell({APP, "FAILED: ", app_running_failure(*usable).cause, " after the wait; nothing was installed"});
        return false;
    }
    return true;
}

StagesEnd run_stages(InstallRun& run) {
    if (!prerequisites_met() || !folder_ready(run.folder)) return {InstallEnd::Failed, std::nullopt};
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
    // As the wizard's Finish: as the signed-in user, never elevated.
    const bool started = start_application(folder);
    tell({APP, started ? "started" : "could not be started"});
}

std::string folder_origin(const start_mode::Install& options, bool installed) {
    if (options.folder) return "given by --dir=";
    return installed ? "the installed folder" : "the default folder";
}

std::string switches(const start_mode::Install& options) {
    std::string out;
    if (options.no_driver) out += " --no-driver";
    if (options.launch) out += " --launch";
    return out.empty() ? "none" : out.substr(1);
}

}  // namespace

int show_usage(const StartMode& mode) {
    open_console_output();
    if (const auto* invalid = std::get_if<start_mode::InvalidCommandLine>(&mode)) {
        console_line("invalid command line: " + invalid->reason);
        console_line("");
        print_usage();
        const int code = install_exit_code(InstallEnd::InvalidCommandLine, {});
        console_line("exit code: " + std::to_string(code));
        return code;
    }
    print_usage();
    return 0;
}

int install_not_run() {
    open_console_output();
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

    const StagesEnd end = run_stages(run);
    if (end.end == InstallEnd::Installed && options.launch) launch_app(run.folder);
    const int code = install_exit_code(end.end, run.msi_runs, end.failed_msi_run);
    console_line("setup log: " + setup_log_path());
    tell({"exit code: ", std::to_string(code)});
    return code;
}
