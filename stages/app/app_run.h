#pragma once
// One run of the application installer kept safe, the same in the wizard and the silent update: the folder
// it will really use, no application running from it, room enough, a copy of what is there; afterwards a
// success must show its effect, and a failure puts everything back.
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include "runtime/base/expected.h"
#include "runtime/processes/process.h"
#include "runtime/processes/run_result.h"
#include "stages/app/previous_copy.h"

// Why a run stopped: in the log's words (for its FAILED line) and in the page's.
struct RunFailure {
    std::string cause;
    std::string page_text;
};

// The folder rule with this machine's drives and files: the folder the installer will use.
Expected<std::string, RunFailure> usable_install_folder(std::string_view text);
// A process runs whose image is the application's exe in folder (a same-named program elsewhere does not
// count). Nothing is done to it.
bool app_running_in(const std::string& folder);
// The failure of an application still running from folder.
RunFailure app_running_failure(const std::string& folder);

struct GuardedRun {
    PreviousCopy copy;  // holds the installation folder from before the copy to the end of the run
};

// Refuses an installation with a link inside (the installer would follow it), checks the room the run
// needs, then copies the folder and the uninstall entry aside. On failure nothing is changed. prefix: the
// stage's log prefix, for the line that tells where the copy is.
Expected<GuardedRun, RunFailure> guard_run(const std::string& folder, std::string_view prefix);
// Starts the application installer into folder (its command line: app_installer_command_line), with the
// redirection guard where this Windows has it, logging which under the stage's prefix.
Expected<ChildProcess> start_app_installer(const std::string& program, const std::string& folder,
                                           std::string_view prefix);
// The installer's start and end, recorded in the setup's key before the run goes on.
void note_started(GuardedRun& run, std::string_view prefix, HANDLE installer);
void note_ended(GuardedRun& run, std::string_view prefix, const RunResult& outcome);
// After an exit code of 0, before the effect is judged: a link inside the installation now was made while
// the installer ran (there was none before), and the installer may have followed it: the run fails.
std::optional<RunFailure> link_made_during_run(const GuardedRun& run);
// After an exit code of 0: what is missing when the run shows no effect.
std::optional<RunFailure> missing_effect(const GuardedRun& run);
// A failed run after the installer started: puts the folder and the entry back and logs the FAILED line.
void undo_run(GuardedRun& run, std::string_view prefix, std::string_view cause);
// A run whose installer never started: the copy goes, and the FAILED line says nothing changed.
void drop_run(GuardedRun& run, std::string_view prefix, std::string_view cause);
// A successful run: kept for good (the key says so first), the uninstaller registered and the older
// installation cleaned up (Parts of the run no restore could undo), then the copy goes.
void keep_run(GuardedRun& run, std::string_view prefix);
