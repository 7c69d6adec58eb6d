#pragma once
// A program the elevated setup may start itself, or a library or folder it may load from: one that only
// SYSTEM, administrators and TrustedInstaller can change or replace. It is held from the check until it
// has started (or for as long as it is loaded), so that what was checked is what runs. Its folder and the
// program are held through the held-folder module, as every elevated change is; the decision is
// admin_only_rules.h's.
#include <string>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "runtime/files/held_folder.h"

struct HeldProgram {
    std::string path;
    OwnedHandle folder;  // without delete sharing: the folder cannot be renamed or replaced meanwhile
    OwnedHandle file;    // without write or delete sharing: the program cannot be changed or replaced
};

// Holds the program (or library) at the full path and its folder, then checks that no one else can change
// the file, put anything into the folder or take anything out of it, or move the folder out of its parent;
// neither may be a link. Error: why not, in the log's words (a link, or a folder where the program should
// be, in the held-folder module's, naming the path).
Expected<HeldProgram> hold_admin_only_program(const std::string& path);

// The same for a folder alone (one a library loaded from elsewhere starts programs from): held as itself,
// and nobody else can put anything into it, take anything out, or move it out of its parent.
Expected<HeldFolder> hold_admin_only_folder(const std::string& path);
