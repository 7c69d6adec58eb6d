#pragma once
// Windows path rules on UTF-8 text, for paths the setup reads, builds or compares. No Windows include.
// Both \ and / separate; a root is "C:\", "C:", "\\server\share\", "\" or nothing.
#include <string>
#include <string_view>
#include <vector>

bool is_path_separator(char c);
// A drive letter and a colon, nothing else: "C:".
bool is_bare_drive(std::string_view path);
// Starts with two separators: \\server\share\...
bool is_unc_path(std::string_view path);
// A path that names its drive or share: "C:\..." or "\\server\..." (either separator). A drive-relative
// "C:x" or a rooted "\x" depends on the current folder and is not absolute.
bool is_absolute_path(std::string_view path);
// Length of the path's root part.
std::size_t path_root_length(std::string_view path);
// The parts between separators, empty and "." parts dropped.
std::vector<std::string_view> path_components(std::string_view path);
// The last component; empty for a drive root, a share root or an empty path. A drive-relative path such
// as D:Games still names Games.
std::string_view last_path_component(std::string_view path);
// A folder and a name with exactly one backslash between them (none after a bare drive, "C:").
std::string join_path(std::string_view folder, std::string_view name);
