// Entry points until their modules land.
#include "startup/install_record.h"
#include "startup/legacy_cleanup.h"
#include "startup/wizard_mode.h"

std::optional<InstallRecord> find_installation() { return std::nullopt; }
void register_uninstaller(const std::string&) {}
void clean_legacy_install(const std::string&) {}
int run_wizard() { return 0; }
