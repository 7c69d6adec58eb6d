#pragma once
// What the setup's machine key keeps of a run that changes an installation: which folder it changes and
// which copy of it was taken (their paths, and what they are on their volumes), a digest of the copy's
// record, and how far the run got. Only administrators can write the key, so the next start trusts it and
// checks everything in the copy against it; every step is written (and flushed) before the run goes on.
// Portable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/files/held_folder_rules.h"
#include "stages/app/run_outcome.h"

// A process as the system tells it apart: its ID, and when it was made (IDs are used again).
struct ProcessMark {
    std::uint32_t id = 0;
    std::uint64_t created = 0;
    bool operator==(const ProcessMark&) const = default;
};

struct RunRecord {
    enum class Step {
        Copying,   // the copy is being made; the installer has not run
        Copied,    // the copy is whole; the installer is about to start (it may have)
        Started,   // the installer runs
        Ended,     // the installer has ended (exit_code, or end_error when it gave none)
        Kept,      // the run succeeded and shows its effect: never put back; its registration may be undone
        Finished,  // ...and registered: only the copy is left to remove
        Restored,  // the run failed and the installation was put back: only the copy is left to remove
        Dropped,   // the installer never ran: only the copy is left to remove
    };
    Step step = Step::Copying;
    std::string folder;  // the installation folder
    bool folder_existed = false;
    FileIdentity folder_id;  // the folder held for the run (made by the run when it did not exist)
    std::string copy;        // the copy's folder
    FileIdentity copy_id;
    std::string record_digest;  // SHA-256 of the copy's record, lower-case hexadecimal
    bool repair = false;        // the uninstall entry already named the carried version
    ProcessMark setup;          // the setup that made the record, from Copying on
    ProcessMark installer;      // from Started on
    std::optional<std::int32_t> exit_code;
    std::string end_error;
    std::optional<FileStamp> exe;  // Kept, Finished: the application's exe as the effect check found it
    bool operator==(const RunRecord&) const = default;
};

std::string encode_run_record(const RunRecord& record);
// Nothing when the text is not a whole record.
std::optional<RunRecord> decode_run_record(std::string_view text);

// What the next start does with a copy a run left behind, once no process of that run is alive.
enum class Recovery {
    Discard,      // the installation is as the run left it, and stays so: only the copy goes
    Complete,     // the run succeeded: its registration and clean-up are done, then the copy goes
    CheckEffect,  // the installer ended with 0: kept if its effect shows now, put back otherwise
    Restore,      // the run did not finish: the installation is put back from the copy
};
Recovery recovery_for(const RunRecord& record);
// Why a run's copy is put back, for the log: "its installer ..." (Restore and a failed CheckEffect).
std::string restore_reason(const RunRecord& record);
