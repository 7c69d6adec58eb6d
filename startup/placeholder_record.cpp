// Entry points until the installation record and the legacy clean-up land.
#include "startup/install_record.h"
#include "startup/legacy_cleanup.h"

std::optional<InstallRecord> find_installation() { return std::nullopt; }
void register_uninstaller(const std::string&) {}
void clean_legacy_install(const std::string&) {}
