#include "stages/app/legacy_cleanup.h"

#include <windows.h>

#include <array>
#include <optional>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/held_folder.h"
#include "runtime/files/tree_removal.h"
#include "runtime/log/setup_log.h"
#include "runtime/registry/registry.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "stages/app/image_processes.h"
#include "stages/app/legacy_rules.h"
#include "stages/app/record_rules.h"
#include "stages/app/uninstall_entries.h"

namespace {

// Where the old shortcuts are, as the system names the folders: the Start menu of all users and of this
// user, the desktop of all users and of this user.
std::array<std::optional<std::string>, 4> shortcut_places() {
    return {machine_folder(MachineFolder::CommonPrograms), user_folder(UserFolder::Programs),
            machine_folder(MachineFolder::PublicDesktop), user_folder(UserFolder::Desktop)};
}

// A folder the clean-up may look at, and where the text that names it came from.
struct Candidate {
    std::string folder;
    bool from_user_hive = false;
};

constexpr const char* kOldExe = "QuarnGame.exe";

// A folder as the file system knows it, whatever path names it.
struct FolderIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identity_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FolderIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::optional<FolderIdentity> folder_identity(const std::string& folder) {
    const OwnedHandle h = own_file(CreateFileW(widen(folder).c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h ? identity_of(h.get()) : std::nullopt;
}

// Calls a Win32 path function that reports the size it needs; the input when it fails.
template <class Fn>
std::wstring grown_path(const std::wstring& in, Fn fn) {
    std::wstring out(MAX_PATH, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = fn(in.c_str(), out.data(), static_cast<DWORD>(out.size()));
        if (n == 0) return in;
        if (n < out.size()) return out.substr(0, n);
        out.resize(n);
    }
    return in;
}

// One spelling per folder: ".." and "." resolved, trailing dots and spaces dropped, short names made
// long where the folder exists, and no "\\?\" prefix.
std::string normalised(const std::string& folder) {
    std::wstring p = grown_path(widen(folder), [](const wchar_t* in, wchar_t* out, DWORD size) {
        return GetFullPathNameW(in, size, out, nullptr);
    });
    p = grown_path(p, [](const wchar_t* in, wchar_t* out, DWORD size) { return GetLongPathNameW(in, out, size); });
    return strip_verbatim_prefix(narrow(p));
}

// A folder an entry in the user's own hive names, held only when it lies below the user's profile: the
// profile is held and each folder on the way is entered as itself, so a link on the way (the user's to
// make) stops it as a link at the end does. The entry's text is the user's; nothing else of it is used.
Expected<HeldFolder> hold_below_profile(const std::string& folder) {
    const auto profile = user_folder(UserFolder::Profile);
    if (!profile) return Expected<HeldFolder>::failure("the system names no profile");
    const auto steps = is_absolute_path(folder) ? steps_below(normalised(folder), normalised(*profile)) : std::nullopt;
    if (!steps) return Expected<HeldFolder>::failure(folder + " is not in the user's profile");
    auto held = hold_folder(*profile, FolderUse::Look);
    for (std::size_t i = 0; held && i < steps->size(); ++i) {
        const std::string& name = (*steps)[i];
        const bool last = i + 1 == steps->size();
        // A folder others hold open cannot be deleted, but its old executable can still go.
        auto next = enter_folder(*held, name, last ? FolderUse::Change : FolderUse::Look);
        if (!next && last) next = enter_folder(*held, name, FolderUse::Look);
        held = std::move(next);
    }
    return held;
}

// Whether the candidate, held as `held`, is the install folder or holds it. Where the install folder
// exists the file system decides: the held folder is compared by identity with the install folder and
// each folder above it, so a short name, a substituted drive or a link to the same place is recognised.
// The comparison of the normalised paths always counts as well; either saying so keeps the folder.
bool holds_install(const std::string& candidate, HANDLE held, const std::string& install_folder) {
    const std::string outer = normalised(candidate);
    const std::string inner = normalised(install_folder);
    if (folder_contains(outer, inner)) return true;
    const auto outer_id = identity_of(held);
    if (!outer_id || !folder_identity(install_folder)) return false;
    for (const std::string& f : folder_and_ancestors(inner))
        if (folder_identity(f) == outer_id) return true;
    return false;
}
}  // namespace

void clean_legacy_install(const std::string& install_folder) {
    // An old copy still running would keep its files open: every one is ended first.
    end_image_processes(kOldExe);

    std::vector<Candidate> candidates;
    for (const UninstallKey& e : OLD_UNINSTALL_ENTRIES) {
        auto key = open_entry(e, KEY_READ);
        if (!key) continue;
        auto location = read_string(*key, "InstallLocation");
        const std::string folder = strip_location(location ? *location : std::string());
        if (!folder.empty()) candidates.push_back({folder, e.hive == EntryHive::User});
        delete_entry(e);
    }
    if (auto program_files = machine_folder(MachineFolder::ProgramFiles))
        candidates.push_back({join_path(*program_files, "QuarnGame")});

    for (const Candidate& listed : candidates) {
        const std::string candidate = candidate_folder(listed.folder);
        // Every decision is made of the folder held here, and the removal goes through the same handle:
        // whoever can write the entry can also replace the folder meanwhile. A folder others hold open
        // cannot be deleted, but its old executable can still go.
        auto held = listed.from_user_hive ? hold_below_profile(candidate) : hold_folder(candidate, FolderUse::Change);
        if (!held && !listed.from_user_hive) held = hold_folder(candidate, FolderUse::Look);
        if (!held) continue;  // no real folder there (none, a file or a link), or not the user's to name
        // A relative candidate stays as written: made absolute it would name a folder under the current one.
        const std::string spelled = is_absolute_path(candidate) ? normalised(candidate) : candidate;
        const HANDLE h = held->handle.get();
        switch (candidate_action(spelled, holds_install(candidate, h, install_folder), has_entry(h, kOldExe))) {
            case CandidateAction::DeleteOldExe: delete_file_in(h, kOldExe); break;
            case CandidateAction::RemoveFolder: remove_held_tree(h); break;
            case CandidateAction::Leave: break;
        }
    }

    for (const auto& base : shortcut_places()) {
        if (!base) continue;
        // A user's own folders: the shortcut goes as itself, from its folder held as itself.
        if (auto folder = hold_folder(*base, FolderUse::Look)) delete_file_in(folder->handle.get(), "QuarnGame.lnk");
    }

    log_line("legacy QuarnGame install cleaned up");
}
