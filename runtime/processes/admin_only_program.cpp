// A program the elevated setup may start itself, or a library or folder it may load from.
#include "runtime/processes/admin_only_program.h"

#include <windows.h>

#include "runtime/processes/admin_only_rules.h"
#include "runtime/security/access_check.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"

namespace {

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

Expected<AccessFacts> facts_of(HANDLE handle, std::string_view what) {
    auto facts = access_facts(handle);
    if (!facts) return Expected<AccessFacts>::failure(concat({what, " cannot be checked: ", facts.error()}));
    return facts;
}

struct HeldPlace {
    HeldFolder folder;
    PlaceAccess access;
};

// Holds the folder as itself, without delete sharing (nobody renames it, or anything above it, while it
// is held), and reads its access and that of the folder above. `what` names the folder in errors.
Expected<HeldPlace> hold_place(const std::string& folder, std::string_view what) {
    using Result = Expected<HeldPlace>;
    auto dir = hold_folder(folder, FolderUse::Look);
    if (!dir) return Result::failure(dir.error());
    auto facts = facts_of(dir->handle.get(), what);
    if (!facts) return Result::failure(facts.error());
    HeldPlace place{std::move(*dir), PlaceAccess{std::move(*facts), std::nullopt, std::nullopt}};
    // Renamed away and replaced by a folder of someone else's: whoever may take entries out of the parent.
    if (const std::string parent = folder_of(folder); parent != folder) {
        const auto above = hold_folder(parent, FolderUse::Look);
        if (!above) return Result::failure(above.error());
        auto above_facts = facts_of(above->handle.get(), "the folder above");
        if (!above_facts) return Result::failure(above_facts.error());
        place.access.folder_above = std::move(*above_facts);
    }
    return place;
}

}  // namespace

Expected<HeldProgram> hold_admin_only_program(const std::string& path) {
    using Held = Expected<HeldProgram>;
    if (!is_absolute_path(path) || last_path_component(path).empty()) return Held::failure("it is not a full path");
    auto place = hold_place(folder_of(path), "its folder");
    if (!place) return Held::failure(place.error());
    // Opened as itself through its held folder, without write or delete sharing: nobody changes or
    // replaces it while it is held.
    auto file = open_file_in(place->folder, last_path_component(path), FILE_READ_DATA | FILE_EXECUTE | READ_CONTROL,
                             FILE_SHARE_READ);
    if (!file) return Held::failure(file.error());
    auto facts = facts_of(file->get(), "it");
    if (!facts) return Held::failure(facts.error());
    place->access.file = std::move(*facts);
    if (std::string why = admin_only_refusal(place->access); !why.empty()) return Held::failure(std::move(why));
    return HeldProgram{path, std::move(place->folder.handle), std::move(*file)};
}

Expected<HeldFolder> hold_admin_only_folder(const std::string& path) {
    using Held = Expected<HeldFolder>;
    if (!is_absolute_path(path)) return Held::failure("it is not a full path");
    auto place = hold_place(path, "it");
    if (!place) return Held::failure(place.error());
    if (std::string why = admin_only_refusal(place->access); !why.empty()) return Held::failure(std::move(why));
    return std::move(place->folder);
}
