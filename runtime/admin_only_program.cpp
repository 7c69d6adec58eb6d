#include "runtime/admin_only_program.h"

#include <windows.h>

#include "runtime/access_check.h"
#include "runtime/access_rules.h"
#include "runtime/nt_file.h"
#include "runtime/os_error.h"
#include "runtime/path_rules.h"
#include "runtime/tree_removal.h"
#include "runtime/win_text.h"

namespace {

using Held = Expected<HeldProgram>;

// The folder part of a path: everything before its last component, without the separator (a root keeps
// its own).
std::string folder_of(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && is_path_separator(path[end - 1])) --end;
    while (end > 0 && !is_path_separator(path[end - 1])) --end;
    const std::size_t root = path_root_length(path);
    while (end > root && is_path_separator(path[end - 1])) --end;
    return std::string(path.substr(0, std::max(end, root)));
}

Expected<AccessFacts> facts_of_path(const std::string& path) {
    const OwnedHandle h =
        own_file(CreateFileW(widen(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return Expected<AccessFacts>::failure(last_os_error_text());
    return access_facts(h.get());
}

bool is_link(HANDLE h, const std::string& path) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return true;
    // Under Wine a handle follows a link; only the path shows it.
    const DWORD listed = GetFileAttributesW(widen(path).c_str());
    return ((basic.FileAttributes | listed) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || listed == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

Expected<HeldProgram> hold_admin_only_program(const std::string& path) {
    const std::string_view name = last_path_component(path);
    if (!is_absolute_path(path) || name.empty()) return Held::failure("it is not a full path");
    HeldProgram held;
    held.path = path;
    const std::string folder = folder_of(path);
    auto dir = hold_folder(folder, false);
    if (!dir) return Held::failure("its folder cannot be held: " + dir.error());
    held.folder = std::move(*dir);

    // What is held is what is judged: its access list is read through a second handle on the same folder.
    OwnedHandle readable;
    const LONG reopened = nt_create(readable, held.folder.get(), L"", READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (reopened < 0) return Held::failure("its folder's access list cannot be read: " + nt_status_text(reopened));
    const auto folder_facts = access_facts(readable.get());
    if (!folder_facts) return Held::failure("its folder's access list cannot be read: " + folder_facts.error());
    if (others_may_change(*folder_facts)) return Held::failure("other users can change its folder");

    // Renamed away and replaced by a folder of someone else's: whoever may take entries out of the parent.
    if (const std::string parent = folder_of(folder); parent != folder) {
        const auto parent_facts = facts_of_path(parent);
        if (!parent_facts)
            return Held::failure("the access list of the folder above cannot be read: " + parent_facts.error());
        if (others_may_remove_children(*parent_facts)) return Held::failure("other users can move its folder away");
    }

    const LONG opened = nt_create(held.file, held.folder.get(), widen(name),
                                  FILE_READ_DATA | FILE_EXECUTE | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ,
                                  FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (opened < 0) return Held::failure("it cannot be held: " + nt_status_text(opened));
    if (is_link(held.file.get(), path)) return Held::failure("it is a link");
    const auto file_facts = access_facts(held.file.get());
    if (!file_facts) return Held::failure("its access list cannot be read: " + file_facts.error());
    if (others_may_change(*file_facts)) return Held::failure("other users can change it");
    return held;
}
