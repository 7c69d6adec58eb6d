// The machine-wide lock that lets one setup run at a time, in either mode and in any session.
#include "runtime/processes/run_lock.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "runtime/base/steady_clock.h"
#include "runtime/environment/outside.h"
#include "runtime/files/nt_file.h"
#include "runtime/security/access_check.h"
#include "runtime/security/access_rules.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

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

constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string made_by_someone_else(const std::string& path, bool was) {
    return concat({"the folder ", path, " was made by someone else (its owner or access list ", was ? "was" : "is",
                   " not the setup's own)"});
}

// The lock folder under Program Files, made now or made before, opened as itself in one step and checked;
// one someone else made is taken back through the handle. (Whether Program Files lets others in does not
// matter: what someone else made there is never used as they made it.) Error: why it cannot be used.
Folder open_lock_folder(const std::string& path, std::optional<std::string>& taken_back) {
    void* raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(RUN_LOCK_FOLDER_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Folder::failure(concat({"its access list cannot be made: ", last_os_error_text()}));
    const LocalMemory sd(raw);
    const std::wstring wide = widen(path);
    OwnedHandle folder;
    const LONG status = nt_create(folder, nullptr, L"\\??\\" + wide,
                                  FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF,
                                  FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, sd.get());
    if (status < 0) return Folder::failure(concat({"the folder ", path, " cannot be used: ", nt_status_text(status)}));
    FILE_BASIC_INFO basic{};
    // Under Wine a handle follows a link; only the path shows it.
    const DWORD listed = GetFileAttributesW(wide.c_str());
    OwnFolderFound found;
    found.link = !GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &basic, sizeof basic) ||
                 listed == INVALID_FILE_ATTRIBUTES || ((basic.FileAttributes | listed) & FILE_ATTRIBUTE_REPARSE_POINT);
    if (auto facts = access_facts(folder.get())) found.access = std::move(*facts);
    std::string not_set;
    for (;;) {
        switch (own_folder_step(found)) {
            case OwnFolderStep::Use: return folder;
            case OwnFolderStep::Stop:
                if (found.link) return Folder::failure(concat({"the folder ", path, " is a link"}));
                return Folder::failure(concat({made_by_someone_else(path, false), " and could not be taken back",
                                               not_set.empty() ? "" : ": ", not_set}));
            case OwnFolderStep::TakeBack: break;
        }
        // The folder itself only: SetSecurityInfo would also carry the entries down through all it holds, a
        // tree someone else made.
        if (!SetKernelObjectSecurity(
                folder.get(),
                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, sd.get()))
            not_set = last_os_error_text();
        taken_back = made_by_someone_else(path, true);
        // Seen again through a new open of the same folder, relative to the held handle: what the file system
        // now keeps, not what this handle was given.
        OwnedHandle again;
        found = {false, std::nullopt, true};
        if (nt_create(again, folder.get(), L"", READ_CONTROL | FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN,
                      FILE_DIRECTORY_FILE) >= 0)
            if (auto facts = access_facts(again.get())) found.access = std::move(*facts);
    }
}

// The lock file is written; what someone else left in the folder before it was taken back must not lead
// that write elsewhere: only a plain file with no other name is used.
bool plain_file(HANDLE file, const std::string& path) {
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    // Under Wine a handle follows a link; only the path shows it.
    const DWORD listed = GetFileAttributesW(widen(path).c_str());
    return GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
           GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) && standard.NumberOfLinks == 1 &&
           listed != INVALID_FILE_ATTRIBUTES && !((basic.FileAttributes | listed) & FILE_ATTRIBUTE_REPARSE_POINT);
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
    using clock = SteadyClock;
    const auto start = clock::now();
    const auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start); };
    RunLockTake take;
    const auto base = machine_folder(MachineFolder::ProgramFiles);
    if (!base) {
        take.refused = "the system names no Program Files folder";
        return take;
    }
    take.folder = join_path(*base, RUN_LOCK_FOLDER_NAME);
    auto folder = open_lock_folder(take.folder, take.taken_back);
    if (!folder) {
        take.taken_back.reset();
        take.refused = folder.error();
        return take;
    }
    const std::string file_path = join_path(take.folder, narrow(RUN_LOCK_FILE_NAME));
    for (bool first = true;; first = false) {
        OwnedHandle file;
        // No sharing at all: a second opener fails at once, whatever it asks for.
        const LONG status = nt_create(file, folder->get(), RUN_LOCK_FILE_NAME, FILE_READ_DATA | FILE_WRITE_DATA, 0,
                                      FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        if (status >= 0) {
            if (!plain_file(file.get(), file_path)) {
                take.refused = concat({"the lock file ", file_path,
                                       " is not a plain file of its own (a link, or another name of a file)"});
                return take;
            }
            take.held = true;
            take.abandoned = mark_running(file.get());
            if (!first) take.waited = elapsed();
            held_lock() = {std::move(*folder), std::move(file)};
            return take;
        }
        if (status != NT_STATUS_SHARING_VIOLATION) {
            take.refused = concat({"the lock file ", file_path, " cannot be opened: ", nt_status_text(status)});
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
