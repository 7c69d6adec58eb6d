#include "stages/app/start_recovery.h"

#include "runtime/log/setup_log.h"
#include "stages/app/copy_aside.h"
#include "stages/app/copy_places.h"
#include "stages/app/process_marks.h"
#include "stages/app/run_runner.h"
#include "stages/app/run_steps.h"
#include "stages/app/setup_key.h"

namespace {

constexpr const char* KEPT_UNTOUCHED = ": it is kept with its copy, and nothing is put back or removed";

// Why a record of another form is kept; nothing for one this setup acts on.
std::optional<std::string> kept_record_reason(const KeptRecord& kept) {
    switch (kept.form) {
        case KeptRecord::Form::Current: return std::nullopt;
        case KeptRecord::Form::CopyPathAlone:
            return "an earlier version's record, which names only its copy (" + kept.copy + ")";
        case KeptRecord::Form::Later: return "a later version's record (\"" + kept.header + "\")";
        case KeptRecord::Form::Damaged: break;
    }
    return std::string("a record that cannot be read");
}

// The copy's folder, when the journal's run made it: by identity once the journal knows it, otherwise by
// its name and the access the setup gives a copy.
void hold_left_copy(RunState& s) {
    auto held = s.run.copy_id != FileIdentity{} ? hold_known_folder(s.run.copy, s.run.copy_id, FolderUse::Change)
                                                : hold_own_copy_folder(s.run.copy);
    if (held) s.copy = std::move(*held);
}

void put_back_left_copy(RunState& s, const std::string& reason) {
    const RunRecord& run = s.run;
    const std::string copy = run.copy;
    log_line("restore: an earlier run did not finish: " + reason);
    log_line("restore: a run that did not finish left a copy of the installation in " + run.folder + " (" + copy +
             "); putting it back");
    // The copy first: what it holds is trusted only as the journal describes it.
    if (auto trusted = hold_trusted_copy(s); !trusted) {
        log_line("restore: FAILED: the copy cannot be trusted: " + trusted.error() +
                 "; nothing was put back, and the copy is no longer kept");
        (void)clear_journal();
        return;
    }
    if (!s.install.handle) {
        auto held = hold_known_folder(run.folder, run.folder_id, FolderUse::Look);
        if (!held && run.folder_existed) {
            log_line("restore: FAILED: " + held.error() + "; nothing was put back; its copy is kept in " + copy);
            return;
        }
        if (held) s.install = std::move(*held);
    }
    const GuardedEnd end = take_up_run(s);
    if (end.aftermath == Aftermath::RestoreIncomplete)
        log_line("restore: FAILED: the previous installation could not be fully restored (" + end.undo_error +
                 "); its copy is kept in " + copy);
    else
        log_line("restore: the previous installation was restored");
}

// The installer ended with 0 and the run ended before it was judged: kept when it shows its effect now, put
// back otherwise.
void judge_left_run(RunState& s) {
    const std::string folder = s.run.folder, copy = s.run.copy;
    // An untrusted copy is neither read nor put back: the exe alone tells the effect then.
    std::string untrusted;
    if (auto trusted = hold_trusted_copy(s); !trusted) {
        untrusted = trusted.error();
        s.copy = {};
        hold_left_copy(s);
        s.copy_trusted = false;
    }
    const TakeUpNotes notes{
        [&] {
            log_line("restore: an earlier run that updated " + folder +
                     " ended before it was done, but its installer had exited with code 0 and the update shows its "
                     "effect: it is kept, and its copy (" +
                     copy + ") is removed");
        },
        [&](const std::string& cause) {
            log_line("restore: an earlier run did not finish: " + cause);
            log_line("restore: a run that did not finish left a copy of the installation in " + folder + " (" + copy +
                     "); putting it back");
        }};
    const GuardedEnd end = take_up_run(s, notes);
    if (end.success) return;
    if (!untrusted.empty()) {
        log_line("restore: FAILED: the copy cannot be trusted: " + untrusted +
                 "; nothing was put back, and the copy is no longer kept");
        (void)clear_journal();
    } else if (end.aftermath == Aftermath::RestoreIncomplete) {
        log_line("restore: FAILED: the previous installation could not be fully restored (" + end.undo_error +
                 "); its copy is kept in " + copy);
    } else {
        log_line("restore: the previous installation was restored");
    }
}

void take_up(const RunRecord& run) {
    RunState s;
    s.run = run;
    switch (found_at_start(run)) {
        case Found::UnfinishedCopy:
        case Found::CopyLeft:
            hold_left_copy(s);
            (void)take_up_run(s);
            log_line(found_at_start(run) == Found::UnfinishedCopy
                         ? "restore: an unfinished copy of the installation left by an earlier run (" + run.copy +
                               ") was removed"
                         : "restore: a copy of the installation left by an earlier run (" + run.copy +
                               ") is not needed and was removed");
            return;
        case Found::Succeeded:
            log_line("restore: an earlier run that updated " + run.folder +
                     " had succeeded before it ended: it is kept, and its copy (" + run.copy + ") is removed");
            hold_left_copy(s);
            (void)take_up_run(s);
            return;
        case Found::EndedWithZero: judge_left_run(s); return;
        case Found::DidNotFinish: put_back_left_copy(s, restore_reason(run)); return;
    }
}

}  // namespace

void recover_previous_installation() {
    if (const auto text = journal_text()) {
        const KeptRecord kept = read_run_record(*text);
        if (const auto reason = kept_record_reason(kept)) {
            log_line("restore: the setup's key holds " + *reason + KEPT_UNTOUCHED);
        } else if (!run_has_ended(kept.run)) {
            log_line("restore: a process of an earlier run is still running; its copy of the installation (" +
                     kept.run.copy + ") is kept until a later start");
        } else {
            take_up(kept.run);
        }
    }
    // What is still kept names its copy; a record this setup cannot read may name any, and keeps them all.
    if (const auto text = journal_text(); !text)
        remove_unnamed_copies(std::nullopt);
    else if (const auto named = named_copy(read_run_record(*text)))
        remove_unnamed_copies(named);
}

std::optional<std::string> journal_in_the_way() {
    const auto text = journal_text();
    if (!text) return std::nullopt;
    const KeptRecord kept = read_run_record(*text);
    if (const auto reason = kept_record_reason(kept))
        return "the setup's key holds a record of an earlier run that this setup cannot act on (" + *reason +
               "); it is kept with its copy";
    const Found found = found_at_start(kept.run);
    if ((found == Found::CopyLeft || found == Found::UnfinishedCopy) && run_has_ended(kept.run)) {
        // Only left to go: it goes now if it can, and is otherwise left to the start's removal of unnamed
        // copies.
        RunState s;
        s.run = kept.run;
        hold_left_copy(s);
        (void)take_up_run(s);
        (void)clear_journal();
        return std::nullopt;
    }
    return "the installation could not be copied aside: the copy an earlier run left in " + kept.run.copy +
           " has not been put back yet";
}
