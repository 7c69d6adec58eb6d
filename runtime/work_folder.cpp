#include "runtime/work_folder.h"

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <mutex>

#include "runtime/cng.h"
#include "runtime/env.h"
#include "runtime/handle.h"
#include "runtime/os_error.h"
#include "runtime/path_rules.h"
#include "runtime/payload_names.h"
#include "runtime/win_text.h"

namespace {

struct WorkFolderState {
    std::mutex lock;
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

// NtCreateFile, the one call that makes a folder and opens it at once, and opens a name relative to
// a held folder handle without following any link on the way.
using NtCreateFileFn = decltype(&NtCreateFile);
NtCreateFileFn nt_create_file() {
    return reinterpret_cast<NtCreateFileFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
}

// Makes the folder and opens it in one step, so that nothing can stand in for it between the two;
// an existing file, folder or link of that name is an error.
Expected<OwnedHandle> create_held_folder(const std::string& dir, PSECURITY_DESCRIPTOR sd) {
    using ToDosErrorFn = ULONG(WINAPI*)(NTSTATUS);
    const auto create = nt_create_file();
    const auto to_dos = reinterpret_cast<ToDosErrorFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    if (!create || !to_dos) return Expected<OwnedHandle>::failure(os_error_text(ERROR_PROC_NOT_FOUND));

    std::wstring nt_path = widen(dir);
    if (nt_path.starts_with(L"\\\\?\\")) nt_path.erase(0, 4);
    nt_path = L"\\??\\" + nt_path;
    UNICODE_STRING name;
    name.Buffer = nt_path.data();
    name.Length = static_cast<USHORT>(nt_path.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &name;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    attributes.SecurityDescriptor = sd;
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    // Listing access, so that the share mode counts: others may read and write inside, never delete
    // or rename the folder itself.
    const NTSTATUS status =
        create(&h, FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE, &attributes, &io, nullptr,
               FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
               FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) return Expected<OwnedHandle>::failure(os_error_text(to_dos(status)));
    return OwnedHandle(h);
}

// Deletes the files directly in the folder held by `dir` (a working folder holds nothing else). The
// folder is listed through that handle and each file opened relative to it and as itself (a link is
// deleted as a link), so nothing put in the folder's place or inside it can lead the deletion elsewhere.
void delete_files_in(HANDLE dir) {
    const auto create = nt_create_file();
    if (!create) return;
    alignas(8) unsigned char buffer[16384];
    for (auto kind = FileIdBothDirectoryRestartInfo; GetFileInformationByHandleEx(dir, kind, buffer, sizeof buffer);
         kind = FileIdBothDirectoryInfo) {
        for (auto* e = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer);;
             e = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<unsigned char*>(e) + e->NextEntryOffset)) {
            if (!(e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                UNICODE_STRING name{static_cast<USHORT>(e->FileNameLength), static_cast<USHORT>(e->FileNameLength),
                                    e->FileName};
                OBJECT_ATTRIBUTES attributes{};
                attributes.Length = sizeof attributes;
                attributes.RootDirectory = dir;
                attributes.ObjectName = &name;
                attributes.Attributes = OBJ_CASE_INSENSITIVE;
                IO_STATUS_BLOCK io{};
                HANDLE h = nullptr;
                // Fails for a file its stage still holds: that one stays.
                if (create(&h, DELETE | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                           0) >= 0) {
                    OwnedHandle file(h);
                    FILE_BASIC_INFO plain{};
                    plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // a read-only file cannot be marked for deletion
                    SetFileInformationByHandle(h, FileBasicInfo, &plain, sizeof plain);
                    FILE_DISPOSITION_INFO gone{TRUE};
                    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
                }
            }
            if (e->NextEntryOffset == 0) break;
        }
    }
}

// A working folder of an earlier run: a real folder (not a link), which no live run holds (a live
// run's handle refuses our delete access), emptied and deleted through the handle that was checked.
void remove_leftover(const std::string& dir) {
    OwnedHandle h = own_file(CreateFileW(widen(dir).c_str(), DELETE | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    delete_files_in(h.get());
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone);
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
    return {join_path(windows_folder(), "SystemTemp"), join_path(windows_folder(), "Temp"), temp_folder()};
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
    delete_files_in(s.handle.get());
    s.handle.reset();
    RemoveDirectoryW(widen(s.path).c_str());
}
