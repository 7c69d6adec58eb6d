#pragma once
// The decisions of the held-folder module (held_folder.h) that need no file system, so they can be tested
// anywhere. No Windows include.
#include <cstdint>
#include <string_view>

#include "runtime/files/tree_removal_rules.h"
#include "runtime/security/access_rules.h"

// Which file or folder an object is: its volume's serial number and its file ID on that volume. A path
// can come to name another object (a folder renamed away and another put in its place, a link planted on
// the way); an identity cannot.
struct FileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Whether a folder may hold what the setup must find unchanged later (the copy of an installation): its
// volume keeps access lists (FILE_PERSISTENT_ACLS; a FAT or exFAT volume lets anyone change anything), and
// nobody but SYSTEM and administrators may take or rename what the folder holds.
bool keeps_children_safe(bool persistent_access_lists, const AccessFacts& folder);

// Why an entry, listed with `listed` and then opened as itself with `opened`, may not be used as a folder
// (want_folder) or as a file; empty when it may. A reparse point on either side is a link, never followed;
// a listing and a handle that disagree (file ID, or being a folder) mean the name was taken by another
// object meanwhile.
std::string_view entry_refusal(const EntryFacts& listed, const EntryFacts& opened, bool want_folder);
