#pragma once
// The one way the elevated setup changes files and folders. It runs as an administrator in folders that an
// ordinary user may be able to change (an installation under C:\Games, the user's own profile), so a name
// is never trusted to lead where it led a moment ago: a folder is opened once, as itself, and held without
// delete sharing, so that nobody renames or replaces it while it is held; everything inside is opened,
// made, moved and changed relative to the held handle of its folder. A reparse point of any kind (a
// junction, a symbolic link, a volume mount point) is never entered, written through or changed: the
// operation stops there and says so. A folder is entered only when what its folder's listing said of it
// and what its own handle says agree (attributes and file ID), as the folder removal (tree_removal.h)
// does; under Wine, whose handles follow links, only the listing shows a link.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "runtime/files/held_folder_rules.h"
#include "runtime/files/tree_removal_rules.h"
#include "runtime/security/access_rules.h"

// A folder held open as itself. `path` names it in messages only; it is never opened again by that text.
struct HeldFolder {
    OwnedHandle handle;
    FileIdentity id;
    std::string path;
};

// What a folder is held for. Either way others may read and write inside it, and nobody may delete or
// rename it while it is held.
enum class FolderUse {
    // Listing, entering, reading attributes and access: a folder someone else keeps working in (an
    // installer that makes it its current folder asks to share everything but deletion).
    Look,
    // And deleting it and setting its attributes: a folder the setup itself empties and removes.
    Change,
};

// One entry of a held folder, as the folder's listing shows it.
struct Listed {
    std::wstring name;
    EntryFacts facts;
};

// What a handle says of its file or folder.
struct HandleFacts {
    EntryFacts entry;  // attributes, file ID, number of names
    std::uint64_t size = 0;
    std::uint64_t change_time = 0;
    std::uint64_t write_time = 0;
};

// Holds the real folder at path: never a link nor what one points to, never a file. Error text (naming
// the path) when path names no real folder or it cannot be held.
Expected<HeldFolder> hold_folder(std::string_view path, FolderUse use = FolderUse::Change);
// Reads the held folder's volume serial number and file ID into its identity. False when it cannot.
bool read_identity(HeldFolder& folder);
// The same, only when the folder there is still `expected`: otherwise the error says another folder (or a
// link leading to one) has taken its place.
Expected<HeldFolder> hold_known_folder(std::string_view path, const FileIdentity& expected, FolderUse use);
// Holds the folder at path, walking from its root: each folder on the way is entered as itself (a link on
// the way stops it) or, when missing, made inside the one above. made: whether the last one was made here.
// Its identity carries no volume serial (read_identity reads it): the start of a run uses this for its log.
Expected<HeldFolder> hold_or_make_folders(std::string_view path, FolderUse use, bool* made = nullptr);

// What the held folder lists ("." and ".." left out); nothing when it cannot be listed to the end.
std::optional<std::vector<Listed>> list_folder(HANDLE folder);
// The entry of that name (matched as Windows matches names); nothing when there is none.
std::optional<Listed> find_listed(HANDLE folder, std::string_view name);

// The real folder `entry` of the held folder, opened as itself and held. Error: it is a link, a file, or no
// longer what the listing showed.
Expected<HeldFolder> enter_folder(const HeldFolder& parent, const Listed& entry, FolderUse use);
Expected<HeldFolder> enter_folder(const HeldFolder& parent, std::string_view name, FolderUse use);
// Makes a new folder `name` in the held folder and holds it; with sd its security, otherwise what the
// folder above passes down. An existing entry of that name is an error, so nothing prepared is taken.
Expected<HeldFolder> make_folder_in(const HeldFolder& parent, std::string_view name, FolderUse use,
                                    PSECURITY_DESCRIPTOR sd = nullptr);

// The file `entry` of the held folder, opened as itself with that access and sharing. Error: it is a
// link, a folder, or no longer what the listing showed.
Expected<OwnedHandle> open_file_in(const HeldFolder& parent, const Listed& entry, ACCESS_MASK access, ULONG share);
Expected<OwnedHandle> open_file_in(const HeldFolder& parent, std::string_view name, ACCESS_MASK access, ULONG share);
// Makes a new file `name` in the held folder; an existing entry of that name is an error.
Expected<OwnedHandle> create_file_in(const HeldFolder& parent, std::string_view name, ACCESS_MASK access, ULONG share,
                                     PSECURITY_DESCRIPTOR sd = nullptr);

// Moves the file or folder held by `entry` (opened with DELETE access) into the held folder as `name`.
// Both must be on one volume. With replace, a file of that name there is replaced (the name, never what a
// link there points to); otherwise the name must be free.
Status<std::string> move_into(HANDLE entry, const HeldFolder& folder, std::string_view name, bool replace = false);
// Deletes the held folder (held for Change) when it is empty: it goes when its last handle closes. A
// folder that holds anything stays.
bool remove_if_empty(const HeldFolder& folder);
// Copies the whole content of `from` (read access) into `to` (write access, empty), then its modification
// time, and flushes it to the disk.
Status<std::string> copy_content(HANDLE from, HANDLE to);
// Sets the attributes a program may set (settable_attributes) through the handle.
Status<std::string> set_attributes(HANDLE entry, std::uint32_t attributes);
// Gives the entry (opened with WRITE_DAC) the access list it would have been given had it been made in
// the held folder: what that folder passes down, and nothing of its own. Nothing is changed where the
// system cannot work that list out (Wine keeps none).
Status<std::string> take_inherited_access(HANDLE entry, const HeldFolder& parent, bool is_folder);

// The held folder opened once more, for its attributes only: no sharing is asked for or refused.
Expected<OwnedHandle> reopen_for_attributes(const HeldFolder& folder);

// What the handle says of its file or folder; nothing when it cannot be read.
std::optional<HandleFacts> handle_facts(HANDLE h);
// The owner and access list of the held folder.
Expected<AccessFacts> folder_access(const HeldFolder& folder);
// Whether the held folder's volume keeps access lists (FILE_PERSISTENT_ACLS).
bool keeps_access_lists(const HeldFolder& folder);
