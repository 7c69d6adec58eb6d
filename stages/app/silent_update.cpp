#include "stages/app/silent_update.h"

#include <windows.h>

#include "runtime/constants.h"
#include "runtime/env.h"
#include "runtime/os_error.h"
#include "runtime/payloads.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/text.h"
#include "runtime/win_text.h"
#include "startup/install_record.h"
#include "startup/legacy_cleanup.h"

namespace {

// Gives a running application time to close by itself; it is never ended by force here.
void wait_for_app_to_close() {
    const std::string tasklist = path_text(system_tool_path("tasklist"));
    const std::vector<std::string> args{"/FI", std::string("IMAGENAME eq ") + APP_EXE_NAME, "/NH"};
    for (int pass = 0; pass < SILENT_UPDATE_WAIT_PASSES; ++pass) {
        auto run = run_captured(tasklist, args);
        if (!run) return;
        if (!contains(utf8_lossy(run->output), APP_EXE_NAME)) return;
        Sleep(SILENT_UPDATE_WAIT_PAUSE_MS);
    }
}

struct InstallerOutcome {
    bool ran = false;
    DWORD exit_code = 0;
    std::string error;
};

InstallerOutcome run_installer(const std::filesystem::path& installer, const std::string& folder) {
    // NSIS takes /D= only as the last item and unquoted, spaces and all.
    const std::string program = path_text(installer);
    const std::string command_line = "\"" + program + "\" /S /D=" + folder;
    auto child = spawn_raw(program, command_line, 0);
    if (!child) return {false, 0, child.error()};
    if (WaitForSingleObject(child->process.get(), INFINITE) == WAIT_FAILED) return {false, 0, last_os_error_text()};
    DWORD code = 0;
    if (!GetExitCodeProcess(child->process.get(), &code)) return {false, 0, last_os_error_text()};
    return {true, code, {}};
}

}  // namespace

void run_silent_update(const std::string& folder) {
    wait_for_app_to_close();

    const std::filesystem::path installer = payload_path(PayloadId::AppInstaller);
    if (auto written = write_payload(PayloadId::AppInstaller, installer); !written) {
        log_line("silent update: could not unpack: " + written.error());
        return;
    }

    const InstallerOutcome outcome = run_installer(installer, folder);
    log_line("silent update: installer finished: " +
             (outcome.ran ? "Ok(ExitStatus(ExitStatus(" + std::to_string(outcome.exit_code) + ")))"
                          : "Err(" + outcome.error + ")"));
    DeleteFileW(installer.c_str());

    if (outcome.ran && outcome.exit_code == 0) {
        register_uninstaller(folder);
        clean_legacy_install(folder);
    }

    // An empty folder leaves the bare name, found by the system's program lookup.
    const std::string app = path_text(path_from(folder) / widen(APP_EXE_NAME));
    (void)start_detached(app, {}, DETACHED_PROCESS);
}
