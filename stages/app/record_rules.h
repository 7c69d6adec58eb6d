#pragma once
// How an uninstall entry's values become the folder of an installed copy. Portable.
#include <optional>
#include <string>
#include <string_view>

// A path that names its drive or share: "C:\..." or "\\server\..." (either separator). A drive-relative
// "C:x" or a rooted "\x" depends on the current folder and is not absolute.
bool is_absolute_path(std::string_view p);
// Every double quote at the start and at the end removed.
std::string strip_outer_quotes(std::string_view text);
// strip_outer_quotes, then every backslash at the end removed.
std::string strip_location(std::string_view text);
// The path without its last component (split at backslashes, trailing ones ignored); a drive root
// keeps its backslash. Empty when there is no parent folder.
std::string parent_folder(std::string_view path);
// The entry's folder from "InstallLocation", or, when that is missing or empty, from the parent folder
// of "UninstallString". Empty when neither gives one.
std::string record_folder(const std::optional<std::string>& install_location,
                          const std::optional<std::string>& uninstall_string);
// A last component spelled exactly "QuarnGame" (the old one-word name) becomes "QUARN GAME".
std::string renamed_legacy_folder(std::string_view folder);
// The "UninstallString" value: the folder exactly as given, \uninstall.exe, in double quotes.
std::string uninstaller_command(std::string_view folder);
