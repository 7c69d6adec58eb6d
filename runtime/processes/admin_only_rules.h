#pragma once
// Whether the elevated setup may load or run from a place: a folder, the folder above it, and the program
// or library in it, judged from their owners and access lists. Portable: admin_only_program.cpp holds
// each part and reads its facts.
#include <optional>
#include <string>

#include "runtime/security/access_rules.h"

struct PlaceAccess {
    AccessFacts folder;                       // the folder loaded or run from
    std::optional<AccessFacts> folder_above;  // none when the folder is a root
    std::optional<AccessFacts> file;          // the program or library in it; none when the folder alone is judged
};

// Why not, in the log's words: others may change the file or put anything into the folder or take anything
// out of it, or move the folder out of the one above (and put their own in its place). "" when only
// SYSTEM, administrators and TrustedInstaller can do any of that.
std::string admin_only_refusal(const PlaceAccess& place);
