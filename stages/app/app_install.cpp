#include "stages/app/app.h"

#include <windows.h>

#include <optional>

#include "runtime/env.h"
#include "runtime/file_tree.h"
#include "runtime/held_folder.h"
#include "runtime/path_rules.h"
#include "runtime/payloads.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/app_run.h"
#include "stages/app/install_record.h"

namespace {

bool decide_fresh(const std::string& folder) {
    for (const char* name : APP_EXE_NAMES)
        if (path_exists(join_path(folder, name))) return false;
    return !find_installation().has_value();
}

// Tells the application that this was the machine's first install; it is never read back here. The
// user's own folder: written through held folders, never through a link the user put on the way.
void write_fresh_marker() {
    const auto local = env_folder("LOCALAPPDATA");
    if (!local) return;
    auto dir = hold_or_make_folders(join_path(*local, "QuarnGame"), FolderUse::Look);
    static const unsigned char one[] = {'1'};
    if (dir) (void)replace_file_in(*dir, "fresh-install", one);
}

}  // namespace

std::optional<std::string> install_app(std::string text, PagePost post) {
    log_line("app install starting -> " + text);
    constexpr std::string_view PREFIX = "app install: ";
    const auto stop = [&](const RunFailure& f) -> std::optional<std::string> {
        log_line(failed_line(PREFIX, f.cause, Aftermath::NothingChanged));
        post(app_error_script(f.page_text));
        return std::nullopt;
    };
    auto usable = usable_install_folder(text);
    if (!usable) return stop(usable.error());
    const std::string folder = std::move(*usable);
    // Never ended by force: the user closes it and presses Try again, which resumes here.
    if (app_running_in(folder)) return stop(app_running_failure(folder));
    const bool fresh = decide_fresh(folder);
    auto guarded = guard_run(folder, PREFIX);
    if (!guarded) return stop(guarded.error());
    GuardedRun& run = *guarded;

    auto written = write_payload(PayloadId::AppInstaller);
    if (!written) {
        log_payload_check(PREFIX, written.error());
        log_line("app install: could not unpack NSIS payload to " + written.error().path + ": " + written.error().text);
        drop_run(run, PREFIX, "the installer could not be unpacked: " + written.error().text);
        post(APP_UNPACK_ERROR_SCRIPT);
        return std::nullopt;
    }
    // Held, so that nobody can change or replace it, until the installer has ended.
    WorkingFile& installer = *written;
    const std::string installer_text = installer.path;
    log_line("app install: NSIS payload written (" + std::to_string(payload_bytes(PayloadId::AppInstaller).size()) +
             " bytes) to " + installer_text);
    post(APP_STATUS_SCRIPT);

    // No creation flags: the installer is a windowed program and gets no special treatment.
    auto child = spawn_raw(installer_text, app_installer_command_line(installer_text, folder), 0);
    if (!child) {
        log_line("app install: could not start NSIS installer: " + child.error());
        delete_working_file(installer);
        drop_run(run, PREFIX, "the installer could not be started: " + child.error());
        post(app_error_script(child.error()));
        return std::nullopt;
    }

    // The bar creeps on every poll until the installer ends; at its limit the installer is ended with
    // everything it started, and the run has failed.
    note_started(run, PREFIX, child->process.get());
    float progress = APP_PROGRESS_START;
    const RunResult ended =
        wait_within(*child, setup_bound(APP_INSTALLER_LIMIT_NAME, APP_INSTALLER_LIMIT), APP_POLL_INTERVAL, [&](float) {
            progress = next_app_progress(progress);
            post(app_progress_script(progress));
        });
    note_ended(run, PREFIX, ended);
    delete_working_file(installer);
    if (ended.end == RunEnd::TimedOut) {
        log_line("app install: NSIS installer " + ended.error + ", ended with everything it started");
        undo_run(run, PREFIX, "the installer " + ended.error);
        post(APP_TIMEOUT_ERROR_SCRIPT);
        return std::nullopt;
    }
    if (!ended.exit_code) {
        log_line("app install: wait failed: " + ended.error);
        undo_run(run, PREFIX, "waiting for the installer failed: " + ended.error);
        post(app_error_script(ended.error));
        return std::nullopt;
    }
    const std::int32_t exit_code = *ended.exit_code;
    if (exit_code != 0) {
        log_line("app install: NSIS exit code " + std::to_string(exit_code));
        undo_run(run, PREFIX, "the installer exited with code " + std::to_string(exit_code));
        post(app_exit_code_script(exit_code));
        return std::nullopt;
    }
    // Before the registration and the legacy clean-up, which no restore could undo.
    if (const auto missing = missing_effect(run)) {
        undo_run(run, PREFIX, missing->cause);
        post(app_error_script(missing->page_text));
        return std::nullopt;
    }
    keep_run(run, PREFIX);
    if (fresh) write_fresh_marker();
    log_line(std::string("app install: completed successfully (fresh: ") + (fresh ? "true" : "false") + ")");
    post(APP_FINISH_SCRIPT);
    return folder;
}

void run_folder_check(std::string text, PagePost post) {
    auto usable = usable_install_folder(text);
    if (usable) {
        log_line("app install: folder check -> " + *usable);
        post(folder_check_script(true, ""));
        return;
    }
    log_line("app install: folder check: " + usable.error().cause);
    post(folder_check_script(false, usable.error().page_text));
}
