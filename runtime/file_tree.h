#pragma once
// Removing a folder with everything in it, the way the clean-up steps need it.
#include <filesystem>

// Removes everything below dir and dir itself, going on past errors and clearing read-only
// attributes. A junction or symbolic link is removed as a link; what it points to is never entered.
// True when dir is gone afterwards.
bool remove_tree(const std::filesystem::path& dir);
