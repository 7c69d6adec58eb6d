#pragma once
// The journal of a run that changes an installation, as the setup's machine key keeps it: the step the run
// is at and whether it is doing or undoing it, and what the run knows of the installation and of its copy
// (their paths, what they are on their volumes, a digest of the copy's record, the processes of the run,
// how its installer ended). Only administrators can write the key, and every write is flushed before the
// run goes on, so the next start trusts the journal and checks everything in the copy against it. The
// text it is written in is "quarn-game run 2"; the earlier forms are read as well, and any other is kept
// as it is, never taken for one it is not. Portable.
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

// The steps of a run, in their order (run_steps.h says what each does and undoes). The survey that comes
// first looks and changes nothing, so it writes nothing.
enum class RunStep {
    Place,      // the copy's folder (named here before it is made) and the installation folder held
    CopyAside,  // the installation's files and its uninstall entry copied into it
    Installer,  // the application installer runs
    Check,      // the run shows its effect
    Register,   // the uninstaller registered: from this step on the success is recorded
    Legacy,     // older installations cleaned up
    Drop,       // the copy goes, then the journal
};
enum class StepState { Doing, Undoing };

struct RunRecord {
    RunStep step = RunStep::Place;
    StepState state = StepState::Doing;
    std::string folder;  // the installation folder
    bool folder_existed = false;
    FileIdentity folder_id;     // the folder held for the run; from the copy aside on
    std::string copy;           // the copy's folder: named before it is made
    FileIdentity copy_id;       // from the copy aside on
    std::string record_digest;  // SHA-256 of the copy's record, lower-case hexadecimal; from the copy aside on
    bool repair = false;        // the uninstall entry already named the carried version
    ProcessMark setup;          // the setup that wrote the journal
    ProcessMark installer;      // once it has been started
    std::optional<std::int32_t> exit_code;  // once it has ended, or end_error when it gave none
    std::string end_error;
    std::optional<FileStamp> exe;  // the application's exe as the effect check found it
    bool operator==(const RunRecord&) const = default;
};

// Always the current form, "quarn-game run 2".
std::string encode_run_record(const RunRecord& record);

// What a text the key holds is.
struct KeptRecord {
    enum class Form {
        Current,        // "quarn-game run 2", or "quarn-game run 1" read into it
        CopyPathAlone,  // the earliest form: the copy's path and nothing else (no identities, no digest)
        Later,          // another header: a later version's
        Damaged,        // a header this setup wrote, with a body that is not whole
    };
    Form form = Form::Damaged;
    RunRecord run;       // Current
    std::string copy;    // CopyPathAlone
    std::string header;  // Later
};
KeptRecord read_run_record(std::string_view text);

// A copy's folder name: the prefix and 32 lower-case hexadecimal digits of random.
inline constexpr std::string_view COPY_PREFIX = "QuarnGame-previous-";
bool is_copy_folder_name(std::string_view name);
// The name of the copy folder a record this setup acts on names (the current forms, the copy's path alone);
// nothing for one it cannot read, which may name any.
std::optional<std::string> named_copy(const KeptRecord& kept);
