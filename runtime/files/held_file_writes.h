#pragma once
// Whole files written into held folders: what had the name goes first, as itself, through the folder
// removal (tree_removal.h), and a link or one name of a file that has several is never written through.
// Apart from the held folders themselves, so that neither the removal nor the held folders need the other
// both ways round.
#include <windows.h>

#include <span>
#include <string>
#include <string_view>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "runtime/files/held_folder.h"

// The file `name` in the held folder with exactly these bytes: what had that name goes first, as itself (a
// link, or one name of a file that has several, is never written through); a folder of that name stays,
// and is an error.
Status<std::string> replace_file_in(const HeldFolder& folder, std::string_view name,
                                    std::span<const unsigned char> bytes);
// The file `name` in the held folder opened to append to (made when there is none), sharing everything. A
// link, or a file with more names than this one (whose other names may lie anywhere), is refused.
Expected<OwnedHandle> append_to_file_in(const HeldFolder& folder, std::string_view name);
