#include "stages/app/app.h"

#include <windows.h>

#include <optional>

#include "runtime/env.h"
#include "runtime/file_tree.h"
#include "runtime/path_rules.h"
#include "runtime/payloads.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/install_record.h"
#include "stages/app/legacy_cleanup.h"

namespace {

bool decide_fresh(const std::string& folder) {
    for (const char* name : APP_EXE_NAMES)
        if (path_exists(join_path(folder, name))) return false;
    return !find_installation().has_value();
}

// Tells the application that this was the machine's first install; it is never read back here.
void write_fresh_marker() {
    const auto local = env_folder("LOCALAPPDATA");
    if (!local) return;
    const std::string dir = join_path(*local, "QuarnGame");
    make_folders(dir);
    static const unsigned char one[] = {'1'};
    write_bytes_to_file(one, join_path(dir, "fresh-install"));
}

}  // namespace

void install_app(std::string folder, PagePost post) {
    log_line("app install starting -> " + folder);
    const bool fresh = decide_fresh(folder);

    auto written = write_payload(PayloadId::AppInstaller);
    if (!written) {
        log_payload_check("app install: ", written.error());
        log_line("app install: could not unpack NSIS payload to " + written.error().path + ": " + written.error().text);
        post(APP_UNPACK_ERROR_SCRIPT);
        return;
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
        post(app_error_script(child.error()));
        delete_working_file(installer);
        return;
    }

    // The bar creeps on every poll until the installer ends; at its limit the installer is ended with
    // everything it started, and the run has failed.
    float progress = APP_PROGRESS_START;
    const RunResult ended =
        wait_within(*child, setup_bound(APP_INSTALLER_LIMIT_NAME, APP_INSTALLER_LIMIT), APP_POLL_INTERVAL, [&](float) {
            progress = next_app_progress(progress);
            post(app_progress_script(progress));
        });
    delete_working_file(installer);
    if (ended.end == RunEnd::TimedOut) {
        log_line("app install: NSIS installer " + ended.error + ", ended with everything it started");
        post(APP_TIMEOUT_ERROR_SCRIPT);
        return;
    }
    if (!ended.exit_code) {
        log_line("app install: wait failed: " + ended.error);
        post(app_error_script(ended.error));
        return;
    }
    const std::int32_t exit_code = *ended.exit_code;
    if (exit_code != 0) {
        log_line("app install: NSIS exit code " + std::to_string(exit_code));
        post(app_exit_code_script(exit_code));
        return;
    }
    register_uninstaller(folder);
    clean_legacy_install(folder);
    if (fresh) write_fresh_marker();
    log_line(std::string("app install: completed successfully (fresh: ") + (fresh ? "true" : "false") + ")");
    post(APP_FINISH_SCRIPT);
}
