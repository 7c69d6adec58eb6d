#pragma once
// The copy of the installation taken before the installer runs, and how the folder and the uninstall entry
// are put back from it after a failed run, or at the next start after a run that never ended. The copy is
// real bytes (the installer overwrites files in place), in a folder of its own that only administrators
// and SYSTEM can change, under a parent from which nobody else can take it, on a volume that keeps access
// lists. The setup's machine key (run_record.h) names the installation and the copy by path and by
// identity, keeps the digest of the copy's record and every step of the run; the next start trusts only
// the key and checks the copy against it. Every change goes through held folders (held_folder.h): a link
// inside the installation refuses the run, one found there after the installer's run fails it, and the
// restore removes a link it meets inside as a link, never going through it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/expected.h"
#include "runtime/files/held_folder.h"
#include "stages/app/restore_plan.h"
#include "stages/app/run_record.h"

struct PreviousCopy {
    CopyRecord record;
    RunRecord run;  // what the setup's key says of the run
    // The installation folder, held from before the copy to the end of the run (empty until made when it
    // did not exist).
    HeldFolder install;
    std::vector<HeldFolder> places;  // where the copy's folder may go, best first (until it is made)
    HeldFolder folder;               // the copy's folder, held without delete sharing while it is in use
};

// Why no copy can be taken. A link in the installation is told apart: the run is refused for it, not for
// want of a copy.
struct CopyRefusal {
    std::string cause;
    bool link = false;
};
// Looks at the folder (through held handles: a link anywhere inside refuses the run, as the installer
// would follow it) and at the uninstall entry, and finds where the copy may go. Nothing is changed.
Expected<PreviousCopy, CopyRefusal> plan_previous_copy(const std::string& install_folder);
// After the installer's run: the installation looked through again as before it, through held folders,
// entering no link. Nothing when it holds no link; otherwise the first link found (`link` set), or what
// could not be looked through.
std::optional<CopyRefusal> link_inside(const PreviousCopy& copy);
// A folder on the volume the copy will be on.
const std::string& copy_volume_folder(const PreviousCopy& copy);
// Holds the installation folder (making it when it does not exist), makes the copy's folder, names both
// in the setup's key, copies the folder's files and marks the copy whole. Error: what stopped it; then
// nothing is left changed.
Status<std::string> take_previous_copy(PreviousCopy& copy);

// Steps of the run, each written to the key before the run goes on. Error: the key could not be written
// (the run goes on; the key then still says an earlier step, which is undone at the next start).
Status<std::string> note_installer_started(PreviousCopy& copy, HANDLE installer);
Status<std::string> note_installer_ended(PreviousCopy& copy, std::optional<std::int32_t> exit_code,
                                         const std::string& error);
// After an exit code of 0: whether the application's exe shows the run's effect.
Effect run_effect(const PreviousCopy& copy);
// The run succeeded: from now on the copy is never put back. Error: the key could not say so (its last
// step, an exit code of 0, already keeps the run when its effect holds).
Status<std::string> keep_previous(PreviousCopy& copy);
// After the registration and the clean-up of a kept run: the copy goes.
void finish_previous(PreviousCopy& copy);
// Puts the folder and the entry back as the copy holds them and then removes the copy. Error: what stopped
// the restore; the copy is then kept, and its key still names it.
Status<std::string> restore_previous(PreviousCopy& copy);
// The installer never ran: the copy goes, and so does a folder the run made.
void discard_previous(PreviousCopy& copy);

// Before anything else at start: a copy a run left behind (it crashed, was ended, or the power went) is put
// back when the run did not finish, kept apart otherwise. Logs what it found and did.
void recover_previous_installation();
// Whether a copy an earlier run left still waits to be put back (its restore failed): then no new run may
// take the key's place. Removes what the key still names when it is only left to go.
std::optional<std::string> pending_previous_copy();

// What the files in the folder add up to.
std::uint64_t copied_bytes(const CopyRecord& record);
// The nearest folder at or above path that exists (an install folder may not yet).
std::string nearest_existing_folder(std::string path);
// The root of the volume that holds path ("C:\\" or a mounted folder); empty when there is none.
std::string volume_root_of(const std::string& path);
