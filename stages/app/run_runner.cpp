#include "stages/app/run_runner.h"

#include "runtime/log/setup_log.h"
#include "runtime/text/text.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/copy_aside.h"
#include "stages/app/copy_places.h"
#include "stages/app/held_tree.h"
#include "stages/app/install_record.h"
#include "stages/app/legacy_cleanup.h"
#include "stages/app/process_marks.h"
#include "stages/app/put_back.h"
#include "stages/app/run_steps.h"
#include "stages/app/setup_key.h"

namespace {

using Result = Status<std::string>;

RunFailure copy_failed(const std::string& why) {
    return {"the installation could not be copied aside: " + why, COPY_FAILED_TEXT};
}

struct Runner {
    RunState& s;
    std::string_view prefix;             // the mode's, or the start's "restore: "
    const InstallerStep* installer;      // the live run's; the next start never runs the installer
    const TakeUpNotes* notes = nullptr;  // the next start's
    GuardedEnd end;

    bool at_start() const { return installer == nullptr; }

    bool write(RunStep step, StepState state) {
        s.run.step = step;
        s.run.state = state;
        const auto saved = save_journal(s.run);
        if (!saved) log_line(std::string(prefix) + "the run's step could not be recorded: " + saved.error());
        return saved.ok();
    }

    // The installation folder as the journal knows it, for the steps that read, register or put it back.
    Result hold_installation() {
        if (s.install.handle) return {};
        auto held = hold_known_folder(s.run.folder, s.run.folder_id, FolderUse::Look);
        if (!held) return Result::failure(held.error());
        s.install = std::move(*held);
        return {};
    }

    std::optional<RunFailure> check() {
        if (hold_installation()) {
            if (const auto found = link_inside(s)) {
                // One that cannot be looked through may hide a link as well.
                return RunFailure{found->link ? found->cause + ", made while the installer ran"
                                              : "the installation could not be looked through for links after "
                                                "the installer's run: " +
                                                    found->cause,
                                  LINK_MADE_TEXT};
            }
        }
        const Effect e = run_effect(s);
        if (e == Effect::Shown) return std::nullopt;
        return RunFailure{effect_cause(e), NO_EFFECT_TEXT};
    }

    std::optional<RunFailure> do_step(RunStep step) {
        switch (step) {
            case RunStep::Place:
                if (auto placed = place_copy(s, [&] { return save_journal(s.run); }); !placed)
                    return copy_failed(placed.error());
                return std::nullopt;
            case RunStep::CopyAside:
                if (auto copied = copy_files_aside(s); !copied) return copy_failed(copied.error());
                return std::nullopt;
            case RunStep::Installer: {
                if (at_start()) return RunFailure{restore_reason(s.run), {}};
                // The copy is whole, and the journal says the installer is about to run.
                if (s.record.folder_existed)
                    log_line(std::string(prefix) + "the installation in " + s.run.folder + " (" +
                             std::to_string(copied_bytes(s.record)) +
                             " bytes) and its uninstall entry were copied to " + s.copy.path);
                InstallerOutcome ran = (*installer)(s);
                // A start that failed is recorded as such: there is then nothing of it to put back.
                if (!ran.started && s.run.end_error.empty())
                    s.run.end_error = ran.failure ? ran.failure->cause : "the installer was not started";
                return ran.failure;
            }
            case RunStep::Check: return check();
            case RunStep::Register:
                if (auto held = hold_installation())
                    register_uninstaller(s.install);
                else
                    log_line(std::string(prefix) + "the kept installation could not be registered: " + held.error());
                return std::nullopt;
            case RunStep::Legacy: clean_legacy_install(s.run.folder); return std::nullopt;
            case RunStep::Drop:
                // A copy that cannot go yet keeps the journal at this step, so that the next start removes it.
                if (s.copy.handle && !remove_patiently(s.copy.handle.get(), true)) return std::nullopt;
                s.copy.handle.reset();
                (void)clear_journal();
                return std::nullopt;
        }
        return std::nullopt;
    }

    // The folder the run made for the installer, when it is still empty (a put back has emptied it).
    void remove_made_folder() {
        if (s.run.folder_existed || (!at_start() && !s.made_folder)) return;
        s.install.handle.reset();
        auto held = s.run.folder_id != FileIdentity{}
                        ? hold_known_folder(s.run.folder, s.run.folder_id, FolderUse::Change)
                        : hold_folder(s.run.folder, FolderUse::Change);
        if (held) remove_if_empty(*held);
    }

    Result undo_step(RunStep step) {
        if (step == RunStep::Installer) {
            if (!s.copy_trusted || !s.copy.handle) return Result::failure("its copy cannot be trusted");
            if (s.run.folder_existed)
                if (auto held = hold_installation(); !held) return held;
            return put_back(s);
        }
        // The place: the copy's folder, the folder the run made, then the journal. A copy that cannot go yet
        // keeps the journal, so that the next start removes it.
        if (s.copy.handle && !remove_patiently(s.copy.handle.get(), true)) return {};
        s.copy.handle.reset();
        remove_made_folder();
        (void)clear_journal();
        return {};
    }

    GuardedEnd forward(RunStep from) {
        for (std::optional<RunStep> step = from; step; step = step_after(*step)) {
            // The success is recorded with what the effect check found.
            if (*step == RunStep::Register && hold_installation()) s.run.exe = installed_exe(s);
            if (!write(*step, StepState::Doing) && *step == RunStep::Place)
                return back_from(std::nullopt, copy_failed("the setup's key could not be written"));
            if (*step == RunStep::Register && notes && notes->kept) notes->kept();
            if (auto failed = do_step(*step)) return back_from(*step, std::move(*failed));
        }
        end.success = true;
        return end;
    }

    GuardedEnd back_from(std::optional<RunStep> from, RunFailure why) {
        end.failure = std::move(why);
        for (std::optional<RunStep> step = from; step; step = step_before(*step)) {
            if (!undo_changes(*step, s.run)) continue;
            if (*step == RunStep::Installer && notes && notes->putting_back) notes->putting_back(end.failure.cause);
            write(*step, StepState::Undoing);
            if (auto undone = undo_step(*step); !undone) {
                end.aftermath = Aftermath::RestoreIncomplete;
                end.undo_error = undone.error();
                return end;
            }
            if (*step == RunStep::Installer)
                end.aftermath = copy_holds_installation(s) ? Aftermath::Restored : Aftermath::AddedRemoved;
        }
        return end;
    }
};

}  // namespace

void journal_installer_started(RunState& state, HANDLE installer, std::string_view prefix) {
    state.run.installer = mark_of(installer);
    if (auto saved = save_journal(state.run); !saved)
        log_line(std::string(prefix) + "the installer's start could not be recorded: " + saved.error());
}

void journal_installer_ended(RunState& state, const RunResult& outcome, std::string_view prefix) {
    state.run.exit_code = outcome.exit_code;
    state.run.end_error = outcome.exit_code ? std::string() : outcome.error;
    if (auto saved = save_journal(state.run); !saved)
        log_line(std::string(prefix) + "the installer's end could not be recorded: " + saved.error());
}

bool copy_holds_installation(const RunState& state) {
    for (const TreeItem& item : state.record.items)
        for (const char* name : APP_EXE_NAMES)
            if (to_lower_full(item.path) == to_lower_full(name)) return true;
    return false;
}

GuardedEnd run_guarded(RunState& state, std::string_view prefix, const InstallerStep& installer) {
    // From the first write on, the journal names this process: a start that meets it while it lives waits for
    // it, rather than taking a copy still being made, or one about to be used, for a dead run's.
    state.run.setup = mark_of(GetCurrentProcess());
    Runner runner{state, prefix, &installer, nullptr, {}};
    return runner.forward(RunStep::Place);
}

GuardedEnd take_up_run(RunState& state, const TakeUpNotes& notes) {
    state.run.setup = mark_of(GetCurrentProcess());
    Runner runner{state, "restore: ", nullptr, &notes, {}};
    const TakeUp t = take_up_at_start(state.run);
    if (t.undo) return runner.back_from(t.step, {restore_reason(state.run), {}});
    return runner.forward(t.step);
}
