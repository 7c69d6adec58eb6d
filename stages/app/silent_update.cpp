#include "stages/app/silent_update.h"

#include <windows.h>

#include "runtime/base/constants.h"
#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/process.h"
#include "runtime/processes/shell_start.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/app_run.h"
#include "stages/app/image_processes.h"

void wait_for_app_to_close() {
    for (int pass = 0; pass < SILENT_UPDATE_WAIT_PASSES; ++pass)
        if (!wait_while_image_runs(APP_EXE_NAME, SILENT_UPDATE_WAIT_PAUSE_MS)) return;
}

bool start_application(const std::string& folder) {
    return start_for_signed_in_user(join_path(folder, APP_EXE_NAME), "", "the application");
}

void run_silent_update(const std::string& text) {
    constexpr std::string_view PREFIX = "silent update: ";
    wait_for_app_to_close();

    auto usable = usable_install_folder(text);
    if (!usable) {
        // Nothing is started from a folder that cannot be used: what runs there is not the installation's.
        log_line(failed_line(PREFIX, usable.error().cause, Aftermath::NothingChanged));
        return;
    }
    const std::string folder = std::move(*usable);
    // Still running after the wait: the installer would leave its files in use behind; a second copy of the
    // application would only stand beside the first.
    if (app_running_in(folder)) {
        log_line(failed_line(PREFIX, app_running_failure(folder).cause + " after the wait; the installer was not run",
                             Aftermath::NothingChanged));
        return;
    }
    bool unpacked = true;
    const InstallerStep installer = [&](RunState& state) -> InstallerOutcome {
        auto written = write_payload(PayloadId::AppInstaller);
        if (!written) {
            log_payload_check(PREFIX, written.error());
            log_line("silent update: could not unpack: " + written.error().text);
            unpacked = false;
            return {false, RunFailure{"the installer could not be unpacked: " + written.error().text, {}}};
        }
        // The file stays held, so that nobody can change or replace it, until the installer has ended.
        auto child = start_app_installer(written->path, folder, PREFIX);
        RunResult outcome = child ? RunResult{} : RunResult::failed(child.error());
        if (child) {
            journal_installer_started(state, child->process.get(), PREFIX);
            outcome = wait_for_app_installer(state, *child, PREFIX);
        }
        // The code as the system reports it, unsigned.
        const std::string code =
            outcome.exit_code ? std::to_string(static_cast<std::uint32_t>(*outcome.exit_code)) : "";
        log_line("silent update: installer finished: " +
                 (outcome.exit_code ? "Ok(ExitStatus(ExitStatus(" + code + ")))" : "Err(" + outcome.error + ")"));
        delete_working_file(*written);
        if (!child) return {false, RunFailure{"the installer could not be started: " + outcome.error, {}}};
        if (outcome.end == RunEnd::TimedOut) return {true, RunFailure{"the installer " + outcome.error, {}}};
        if (!outcome.exit_code) return {true, RunFailure{"waiting for the installer failed: " + outcome.error, {}}};
        if (*outcome.exit_code != 0) return {true, RunFailure{"the installer exited with code " + code, {}}};
        return {true, std::nullopt};
    };
    // A link made while it ran, or no effect, undoes the run before the registration and the legacy clean-up,
    // which no restore could undo.
    (void)run_guarded_install(folder, PREFIX, installer);
    // A payload that cannot be written ends the update: nothing was run that the application could follow.
    if (unpacked) start_application(folder);
}
