#pragma once
// The decisions of the folder removal (tree_removal.h), apart from the file system so they can be tested
// anywhere. No Windows include: the attribute bits are Windows' own values.
#include <cstdint>

inline constexpr std::uint32_t ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;

// What one source says of an entry: its folder's listing, or a handle opened on it.
struct EntryFacts {
    std::uint32_t attributes = 0;
    std::uint64_t id = 0;  // the file ID; 0 or all ones where the source gives none
    std::uint32_t links = 1;
};

enum class EntryStep {
    Enter,           // a real folder, the one the listing named: remove what it holds, then the folder
    DeleteAsItself,  // a file, or a link opened as the link itself
    Leave,           // the name changed since the listing, or the handle is what a link points to
};

// How an entry, listed with `listed` and then opened as itself with `opened`, is removed. A handle that
// shows a reparse point is the link itself, which goes as itself. Otherwise the two must agree on the
// file ID (where the listing gives one), on being a folder, and on being no reparse point: a listing
// that shows a link where the handle does not means the handle is what the link points to (Wine opens
// links that way), and a different ID means another object took the name meanwhile.
EntryStep entry_step(const EntryFacts& listed, const EntryFacts& opened);

// Where the system cannot delete a read-only entry as it is: whether its read-only attribute may be cleared
// through its handle first. Only when it is read-only and has a single name: through a second name (a hard
// link) the change would reach a file outside the tree.
bool may_clear_read_only(const EntryFacts& opened);

// The attributes a program may set (read-only, hidden, system, archive, temporary, offline, not indexed)
// of those given; NORMAL when none is left, as zero would mean "leave them as they are".
std::uint32_t settable_attributes(std::uint32_t attributes);
