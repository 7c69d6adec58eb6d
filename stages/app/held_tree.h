#pragma once
// A tree of folders below one held folder, each entered once as itself (held_folder.h) and found again by
// its path below the root: what the survey of an installation, its copy aside and its putting back walk.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/expected.h"
#include "runtime/files/held_folder.h"
#include "stages/app/restore_plan.h"

// Another program may hold a file in a tree for a moment (a virus scanner reading what was just written,
// a process of the installer on its way out): every sharing is allowed to what is only looked at.
inline constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// "a\b\c" -> {"a\b", "c"}; a bare name has no folder.
std::pair<std::string_view, std::string_view> split_relative(std::string_view relative);
std::string below(std::string_view folder, std::string_view name);

struct HeldTree {
    const HeldFolder* root = nullptr;
    std::map<std::string, HeldFolder> below;  // by relative path in lower case
};
// The folder at `relative` below the tree's root (its root when empty); made first when `make` asks and
// there is nothing of that name.
Expected<const HeldFolder*> folder_at(HeldTree& tree, std::string_view relative, bool make = false);

// Every entry below the held folder, each folder's whole level before what its folders hold, each file's
// stamp read through its own handle (which works whatever sharing others chose). A link is never entered:
// with keep_links it is listed as one, otherwise it is the error (`link` says so). Error: what could not
// be read.
Expected<std::vector<TreeItem>> survey(const HeldFolder& root, bool& link, bool keep_links = false);

// Whether two files of held folders hold the same bytes; nothing when either cannot be read.
std::optional<bool> same_file_content(const HeldFolder& da, std::string_view a, const HeldFolder& db,
                                      std::string_view b);

// Removes what the held folder holds, trying again a while when another program holds a file in it;
// with `itself`, the folder goes too (when its last handle, the caller's, closes).
bool remove_patiently(HANDLE folder, bool itself);
