#pragma once
// The copy of the installation taken before the installer runs, and how the folder and the uninstall entry
// are put back from it after a failed run, or at the next start after a run that never ended. The copy is
// real bytes (the installer overwrites files in place), in a folder of its own that only administrators
// and SYSTEM can write, on the install folder's volume where one can be made; the setup's machine key
// names it while it lives.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/expected.h"
#include "stages/app/restore_plan.h"

struct PreviousCopy {
    std::string path;  // the copy's folder
    CopyRecord record;
};

// Lists the folder and reads the uninstall entry, then makes the copy's folder, still empty, and names it
// in the setup's key. Error: why no copy folder could be made.
Expected<PreviousCopy> start_previous_copy(const std::string& install_folder);
// Copies the folder's files into it and marks the copy whole. Error: what stopped it (the copy is then
// discarded, the installation is untouched).
Status<std::string> fill_previous_copy(PreviousCopy& copy);
// Puts the folder and the entry back as the copy holds them and then removes the copy. Error: what
// stopped the restore; the copy is then kept, and its key still names it.
Status<std::string> restore_previous(PreviousCopy& copy);
// The run succeeded, or never changed anything: the copy goes.
void discard_previous(PreviousCopy& copy);
// Before anything else at start: a copy a run left behind (it crashed, or the power went) is put back when
// the installer may have run, and removed otherwise. Logs what it found and did.
void recover_previous_installation();

// Where the copy keeps the file at this path below the install folder.
std::string copied_file(const PreviousCopy& copy, const std::string& relative);
// Whether two files hold the same bytes; nothing when either cannot be read.
std::optional<bool> same_bytes(const std::string& a, const std::string& b);
// What the files in the folder add up to.
std::uint64_t copied_bytes(const CopyRecord& record);
// The nearest folder at or above path that exists (an install folder may not yet).
std::string nearest_existing_folder(std::string path);
// The root of the volume that holds path ("C:\\" or a mounted folder); empty when there is none.
std::string volume_root_of(const std::string& path);
// The file's stamp; nothing when it does not exist or is a folder. Works on a file held open by others.
std::optional<FileStamp> file_stamp(const std::string& path);
