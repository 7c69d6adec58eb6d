#include "wizard/webview2/profile_folder.h"

#include <windows.h>
#include <sddl.h>

#include <mutex>

#include "runtime/base/handle.h"
#include "runtime/base/lock.h"
#include "runtime/files/nt_file.h"
#include "runtime/files/tree_removal.h"
#include "runtime/files/work_folder.h"
#include "runtime/security/access_check.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "wizard/webview.h"

namespace {

struct ProfileState {
    Lock lock;
    std::string path;
    OwnedHandle handle;  // held for the run: no delete sharing, so no rename; delete access for its end
};

ProfileState& state() {
    static ProfileState s;
    return s;
}

}  // namespace

Expected<std::string> webview_profile_folder() {
    using Result = Expected<std::string>;
    ProfileState& s = state();
    std::lock_guard guard(s.lock);
    if (s.handle) return s.path;
    const auto work = work_folder();
    if (!work) return Result::failure("the run's private folder cannot be made: " + work.error());
    const std::string path = join_path(*work, WEBVIEW_PROFILE_FOLDER_NAME);

    void* raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Result::failure(last_os_error_text());
    const LocalMemory sd(raw);
    std::wstring nt_path = widen(path);
    if (nt_path.starts_with(L"\\\\?\\")) nt_path.erase(0, 4);
    // Made and opened in one step with its own access list: an entry of that name already there (which
    // only this run could have made) is an error, never taken.
    OwnedHandle h;
    const LONG status =
        nt_create(h, nullptr, L"\\??\\" + nt_path,
                  FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL |
                      DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                  sd.get());
    if (status < 0) return Result::failure(path + " cannot be made: " + nt_status_text(status));
    // A volume that keeps no access lists would leave it open to everyone.
    const auto facts = access_facts(h.get());
    if (!facts || !is_setup_own_access(*facts)) {
        remove_held_tree(h.get());
        return Result::failure(path + " did not take the setup's own access list" +
                               (facts ? std::string() : ": " + facts.error()));
    }
    s.path = path;
    s.handle = std::move(h);
    return s.path;
}

void end_webview_profile() {
    ProfileState& s = state();
    std::lock_guard guard(s.lock);
    if (!s.handle) return;
    // What the browser still holds open stays, and goes with the working folder of a later run.
    remove_held_tree(s.handle.get());
    s.handle.reset();  // marked deleted: the folder goes with its last handle
    s.path.clear();
}
