#pragma once
// The steps of a run that changes an installation, as rules: each step's name in the journal, which steps
// an undo changes anything in, when the run's success counts as recorded, and what the next start does
// with a run the journal shows it ended in. The runner (run_runner.h) does what these say. Portable.
//
//   step        Do                                             Undo
//   (survey)    look at the folder and the entry; no writes    -
//   place       hold the folder (made if missing), make the    remove the copy's folder, and the folder
//               copy's folder named in the journal before it   when the run made it and it is empty
//   copy        copy the files and the entry aside             - (the copy's files go with its folder)
//   installer   run the installer; its start and its end are   put the folder and the entry back as the
//               written the moment they are known              copy holds them (when it may have run)
//   check       no link inside, and the run's effect shown     -
//   register    the uninstaller registered                     never undone: the success is recorded
//   legacy      older installations cleaned up                 never undone
//   drop        the copy goes, then the journal                never undone
#include <optional>
#include <string>
#include <string_view>

#include "stages/app/run_record.h"

std::string_view step_name(RunStep step);
std::optional<RunStep> step_named(std::string_view name);
// The step after it, nothing after the last.
std::optional<RunStep> step_after(RunStep step);
std::optional<RunStep> step_before(RunStep step);

// Whether undoing the step may change anything, given what the journal knows: the runner writes the
// journal before those undos only.
bool undo_changes(RunStep step, const RunRecord& run);
// The installer may have run: its start was recorded, or it was about to be and did not say it failed.
bool installer_may_have_run(const RunRecord& run);
// From the register step on, the run's success is recorded, and nothing of it is ever undone.
bool success_recorded(const RunRecord& run);

// Where the next start takes up a run it finds in the journal, once no process of that run is alive:
// forward from a step it does again (a step that changes nothing, or one whose change it does once only),
// or back, undoing from a step down. A step cut short in the middle is undone; the installer's step is
// taken as done only when its end with code 0 was recorded.
struct TakeUp {
    bool undo = false;
    RunStep step = RunStep::Place;
    bool operator==(const TakeUp&) const = default;
};
TakeUp take_up_at_start(const RunRecord& run);

// What the next start finds, for its log.
enum class Found {
    UnfinishedCopy,  // the copy was being placed or made: the installation was not touched yet
    CopyLeft,        // only the copy is left to go
    Succeeded,       // the success was recorded: it is finished
    EndedWithZero,   // the installer ended with 0: kept if its effect shows now
    DidNotFinish,    // the installation is put back
};
Found found_at_start(const RunRecord& run);
// Why a run's copy is put back, for the log: "its installer ..." or "the setup ended ...".
std::string restore_reason(const RunRecord& run);
