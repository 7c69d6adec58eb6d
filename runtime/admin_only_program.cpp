#include "runtime/admin_only_program.h"

#include <windows.h>

#include "runtime/access_check.h"
#include "runtime/access_rules.h"
#include "runtime/os_error.h"
#include "runtime/path_rules.h"
#include "runtime/text.h"
#include "runtime/win_text.h"

namespace {

using Held = Expected<HeldProgram>;
using Rule = bool (*)(const AccessFacts&);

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

// Opens the path as itself, never what a link there points to, for its access list. Under Wine a handle
// follows a link, so the path's own attributes are asked too: a link is refused either way.
Expected<OwnedHandle> open_as_itself(const std::string& path, DWORD access, DWORD share, bool folder) {
    const std::wstring wide = widen(path);
    OwnedHandle h =
        own_file(CreateFileW(wide.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return Expected<OwnedHandle>::failure(concat({"cannot be opened: ", last_os_error_text()}));
    FILE_BASIC_INFO basic{};
    const DWORD listed = GetFileAttributesW(wide.c_str());
    if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
        listed == INVALID_FILE_ATTRIBUTES || ((basic.FileAttributes | listed) & FILE_ATTRIBUTE_REPARSE_POINT))
        return Expected<OwnedHandle>::failure("is a link");
    if (((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder)
        return Expected<OwnedHandle>::failure(folder ? "is not a folder" : "is a folder");
    return h;
}

// Why what `opened` holds is not trusted ("" when it is): it could not be opened as itself or read, or
// `others_may` holds.
std::string refusal(const Expected<OwnedHandle>& opened, Rule others_may, std::string_view what,
                    std::string_view refused) {
    if (!opened) return concat({what, " ", opened.error()});
    const auto facts = access_facts(opened->get());
    if (!facts) return concat({what, " cannot be checked: ", facts.error()});
    return others_may(*facts) ? std::string(refused) : std::string();
}

}  // namespace

Expected<HeldProgram> hold_admin_only_program(const std::string& path) {
    if (!is_absolute_path(path) || last_path_component(path).empty()) return Held::failure("it is not a full path");
    const std::string folder = folder_of(path);
    // Without delete sharing: nobody renames it, or anything above it, while it is held.
    auto dir = open_as_itself(folder, FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, true);
    std::string why = refusal(dir, others_may_change, "its folder", "other users can change its folder");
    // Renamed away and replaced by a folder of someone else's: whoever may take entries out of the parent.
    if (const std::string parent = folder_of(folder); why.empty() && parent != folder)
        why = refusal(open_as_itself(parent, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true),
                      others_may_remove_children, "the folder above", "other users can move its folder away");
    if (!why.empty()) return Held::failure(std::move(why));
    // Without write or delete sharing: nobody changes or replaces it while it is held.
    auto file = open_as_itself(path, FILE_READ_DATA | FILE_EXECUTE, FILE_SHARE_READ, false);
    why = refusal(file, others_may_change, "it", "other users can change it");
    if (!why.empty()) return Held::failure(std::move(why));
    return HeldProgram{path, std::move(*dir), std::move(*file)};
}
