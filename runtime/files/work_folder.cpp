// The run's private working folder: made admin-only, held for the run, removed at its end.
#include "runtime/files/work_folder.h"

#include <windows.h>
#include <sddl.h>

#include <mutex>

#include "runtime/base/handle.h"
#include "runtime/base/lock.h"
#include "runtime/environment/env.h"
#include "runtime/files/nt_file.h"
#include "runtime/files/payload_names.h"
#include "runtime/files/tree_removal.h"
#include "runtime/security/cng.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"

namespace {

struct WorkFolderState {
    Lock lock;
    std::string path;
    OwnedHandle handle;  // held for the whole run: no delete sharing, so no rename
};

WorkFolderState& state() {
    static WorkFolderState s;
    return s;
}

bool is_real_folder(const std::string& p) {
    const DWORD a = GetFileAttributesW(widen(p).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes the folder and opens it in one step, so that nothing can stand in for it between the two;
// an existing file, folder or link of that name is an error.
Expected<OwnedHandle> create_held_folder(const std::string& dir, PSECURITY_DESCRIPTOR sd) {
    std::wstring nt_path = widen(dir);
    if (nt_path.starts_with(L"\\\\?\\")) nt_path.erase(0, 4);
    nt_path = L"\\??\\" + nt_path;
    // Listing access, so that the share mode counts: others may read and write inside, never delete
    // or rename the folder itself. Delete access for its own removal at the end.
    OwnedHandle h;
    const LONG status = nt_create(
        h, nullptr, nt_path,
        FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, sd);
    if (status < 0) return Expected<OwnedHandle>::failure(nt_status_text(status));
    return h;
}

// A working folder of an earlier run: a real folder (not a link), which no live run holds (a live
// run's handle refuses our delete access), removed through the handle that was checked.
void remove_leftover(const std::string& dir) {
    if (auto held = hold_folder(dir)) remove_held_tree(held->handle.get());
}

void remove_leftovers(const std::string& base) {
    WIN32_FIND_DATAW fd;
    FindHandle find =
        own_find(FindFirstFileW(widen(join_path(base, std::string(WORK_FOLDER_PREFIX) + "*")).c_str(), &fd));
    if (!find) return;
    std::vector<std::string> found;
    do {
        // Working-folder names are plain ASCII, so the text names the folder exactly.
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_work_folder_name(narrow(fd.cFileName)))
            found.push_back(join_path(base, narrow(fd.cFileName)));
    } while (FindNextFileW(find.get(), &fd));
    find.reset();
    for (const auto& dir : found) remove_leftover(dir);
}

}  // namespace

std::vector<std::string> work_folder_bases() {
    std::vector<std::string> bases;
    // The machine's places only: the user's temporary folder is theirs to change.
    for (std::string base : {join_path(windows_folder(), "SystemTemp"), join_path(windows_folder(), "Temp")})
        if (is_work_folder_base(base)) bases.push_back(std::move(base));
    return bases;
}

Expected<std::string> work_folder() {
    WorkFolderState& s = state();
    std::lock_guard guard(s.lock);
    if (s.handle) return s.path;
    const auto bases = work_folder_bases();
    for (const auto& base : bases) remove_leftovers(base);

    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Expected<std::string>::failure(last_os_error_text());
    LocalMemory sd(raw);
    unsigned char random[16];
    if (auto r = random_bytes(random); !r) return Expected<std::string>::failure(r.error());
    const std::string name = work_folder_name(random);

    std::string error = os_error_text(ERROR_PATH_NOT_FOUND);
    for (const auto& base : bases) {
        if (!is_real_folder(base)) continue;
        const std::string dir = join_path(base, name);
        auto held = create_held_folder(dir, sd.get());
        if (!held) {
            error = held.error();
            continue;
        }
        s.path = dir;
        s.handle = std::move(*held);
        return s.path;
    }
    return Expected<std::string>::failure(error);
}

void end_work_folder() {
    WorkFolderState& s = state();
    std::lock_guard guard(s.lock);
    if (!s.handle) return;
    remove_held_tree(s.handle.get());
    s.handle.reset();  // marked deleted: the folder goes with its last handle
}
