#include "stages/app/copy_places.h"

#include <windows.h>
#include <sddl.h>

#include "runtime/base/handle.h"
#include "runtime/files/payload_names.h"
#include "runtime/files/tree_removal.h"
#include "runtime/files/work_folder.h"
#include "runtime/security/cng.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "stages/app/run_record.h"

namespace {

bool is_safe_place(const HeldFolder& place) {
    const auto access = folder_access(place);
    return access && keeps_children_safe(keeps_access_lists(place), *access);
}

std::vector<HeldFolder> held_places(const std::vector<std::string>& bases) {
    std::vector<HeldFolder> places;
    for (const auto& base : bases) {
        auto held = hold_folder(base, FolderUse::Look);
        if (held && is_safe_place(*held)) places.push_back(std::move(*held));
    }
    return places;
}

}  // namespace

std::string nearest_existing_folder(std::string path) {
    while (!path.empty() && GetFileAttributesW(widen(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const auto last = last_path_component(path);
        if (last.empty()) break;
        path.resize(path.size() - last.size());
        while (path.size() > 3 && is_path_separator(path.back())) path.pop_back();
    }
    return path;
}

std::string volume_root_of(const std::string& path) {
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(widen(nearest_existing_folder(path)).c_str(), root, MAX_PATH + 1)) return {};
    return narrow(root);
}

std::vector<HeldFolder> copy_places(const std::string& install_folder) {
    const std::string volume = to_lower_full(volume_root_of(install_folder));
    std::vector<std::string> same, other;
    for (const auto& base : work_folder_bases())
        (!volume.empty() && to_lower_full(volume_root_of(base)) == volume ? same : other).push_back(base);
    if (!volume.empty()) same.push_back(volume_root_of(install_folder));
    same.insert(same.end(), other.begin(), other.end());
    return held_places(same);
}

Expected<std::string> new_copy_name() {
    unsigned char random[16];
    if (auto r = random_bytes(random); !r) return Expected<std::string>::failure(r.error());
    return std::string(COPY_PREFIX) + hex_text(random);
}

Expected<HeldFolder> make_copy_folder(const HeldFolder& place, const std::string& name) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Expected<HeldFolder>::failure(last_os_error_text());
    const LocalMemory sd(raw);
    return make_folder_in(place, name, FolderUse::Change, sd.get());
}

Expected<HeldFolder> hold_own_copy_folder(const std::string& path) {
    if (!is_copy_folder_name(last_path_component(path)))
        return Expected<HeldFolder>::failure(path + " is not named as a copy of the setup's");
    auto held = hold_folder(path, FolderUse::Change);
    if (!held) return held;
    const auto access = folder_access(*held);
    if (!access || !is_setup_own_access(*access))
        return Expected<HeldFolder>::failure(path + " does not carry the access the setup gives a copy");
    return held;
}

void remove_unnamed_copies(const std::optional<std::string>& kept_copy_name) {
    // A copy is only ever put where a working folder goes or at a volume's root.
    std::vector<std::string> bases = work_folder_bases();
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        if ((drives & (1u << i)) && GetDriveTypeW(root) == DRIVE_FIXED) bases.push_back(narrow(root));
    }
    for (const HeldFolder& place : held_places(bases)) {
        const auto entries = list_folder(place.handle.get());
        if (!entries) continue;
        for (const Listed& e : *entries) {
            const std::string name = narrow(e.name);
            if (!is_copy_folder_name(name) || name == kept_copy_name) continue;
            auto held = enter_folder(place, e, FolderUse::Change);
            if (!held) continue;
            const auto access = folder_access(*held);
            // Only what the setup made, as itself: never one someone else made with the name.
            if (access && is_setup_own_access(*access)) remove_held_tree(held->handle.get());
        }
    }
}
