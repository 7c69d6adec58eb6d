#pragma once
// The one runner of a run's steps (run_steps.h has the list, each step's Do and Undo). It writes each step
// to the journal in the setup's machine key, flushed, before the step begins; when a step fails, it undoes
// what ran, newest first, writing each undo that changes anything before it starts. The next start is the
// same runner taking up the journal of a run that ended before it was done: it finishes or undoes exactly
// what that run would have.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/processes/run_result.h"
#include "stages/app/run_outcome.h"
#include "stages/app/run_state.h"

// The mode's part of the installer step: it writes the payload, starts the installer (telling the journal
// at once), waits for it (telling the journal its end the moment the wait returns) and says how it went.
struct InstallerOutcome {
    bool started = false;               // the installer was started
    std::optional<RunFailure> failure;  // nothing: it exited with code 0
};
using InstallerStep = std::function<InstallerOutcome(RunState& state)>;

// The installer's start and its end, into the journal before anything else is done. Logged under the
// mode's prefix when the key cannot be written (the run goes on; the journal then says an earlier moment,
// which the next start undoes).
void journal_installer_started(RunState& state, HANDLE installer, std::string_view prefix);
void journal_installer_ended(RunState& state, const RunResult& outcome, std::string_view prefix);

struct GuardedEnd {
    bool success = false;
    RunFailure failure;                               // why it failed
    Aftermath aftermath = Aftermath::NothingChanged;  // what the undo came to
    std::string undo_error;                           // RestoreIncomplete: what stopped the put back
};

// A run, once its survey is done (state: survey_installation's): every step from the place on, undone
// after a failure. Logs the copy's line and what the journal could not say under prefix; the FAILED line
// is the caller's.
GuardedEnd run_guarded(RunState& state, std::string_view prefix, const InstallerStep& installer);
// What the next start tells as the taken-up run goes: once its success is recorded (before its
// registration and clean-up), and before the installation is put back, with why.
struct TakeUpNotes {
    std::function<void()> kept;
    std::function<void(const std::string& reason)> putting_back;
};
// The next start: the journaled run, whose processes are gone, taken up where take_up_at_start says. State
// holds the journal and whatever of its folders the start could hold as themselves.
GuardedEnd take_up_run(RunState& state, const TakeUpNotes& notes = {});
// Whether the run had put an installation there before it ran (the copy holds the application's exe).
bool copy_holds_installation(const RunState& state);
