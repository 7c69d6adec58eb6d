#pragma once
// The survey of an installation and its copy aside: real bytes (the installer overwrites files in place),
// in a folder of its own that only administrators and SYSTEM can change, under a parent from which nobody
// else can take it, with a record of what it holds whose digest the journal keeps. The copy is trusted
// later only as the journal describes it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/base/expected.h"
#include "stages/app/run_outcome.h"
#include "stages/app/run_state.h"

// The copy's folder holds its record and, in this folder, the files.
inline constexpr const char* COPY_FILES_FOLDER = "files";

// Why no copy can be taken. A link in the installation is told apart: the run is refused for it, not for
// want of a copy.
struct CopyRefusal {
    std::string cause;
    bool link = false;
};
// Looks at the folder (through held handles: a link anywhere inside refuses the run, as the installer would
// follow it) and at the uninstall entry, finds where the copy may go and names it. Nothing is changed.
Expected<RunState, CopyRefusal> survey_installation(const std::string& install_folder);
// What the files in the folder add up to.
std::uint64_t copied_bytes(const CopyRecord& record);
// A folder on the volume the copy will be on.
const std::string& copy_volume_folder(const RunState& state);

// The place step: holds the installation folder (making it when it does not exist) and makes the copy's
// folder at the path the journal names (naming the next place first when one cannot be used), with the
// copy's record in it. Error: what stopped it; what it made is left for the step's undo.
Status<std::string> place_copy(RunState& state, const std::function<Status<std::string>()>& rename);
// The copy step: the folder's files into the copy, as the record lists them.
Status<std::string> copy_files_aside(RunState& state);
// The copy's folder as the journal names it, checked before anything in it is trusted: the same folder
// (not a link, not another one put in its place), with the owner and access list the setup gave it and the
// record whose digest the journal keeps.
Status<std::string> hold_trusted_copy(RunState& state);

// After the installer's run: the installation looked through again as before it, entering no link.
// Nothing when it holds no link; otherwise the first link found (`link` set), or what could not be looked
// through.
std::optional<CopyRefusal> link_inside(const RunState& state);
// After an exit code of 0: whether the application's exe shows the run's effect.
Effect run_effect(const RunState& state);
// The application's exe in the installation as it is now.
std::optional<FileStamp> installed_exe(const RunState& state);
