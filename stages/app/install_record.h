#pragma once
// The record of an installed copy in the uninstall registry, and the tidy-up after an install.
#include <optional>
#include <string>

#include "runtime/files/held_folder.h"

struct InstallRecord {
    std::string version;  // never empty
    std::string folder;   // without surrounding quotes or trailing backslashes; never empty
};

std::optional<InstallRecord> find_installation();
// The same from the machine's entries only (HKEY_LOCAL_MACHINE), which no ordinary user can write.
std::optional<InstallRecord> find_machine_installation();
// After a successful installer run: the kept uninstaller and the uninstall entry pointing at it. The entry
// is repointed only when "uninstall.exe" is there afterwards and the fresh uninstaller, if any, became it.
void register_uninstaller(const std::string& folder);
// The same in the installation folder the run holds: every file change goes through that handle.
void register_uninstaller(const HeldFolder& folder);
