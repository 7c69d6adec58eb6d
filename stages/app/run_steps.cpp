/*
 * Works out, from a journal record alone, what a run's steps mean and where an interrupted run
 * goes on. take_up_at_start picks the step and the direction; found_at_start builds on that choice
 * to name the case for the log, and restore_reason words the cause of an undo. The order of
 * RunStep carries much of this: stepping adds or subtracts one, and several tests compare steps
 * with < or >.
 */
#include "stages/app/run_steps.h"

#include <array>

namespace {

// Indexed by the value of RunStep, so the two must keep the same order and length.
constexpr std::array<std::string_view, 7> STEP_NAMES = {"place",           "copy", "installer", "check", "register",
                                                        "legacy clean-up", "drop"};

}  // namespace

std::string_view step_name(RunStep step) { return STEP_NAMES[static_cast<std::size_t>(step)]; }

std::optional<RunStep> step_named(std::string_view name) {
    for (std::size_t i = 0; i < STEP_NAMES.size(); ++i)
        if (STEP_NAMES[i] == name) return static_cast<RunStep>(i);
    return std::nullopt;
}

std::optional<RunStep> step_after(RunStep step) {
    if (step == RunStep::Drop) return std::nullopt;
    return static_cast<RunStep>(static_cast<int>(step) + 1);
}

std::optional<RunStep> step_before(RunStep step) {
    if (step == RunStep::Place) return std::nullopt;
    return static_cast<RunStep>(static_cast<int>(step) - 1);
}

bool installer_may_have_run(const RunRecord& run) {
    // A start that failed is recorded with its error and no process.
    return run.installer.id != 0 || (run.end_error.empty() && !run.exit_code);
}

bool undo_changes(RunStep step, const RunRecord& run) {
    return step == RunStep::Place || (step == RunStep::Installer && installer_may_have_run(run));
}

bool success_recorded(const RunRecord& run) { return run.step >= RunStep::Register; }

TakeUp take_up_at_start(const RunRecord& run) {
    // Comes before the exit code is looked at: an undo begun after a failed check goes on even
    // when the installer exited with 0.
    if (run.state == StepState::Undoing) return {true, run.step};
    switch (run.step) {
        case RunStep::Place:
        case RunStep::CopyAside: return {true, run.step};
        case RunStep::Installer:
            // An empty exit_code does not equal 0, so an unknown end is undone as well.
            if (run.exit_code == 0) return {false, RunStep::Check};
            return {true, RunStep::Installer};
        case RunStep::Check:
        case RunStep::Register:
        case RunStep::Legacy:
        case RunStep::Drop: break;
    }
    return {false, run.step};
}

Found found_at_start(const RunRecord& run) {
    const TakeUp t = take_up_at_start(run);
    if (t.undo) {
        if (run.state == StepState::Doing && t.step <= RunStep::CopyAside) return Found::UnfinishedCopy;
        // An undo already down at the place has the installer's step behind it, so only the copy
        // is left.
        return t.step >= RunStep::Installer && installer_may_have_run(run) ? Found::DidNotFinish : Found::CopyLeft;
    }
    if (t.step == RunStep::Check) return Found::EndedWithZero;
    return t.step == RunStep::Drop ? Found::CopyLeft : Found::Succeeded;
}

std::string restore_reason(const RunRecord& r) {
    const bool ended = r.exit_code || !r.end_error.empty();
    if (r.installer.id == 0 && !ended) return "the setup ended before its installer's start was known";
    if (!ended)
        return "its installer (process " + std::to_string(r.installer.id) +
               ") was still running when the setup ended, and was ended with it; the installation may be "
               "half-written";
    if (r.exit_code == 0) return "its installer exited with code 0, but the update does not show its effect";
    if (r.exit_code) return "its installer exited with code " + std::to_string(*r.exit_code);
    return "its installer did not finish: " + r.end_error;
}
