#include "stages/app/silent_update.h"

#include <windows.h>

#include "runtime/constants.h"
#include "runtime/env.h"
#include "runtime/path_rules.h"
#include "runtime/payloads.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/text.h"
#include "runtime/win_text.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/install_record.h"
#include "stages/app/legacy_cleanup.h"

namespace {

// Gives a running application time to close by itself; it is never ended by force here.
void wait_for_app_to_close() {
    const std::string tasklist = system_tool_path("tasklist");
    const std::vector<std::string> args{"/FI", std::string("IMAGENAME eq ") + APP_EXE_NAME, "/NH"};
    for (int pass = 0; pass < SILENT_UPDATE_WAIT_PASSES; ++pass) {
        auto run = run_captured(tasklist, args, TASKLIST_LIMIT);
        if (!run) return;
        if (!contains(utf8_lossy(run->output), APP_EXE_NAME)) return;
        Sleep(SILENT_UPDATE_WAIT_PAUSE_MS);
    }
}

// The installer's exit code, or why there is none.
Expected<std::uint32_t> run_installer(const std::string& program, const std::string& folder) {
    // NSIS takes /D= only as the last item and unquoted, spaces and all.
    const std::string command_line = "\"" + program + "\" /S /D=" + folder;
    auto child = spawn_raw(program, command_line, 0);
    if (!child) return Expected<std::uint32_t>::failure(child.error());
    // Past its limit the installer is ended with everything it started, and the run has failed.
    const RunResult ended = wait_within(*child, setup_bound(APP_INSTALLER_LIMIT_NAME, APP_INSTALLER_LIMIT));
    if (!ended.exit_code) return Expected<std::uint32_t>::failure(ended.error);
    return static_cast<std::uint32_t>(*ended.exit_code);
}

}  // namespace

void run_silent_update(const std::string& folder) {
    wait_for_app_to_close();

    auto installer = write_payload(PayloadId::AppInstaller);
    if (!installer) {
        log_payload_check("silent update: ", installer.error());
        log_line("silent update: could not unpack: " + installer.error().text);
        return;
    }

    // The file stays held, so that nobody can change or replace it, until the installer has ended.
    const auto outcome = run_installer(installer->path, folder);
    log_line(
        "silent update: installer finished: " +
        (outcome ? "Ok(ExitStatus(ExitStatus(" + std::to_string(*outcome) + ")))" : "Err(" + outcome.error() + ")"));
    delete_working_file(*installer);

    if (outcome && *outcome == 0) {
        register_uninstaller(folder);
        clean_legacy_install(folder);
    }

    // An empty folder leaves the bare name, found by the system's program lookup.
    const std::string app = join_path(folder, APP_EXE_NAME);
    (void)start_detached(app, {}, DETACHED_PROCESS);
}
