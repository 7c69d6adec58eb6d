#pragma once
// The one way the setup removes folders. It runs as an administrator and removes folders that an ordinary
// user can make or name, so nothing put inside a tree, or in its place, while the removal runs may lead it
// outside: each folder is opened once, as itself, and held without delete sharing while what it holds
// goes; each entry is opened relative to its folder's handle, never through a link, and deleted through
// its own handle. A folder is entered only when what its folder's listing said of it and what its handle
// says agree (attributes and file ID) and neither shows a reparse point; an entry where they disagree is
// left. No link of any kind is entered, and nothing a link points to is deleted or changed. Where the
// system offers it, an entry is deleted the POSIX way, read-only or not, without changing its attributes;
// elsewhere a read-only entry has the attribute cleared through its own handle first, and only when no
// other name leads to the same file.
#include <windows.h>

#include <string_view>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "runtime/files/held_folder.h"

// Removes everything in the held folder and marks the folder itself deleted: it goes when its last handle,
// the caller's, is closed. The handle needs list and delete access (hold_folder's); without delete access
// only what the folder holds goes. True when all of it could be removed.
bool remove_held_tree(HANDLE folder);

// Removes everything in the held folder (which needs list access only) and leaves the folder. True when
// all of it could be removed.
bool empty_held_folder(HANDLE folder);

// The entry `name` directly in the held folder: a real folder goes with everything in it, anything else (a
// file, a link of any kind) as itself. True when nothing of that name is left, also when there was none.
bool remove_entry(HANDLE folder, std::string_view name);

// Deletes the file `name` directly in the held folder, as itself; a folder of that name stays. True when
// it was deleted.
bool delete_file_in(HANDLE folder, std::string_view name);

// Whether the held folder holds an entry of that name (any kind; names compared as Windows compares them).
bool has_entry(HANDLE folder, std::string_view name);

// Removes the folder at dir with everything in it (as remove_held_tree); a junction or symbolic link there
// is removed as a link. A file there is left alone. True when dir is gone afterwards.
bool remove_tree(std::string_view dir);
