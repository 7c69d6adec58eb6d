// The one way the setup removes folders: each folder held as itself, each entry deleted through its own handle.
#include "runtime/files/tree_removal.h"

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "runtime/files/held_folder.h"
#include "runtime/files/nt_file.h"
#include "runtime/files/tree_removal_rules.h"
#include "runtime/text/os_error.h"
#include "runtime/text/win_text.h"

static_assert(ATTRIBUTE_READONLY == FILE_ATTRIBUTE_READONLY && ATTRIBUTE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY &&
              ATTRIBUTE_NORMAL == FILE_ATTRIBUTE_NORMAL && ATTRIBUTE_REPARSE_POINT == FILE_ATTRIBUTE_REPARSE_POINT);

namespace {

// Windows 10's extended disposition (its class and flags are not declared for the Windows version this
// program targets): POSIX delete (1709 on), which takes the name away at once even while others hold the
// file, and deletion of a read-only entry without changing its attributes (1809 on). Windows 8.1 and
// Wine have neither.
constexpr auto DISPOSITION_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD DISPOSITION_DELETE = 0x1;
constexpr DWORD DISPOSITION_POSIX_SEMANTICS = 0x2;
constexpr DWORD DISPOSITION_IGNORE_READONLY_ATTRIBUTE = 0x10;

// A folder is held for listing and deleting, without delete sharing: nobody renames it meanwhile.
constexpr ACCESS_MASK FOLDER_ACCESS = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK DELETE_ACCESS = DELETE | FILE_WRITE_ATTRIBUTES;
constexpr ULONG FOLDER_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::optional<EntryFacts> facts_of(HANDLE h) {
    const auto facts = handle_facts(h);
    return facts ? std::optional(facts->entry) : std::nullopt;
}

bool is_real_folder(const EntryFacts& facts) {
    return (facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
}

// Opens a listed entry of the folder held by dir as itself: no link is followed. One the listing shows as
// a real folder is opened to be entered, without delete sharing; anything else only to be deleted, sharing
// everything as a plain delete does.
LONG open_entry(OwnedHandle& out, HANDLE dir, const Listed& e) {
    const bool folder = is_real_folder(e.facts);
    return nt_create(out, dir, e.name, DELETE_ACCESS | FILE_READ_ATTRIBUTES | (folder ? FOLDER_ACCESS : 0),
                     folder ? FOLDER_SHARE : FOLDER_SHARE | FILE_SHARE_DELETE, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
}

// Marks the entry held by h deleted, as itself. Where the system cannot delete it read-only, the attribute
// is cleared through h first when the rule allows, and put back if the deletion still fails.
bool delete_held(HANDLE h, const EntryFacts& facts) {
    for (DWORD posix : {DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS | DISPOSITION_IGNORE_READONLY_ATTRIBUTE,
                        DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS})  // before 1809: no "ignore read-only"
        if (SetFileInformationByHandle(h, DISPOSITION_INFO_EX, &posix, sizeof posix)) return true;
    FILE_DISPOSITION_INFO plain{TRUE};
    if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return true;
    if (!may_clear_read_only(facts) || !set_attributes(h, facts.attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
    if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return true;
    (void)set_attributes(h, facts.attributes);
    return false;
}

// A folder being emptied: its handle, what it listed and how far the removal got.
struct Frame {
    OwnedHandle owned;  // empty for the caller's own folder
    HANDLE dir = nullptr;
    EntryFacts facts;
    std::vector<Listed> entries;
    std::size_t next = 0;
    bool complete = true;  // everything taken so far is gone
    bool remove_self = true;
};

Frame frame_for(OwnedHandle owned, HANDLE dir, const EntryFacts& facts) {
    Frame f;
    f.owned = std::move(owned);
    f.dir = dir;
    f.facts = facts;
    if (auto entries = list_folder(dir))
        f.entries = std::move(*entries);
    else
        f.complete = false;  // what it holds is unknown: it stays
    return f;
}

// Takes the next entry of the top frame: deletes it as itself, enters it (a new frame) or leaves it.
void take_entry(std::vector<Frame>& stack) {
    Frame& f = stack.back();
    const Listed& e = f.entries[f.next++];
    OwnedHandle h;
    const LONG status = open_entry(h, f.dir, e);
    if (status == NT_STATUS_OBJECT_NAME_NOT_FOUND) return;  // gone meanwhile
    const auto opened = h ? facts_of(h.get()) : std::nullopt;
    if (!opened) {
        f.complete = false;
        return;
    }
    switch (entry_step(e.facts, *opened)) {
        case EntryStep::Enter: {
            const HANDLE dir = h.get();
            stack.push_back(frame_for(std::move(h), dir, *opened));  // f is not used after this
            return;
        }
        case EntryStep::DeleteAsItself:
            if (!delete_held(h.get(), *opened)) f.complete = false;
            return;
        case EntryStep::Leave: f.complete = false; return;
    }
}

// Works through the frames until the first is done; folders are entered on this stack rather than by
// recursion, so a tree of any depth is removed. True when everything the first frame was to take is gone.
bool run_frames(Frame first) {
    std::vector<Frame> stack;
    stack.push_back(std::move(first));
    for (;;) {
        Frame& f = stack.back();
        if (f.next < f.entries.size()) {
            take_entry(stack);
            continue;
        }
        const bool gone = f.complete && (!f.remove_self || delete_held(f.dir, f.facts));
        stack.pop_back();  // closes an entered folder's handle: marked deleted, it goes now
        if (stack.empty()) return gone;
        if (!gone) stack.back().complete = false;
    }
}

// Opens the path's last component as itself (no link followed), as a folder to be removed.
OwnedHandle open_path_as_itself(const std::wstring& path) {
    return own_file(CreateFileW(path.c_str(), FOLDER_ACCESS | DELETE_ACCESS | SYNCHRONIZE, FOLDER_SHARE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace

bool remove_held_tree(HANDLE folder) {
    const auto facts = facts_of(folder);
    return facts && run_frames(frame_for({}, folder, *facts));
}

bool empty_held_folder(HANDLE folder) {
    const auto facts = facts_of(folder);
    if (!facts) return false;
    Frame f = frame_for({}, folder, *facts);
    f.remove_self = false;
    return run_frames(std::move(f));
}

bool remove_entry(HANDLE folder, std::string_view name) {
    const auto entry = find_listed(folder, name);
    if (!entry) return list_folder(folder).has_value();  // none there, unless the folder cannot be read
    Frame f;
    f.dir = folder;
    f.entries.push_back(*entry);
    f.remove_self = false;
    return run_frames(std::move(f));
}

bool delete_file_in(HANDLE folder, std::string_view name) {
    const auto entry = find_listed(folder, name);
    if (!entry || (entry->facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    OwnedHandle h;
    open_entry(h, folder, *entry);
    const auto opened = h ? facts_of(h.get()) : std::nullopt;
    return opened && !(opened->attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           entry_step(entry->facts, *opened) == EntryStep::DeleteAsItself && delete_held(h.get(), *opened);
}

bool has_entry(HANDLE folder, std::string_view name) { return find_listed(folder, name).has_value(); }

bool remove_tree(std::string_view dir) {
    const std::wstring wide = widen(dir);
    OwnedHandle h = open_path_as_itself(wide);
    const auto opened = h ? facts_of(h.get()) : std::nullopt;
    const EntryFacts listed{GetFileAttributesW(wide.c_str())};  // after the open, as hold_folder asks
    if (opened && listed.attributes != INVALID_FILE_ATTRIBUTES && (listed.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        switch (entry_step(listed, *opened)) {
            case EntryStep::Enter: remove_held_tree(h.get()); break;
            case EntryStep::DeleteAsItself: delete_held(h.get(), *opened); break;
            case EntryStep::Leave: break;
        }
    }
    h.reset();
    return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES;
}
