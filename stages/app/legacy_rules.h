#pragma once
// Decisions of the legacy clean-up, kept apart from the file system so they can be tested anywhere.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The components of a Windows path: split at \ and /, empty and "." components dropped, each lower-cased
// the way Windows matches names (so "C:" and "c:" compare equal).
std::vector<std::string> folder_components(std::string_view path);
// Whether outer names the same folder as inner or a folder that contains it.
bool folder_contains(std::string_view outer, std::string_view inner);
// An absolute path that names only a drive ("C:\", "c:") or a share (\\server\share), or no component.
bool is_root_folder(std::string_view path);

// A candidate folder as the clean-up reads it: a bare drive "X:" (what a drive root becomes once its
// trailing separator is stripped) is that drive's root "X:\", not the current folder on the drive. Any
// other text is returned unchanged.
std::string candidate_folder(std::string_view location);

enum class CandidateAction {
    Leave,         // no old executable in it: nothing to do
    DeleteOldExe,  // delete only QuarnGame.exe, keep the folder and everything else in it
    RemoveFolder,  // remove the folder recursively
};

// What happens to a candidate folder named by an old entry or the old default place; holds_install says
// whether it is the install folder or contains it. A folder is removed whole only when it is an absolute
// path whose own name is QuarnGame (any case), is not a root and does not hold the new installation: an
// old install placed straight into a shared folder (a drive root, the desktop, D:\Games) loses only its
// executable.
CandidateAction candidate_action(std::string_view candidate, bool holds_install, bool old_exe_exists);

// What an old entry in the signed-in user's own hive may name for the clean-up: a folder below the user's
// profile, which is the user's own. The names of the folders from the profile down to it
// ("C:\Users\Ann\Games\QuarnGame" below "C:\Users\Ann" gives Games, QuarnGame), matched as folder_components
// does; nothing when the folder is not below the profile (the profile itself, a neighbour, a ".." on the
// way) or either is no full path on a drive letter.
std::optional<std::vector<std::string>> steps_below(std::string_view folder, std::string_view profile);

// A path without its "\\?\" or "\\.\" prefix ("\\?\UNC\server\share" becomes "\\server\share"), as the
// rest of these rules read paths. Other paths are returned unchanged.
std::string strip_verbatim_prefix(std::string_view path);
// The folder itself, then each folder above it up to its root: "C:\A\B" gives "C:\A\B", "C:\A", "C:\".
std::vector<std::string> folder_and_ancestors(std::string_view folder);
