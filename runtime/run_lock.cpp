#include "runtime/run_lock.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "runtime/access_check.h"
#include "runtime/access_rules.h"
#include "runtime/env.h"
#include "runtime/expected.h"
#include "runtime/handle.h"
#include "runtime/nt_file.h"
#include "runtime/os_error.h"
#include "runtime/outside.h"
#include "runtime/path_rules.h"
#include "runtime/text.h"
#include "runtime/win_text.h"

namespace {

constexpr std::chrono::milliseconds SLICE{250};
constexpr LONG NT_STATUS_SHARING_VIOLATION = static_cast<LONG>(0xC0000043);
// In the file while a run holds it; an orderly end empties it, so the next run can tell a crash.
constexpr char RUNNING_MARK[] = "running";

struct HeldLock {
    OwnedHandle folder;  // without delete sharing: nobody renames or replaces the folder meanwhile
    OwnedHandle file;
};

HeldLock& held_lock() {
    static HeldLock* h = new HeldLock;  // never destroyed: it is the process's until it ends
    return *h;
}

using Folder = Expected<OwnedHandle>;

// The lock folder under Program Files, made now or made before, opened as itself in one step and checked.
// (Whether Program Files lets others in does not matter: a folder someone else made there fails the check.)
// Error: why it is not trusted.
Folder open_lock_folder() {
    const auto base = machine_folder(MachineFolder::ProgramFiles);
    if (!base) return Folder::failure("the system names no Program Files folder");
    const std::string path = join_path(*base, RUN_LOCK_FOLDER_NAME);
    void* raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(RUN_LOCK_FOLDER_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Folder::failure(concat({"its access list cannot be made: ", last_os_error_text()}));
    const LocalMemory sd(raw);
    const std::wstring wide = widen(path);
    OwnedHandle folder;
    const LONG status = nt_create(
        folder, nullptr, L"\\??\\" + wide, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, sd.get());
    if (status < 0) return Folder::failure(concat({"the folder ", path, " cannot be used: ", nt_status_text(status)}));
    FILE_BASIC_INFO basic{};
    // Under Wine a handle follows a link; only the path shows it.
    const DWORD listed = GetFileAttributesW(wide.c_str());
    if (!GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &basic, sizeof basic) ||
        listed == INVALID_FILE_ATTRIBUTES || ((basic.FileAttributes | listed) & FILE_ATTRIBUTE_REPARSE_POINT))
        return Folder::failure(concat({"the folder ", path, " is a link"}));
    const auto facts = access_facts(folder.get());
    if (!facts || !is_setup_own_access(*facts))
        return Folder::failure(concat(
            {"the folder ", path, " was made by someone else (its owner or access list is not the setup's own)"}));
    return folder;
}

// Marks the file held by a live run, and tells whether the run before left it marked.
bool mark_running(HANDLE file) {
    char before[sizeof RUNNING_MARK] = {};
    DWORD n = 0;
    const bool abandoned = ReadFile(file, before, sizeof before - 1, &n, nullptr) && n == sizeof RUNNING_MARK - 1 &&
                           std::string_view(before, n) == RUNNING_MARK;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    WriteFile(file, RUNNING_MARK, sizeof RUNNING_MARK - 1, &n, nullptr);
    return abandoned;
}

DWORD millis(std::chrono::milliseconds d) { return static_cast<DWORD>(std::max<long long>(d.count(), 0)); }

}  // namespace

RunLockTake take_run_lock(std::chrono::milliseconds wait, const std::function<bool()>& keep_waiting) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start); };
    RunLockTake take;
    auto folder = open_lock_folder();
    if (!folder) {
        take.untrusted = folder.error();
        return take;
    }
    for (bool first = true;; first = false) {
        OwnedHandle file;
        // No sharing at all: a second opener fails at once, whatever it asks for.
        const LONG status = nt_create(file, folder->get(), RUN_LOCK_FILE_NAME, FILE_READ_DATA | FILE_WRITE_DATA, 0,
                                      FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        if (status >= 0) {
            take.held = true;
            take.abandoned = mark_running(file.get());
            if (!first) take.waited = elapsed();
            held_lock() = {std::move(*folder), std::move(file)};
            return take;
        }
        if (status != NT_STATUS_SHARING_VIOLATION) {
            take.untrusted = concat({"the lock file cannot be opened: ", nt_status_text(status)});
            return take;
        }
        // The first try does not wait: a wizard started twice finds the first one's window at once.
        if (elapsed() >= wait || (keep_waiting && !keep_waiting())) return take;
        Sleep(millis(std::min(SLICE, wait - elapsed())));
    }
}

void release_run_lock() {
    HeldLock& h = held_lock();
    if (h.file) {
        // An empty file: this run ended in order.
        SetFilePointer(h.file.get(), 0, nullptr, FILE_BEGIN);
        SetEndOfFile(h.file.get());
    }
    h.file.reset();
    h.folder.reset();
}
