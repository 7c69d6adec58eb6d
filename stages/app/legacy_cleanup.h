#pragma once
// Removes what is left of an older installation under the one-word name QuarnGame.
#include <string>

void clean_legacy_install(const std::string& install_folder);
