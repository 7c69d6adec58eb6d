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
#include "stages/app/run_outcome.h"
#include "stages/app/run_runner.h"

// The folder rule with this machine's drives and files: the folder the installer will use.
Expected<std::string, RunFailure> usable_install_folder(std::string_view text);
// A process runs whose image is the application's exe in folder (a same-named program elsewhere does not
// count). Nothing is done to it.
bool app_running_in(const std::string& folder);
// The failure of an application still running from folder.
RunFailure app_running_failure(const std::string& folder);

// The whole guarded run, the same in the wizard and the silent update: refuses an installation with a link
// inside (the installer would follow it) and one a journal of an earlier run stands in the way of, checks
// the room the run needs, then runs its steps (run_runner.h), the installer's step being the mode's. A
// failure is undone and its FAILED line logged under the stage's prefix; on success nothing is logged.
GuardedEnd run_guarded_install(const std::string& folder, std::string_view prefix, const InstallerStep& installer);
// Starts the application installer into folder (its command line: app_installer_command_line), with the
// redirection guard where this Windows has it, logging which under the stage's prefix.
Expected<ChildProcess> start_app_installer(const std::string& program, const std::string& folder,
                                           std::string_view prefix);
// Waits for the installer within its limit (polled when on_poll is given), its end in the journal the
// moment the wait returns, before the wait for what it left running.
RunResult wait_for_app_installer(RunState& state, ChildProcess& child, std::string_view prefix,
                                 const std::function<void(float)>& on_poll = {});
