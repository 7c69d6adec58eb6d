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

namespace {

// The installer's run: what became of it, or why it could not be started. Its start and its end are in the
// setup's key before the run goes on.
Expected<RunResult> run_installer(GuardedRun& run, const std::string& program, const std::string& folder,
                                  std::string_view prefix) {
    auto child = start_app_installer(program, folder, prefix);
    if (!child) return Expected<RunResult>::failure(child.error());
    note_started(run, prefix, child->process.get());
    // Past its limit the installer is ended with everything it started, and the run has failed.
    const RunResult ended = wait_within(*child, setup_bound(APP_INSTALLER_LIMIT_NAME, APP_INSTALLER_LIMIT));
    note_ended(run, prefix, ended);
    return ended;
}

}  // namespace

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
    auto guarded = guard_run(folder, PREFIX);
    if (!guarded) {
        log_line(failed_line(PREFIX, guarded.error().cause, Aftermath::NothingChanged));
        start_application(folder);
        return;
    }
    GuardedRun& run = *guarded;

    auto installer = write_payload(PayloadId::AppInstaller);
    if (!installer) {
        log_payload_check(PREFIX, installer.error());
        log_line("silent update: could not unpack: " + installer.error().text);
        drop_run(run, PREFIX, "the installer could not be unpacked: " + installer.error().text);
        return;
    }

    // The file stays held, so that nobody can change or replace it, until the installer has ended.
    const auto ran = run_installer(run, installer->path, folder, PREFIX);
    const RunResult outcome = ran ? *ran : RunResult::failed(ran.error());
    // The code as the system reports it, unsigned.
    const std::string code = outcome.exit_code ? std::to_string(static_cast<std::uint32_t>(*outcome.exit_code)) : "";
    log_line("silent update: installer finished: " +
             (outcome.exit_code ? "Ok(ExitStatus(ExitStatus(" + code + ")))" : "Err(" + outcome.error + ")"));
    delete_working_file(*installer);

    if (!ran) {
        drop_run(run, PREFIX, "the installer could not be started: " + outcome.error);
    } else if (outcome.end == RunEnd::TimedOut) {
        undo_run(run, PREFIX, "the installer " + outcome.error);
    } else if (!outcome.exit_code) {
        undo_run(run, PREFIX, "waiting for the installer failed: " + outcome.error);
    } else if (*outcome.exit_code != 0) {
        undo_run(run, PREFIX, "the installer exited with code " + code);
    } else if (const auto linked = link_made_during_run(run)) {
        // A link made while it ran may have led its writes anywhere: whatever its effect, the run is undone.
        undo_run(run, PREFIX, linked->cause);
    } else if (const auto missing = missing_effect(run)) {
        // Checked before the registration and the legacy clean-up, which no restore could undo.
        undo_run(run, PREFIX, missing->cause);
    } else {
        keep_run(run, PREFIX);
    }
    start_application(folder);
}
