#pragma once
// Where the copy of an installation may be put, the making of its folder under a name nobody can have
// prepared, and the removal of copy folders that no record names (a run of an earlier version died between
// making one and naming it). A place is taken only when it is a real folder on a volume that keeps access
// lists, and nobody but SYSTEM and administrators may take or rename what it holds: the copy must still be
// the setup's own when the next start needs it.
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/expected.h"
#include "runtime/files/held_folder.h"

// Best first: the places for working folders on the installation's volume, that volume's root, then the
// places for working folders elsewhere.
std::vector<HeldFolder> copy_places(const std::string& install_folder);
// A new copy folder name: the prefix and 32 hexadecimal digits of the system's random.
Expected<std::string> new_copy_name();
// Makes the copy's folder in the place, owned by administrators and changeable by them and SYSTEM only.
// An existing entry of that name is an error.
Expected<HeldFolder> make_copy_folder(const HeldFolder& place, const std::string& name);
// The copy folder at path when it is one the setup made: named as a copy, with the setup's own access.
Expected<HeldFolder> hold_own_copy_folder(const std::string& path);
// Every copy folder the setup made, in any place a copy may be put, but the one the kept record names (none
// when there is no record), is removed through its own handle.
void remove_unnamed_copies(const std::optional<std::string>& kept_copy_name);

// The nearest folder at or above path that exists (an install folder may not yet).
std::string nearest_existing_folder(std::string path);
// The root of the volume that holds path ("C:\\" or a mounted folder); empty when there is none.
std::string volume_root_of(const std::string& path);
