#pragma once
// A program the elevated setup may start itself: one that only SYSTEM, administrators and TrustedInstaller
// can change or replace. It is held from the check until it has started, so that what was checked is what
// runs. Its folder and the program are held through the held-folder module, as every elevated change is.
#include <string>

#include "runtime/expected.h"
#include "runtime/handle.h"

struct HeldProgram {
    std::string path;
    OwnedHandle folder;  // without delete sharing: the folder cannot be renamed or replaced meanwhile
    OwnedHandle file;    // without write or delete sharing: the program cannot be changed or replaced
};

// Holds the program at the full path and its folder, then checks that no one else can change the file,
// put anything into the folder or take anything out of it, or move the folder out of its parent; neither
// may be a link. Error: why not, in the log's words (a link, or a folder where the program should be, in
// the held-folder module's, naming the path).
Expected<HeldProgram> hold_admin_only_program(const std::string& path);
