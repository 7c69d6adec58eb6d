#include "runtime/admin_only_program.h"

#include <windows.h>

#include "runtime/access_check.h"
#include "runtime/access_rules.h"
#include "runtime/held_folder.h"
#include "runtime/path_rules.h"
#include "runtime/text.h"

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

// Why what `handle` holds is not trusted ("" when it is): its access cannot be read, or `others_may` holds.
std::string refusal(HANDLE handle, Rule others_may, std::string_view what, std::string_view refused) {
    const auto facts = access_facts(handle);
    if (!facts) return concat({what, " cannot be checked: ", facts.error()});
    return others_may(*facts) ? std::string(refused) : std::string();
}

}  // namespace

Expected<HeldProgram> hold_admin_only_program(const std::string& path) {
    if (!is_absolute_path(path) || last_path_component(path).empty()) return Held::failure("it is not a full path");
    const std::string folder = folder_of(path);
    // Held as itself, without delete sharing: nobody renames it, or anything above it, while it is held.
    auto dir = hold_folder(folder, FolderUse::Look);
    if (!dir) return Held::failure(dir.error());
    std::string why = refusal(dir->handle.get(), others_may_change, "its folder", "other users can change its folder");
    // Renamed away and replaced by a folder of someone else's: whoever may take entries out of the parent.
    if (const std::string parent = folder_of(folder); why.empty() && parent != folder) {
        const auto above = hold_folder(parent, FolderUse::Look);
        if (!above) return Held::failure(above.error());
        why = refusal(above->handle.get(), others_may_remove_children, "the folder above",
                      "other users can move its folder away");
    }
    if (!why.empty()) return Held::failure(std::move(why));
    // Opened as itself through its held folder, without write or delete sharing: nobody changes or
    // replaces it while it is held.
    auto file = open_file_in(*dir, last_path_component(path), FILE_READ_DATA | FILE_EXECUTE | READ_CONTROL,
                             FILE_SHARE_READ);
    if (!file) return Held::failure(file.error());
    why = refusal(file->get(), others_may_change, "it", "other users can change it");
    if (!why.empty()) return Held::failure(std::move(why));
    return HeldProgram{path, std::move(dir->handle), std::move(*file)};
}
