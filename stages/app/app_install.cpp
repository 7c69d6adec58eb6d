#include "stages/app/app.h"

#include <windows.h>

#include <optional>

#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/file_tree.h"
#include "runtime/files/held_file_writes.h"
#include "runtime/files/held_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/process.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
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
    const auto local = user_folder(UserFolder::LocalAppData);
    if (!local) return;
    auto dir = hold_or_make_folders(join_path(*local, "QuarnGame"), FolderUse::Look);
    static const unsigned char one[] = {'1'};
    if (dir) (void)replace_file_in(*dir, "fresh-install", one);
}

}  // namespace

AppInstallResult install_application(const std::string& text, const PagePost& progress) {
    log_line("app install starting -> " + text);
    constexpr std::string_view PREFIX = "app install: ";
    AppInstallResult result;
    const auto fail = [&](RunFailure f) {
        result.failure = std::move(f);
        return result;
    };
    const auto stop = [&](RunFailure f) {
        log_line(failed_line(PREFIX, f.cause, Aftermath::NothingChanged));
        return fail(std::move(f));
    };
    auto usable = usable_install_folder(text);
    if (!usable) return stop(usable.error());
    result.folder = std::move(*usable);
    const std::string& folder = result.folder;
    // Never ended by force: the user closes it and presses Try again, which resumes here.
    if (app_running_in(folder)) return stop(app_running_failure(folder));
    const bool fresh = decide_fresh(folder);
    const InstallerStep installer = [&](RunState& state) -> InstallerOutcome {
        auto written = write_payload(PayloadId::AppInstaller);
        if (!written) {
            log_payload_check(PREFIX, written.error());
            log_line("app install: could not unpack NSIS payload to " + written.error().path + ": " +
                     written.error().text);
            return {false,
                    RunFailure{"the installer could not be unpacked: " + written.error().text, APP_UNPACK_ERROR_TEXT}};
        }
        // Held, so that nobody can change or replace it, until the installer has ended.
        WorkingFile& file = *written;
        log_line("app install: NSIS payload written (" + std::to_string(payload_bytes(PayloadId::AppInstaller).size()) +
                 " bytes) to " + file.path);
        progress(APP_STATUS_SCRIPT);
        auto child = start_app_installer(file.path, folder, PREFIX);
        if (!child) {
            log_line("app install: could not start NSIS installer: " + child.error());
            delete_working_file(file);
            return {false, RunFailure{"the installer could not be started: " + child.error(), child.error()}};
        }
        journal_installer_started(state, child->process.get(), PREFIX);
        // The bar creeps on every poll until the installer ends; at its limit the installer is ended with
        // everything it started, and the run has failed.
        float bar = APP_PROGRESS_START;
        const RunResult ended = wait_for_app_installer(state, *child, PREFIX, [&](float) {
            bar = next_app_progress(bar);
            progress(app_progress_script(bar));
        });
        delete_working_file(file);
        if (ended.end == RunEnd::TimedOut) {
            log_line("app install: NSIS installer " + ended.error + ", ended with everything it started");
            return {true, RunFailure{"the installer " + ended.error, APP_TIMEOUT_ERROR_TEXT}};
        }
        if (!ended.exit_code) {
            log_line("app install: wait failed: " + ended.error);
            return {true, RunFailure{"waiting for the installer failed: " + ended.error, ended.error}};
        }
        if (*ended.exit_code != 0) {
            log_line("app install: NSIS exit code " + std::to_string(*ended.exit_code));
            return {true, RunFailure{"the installer exited with code " + std::to_string(*ended.exit_code),
                                     app_exit_code_text(*ended.exit_code)}};
        }
        return {true, std::nullopt};
    };
    // A link made while it ran, or no effect, undoes the run before the registration and the legacy clean-up,
    // which no restore could undo.
    const auto run = run_guarded_install(folder, PREFIX, installer);
    if (!run.success) return fail(run.failure);
    if (fresh) write_fresh_marker();
    log_line(std::string("app install: completed successfully (fresh: ") + (fresh ? "true" : "false") + ")");
    result.success = true;
    return result;
}

std::optional<std::string> install_app(std::string text, PagePost post) {
    AppInstallResult result = install_application(text, post);
    post(result.success ? std::string(APP_FINISH_SCRIPT) : app_error_script(result.failure.page_text));
    if (!result.success) return std::nullopt;
    return std::move(result.folder);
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
