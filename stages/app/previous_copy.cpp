#include "stages/app/previous_copy.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "runtime/cng.h"
#include "runtime/env.h"
#include "runtime/file_tree.h"
#include "runtime/handle.h"
#include "runtime/os_error.h"
#include "runtime/path_rules.h"
#include "runtime/payload_names.h"
#include "runtime/registry.h"
#include "runtime/setup_log.h"
#include "runtime/text.h"
#include "runtime/win_text.h"
#include "runtime/work_folder.h"
#include "stages/app/uninstall_entries.h"

namespace {

// Only administrators write here, so a copy it names is the setup's own.
constexpr const char* SETUP_KEY = "Software\\QUARN GAME Setup";
constexpr const char* COPY_VALUE = "PreviousCopy";
constexpr std::string_view COPY_PREFIX = "QuarnGame-previous-";
constexpr const char* RECORD_FILE = "record.txt";
constexpr const char* FILES_FOLDER = "files";

std::uint64_t as_number(LARGE_INTEGER v) { return static_cast<std::uint64_t>(v.QuadPart); }
std::uint64_t as_number(FILETIME t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

void free_local(PSECURITY_DESCRIPTOR p) { LocalFree(p); }
using OwnedDescriptor = UniqueHandle<PSECURITY_DESCRIPTOR, free_local, nullptr>;

// Attribute access only: allowed whatever sharing others chose, and a link is looked at as itself.
OwnedHandle open_for_attributes(const std::string& path) {
    return own_file(CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

void list_into(const std::string& root, const std::string& below, std::vector<TreeItem>& out) {
    WIN32_FIND_DATAW fd;
    const std::string dir = below.empty() ? root : join_path(root, below);
    FindHandle find = own_find(FindFirstFileW(widen(join_path(dir, "*")).c_str(), &fd));
    if (!find) return;
    std::vector<std::string> folders;
    do {
        const std::wstring_view wname(fd.cFileName);
        if (wname == L"." || wname == L"..") continue;
        const std::string rel = below.empty() ? narrow(wname) : join_path(below, narrow(wname));
        TreeItem item{rel, TreeItem::Kind::File, fd.dwFileAttributes, {}};
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            item.kind = TreeItem::Kind::Link;
        } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            item.kind = TreeItem::Kind::Folder;
            folders.push_back(rel);
        } else {
            item.stamp = file_stamp(join_path(root, rel))
                             .value_or(FileStamp{(static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                                                 0, as_number(fd.ftLastWriteTime)});
        }
        out.push_back(std::move(item));
    } while (FindNextFileW(find.get(), &fd));
    find.reset();
    for (const auto& f : folders) list_into(root, f, out);
}

// Parents come before their contents: each folder's contents follow the whole level it is on.
std::vector<TreeItem> list_tree(const std::string& root) {
    std::vector<TreeItem> out;
    list_into(root, "", out);
    return out;
}

Expected<std::vector<EntryValue>, LONG> read_entry(const RegKey& key) {
    std::vector<EntryValue> values;
    for (DWORD i = 0;; ++i) {
        std::wstring name(16384, L'\0');
        DWORD name_len = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        LONG rc = RegEnumValueW(key.get(), i, name.data(), &name_len, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS) return values;
        if (rc != ERROR_SUCCESS) return Expected<std::vector<EntryValue>, LONG>::failure(rc);
        std::string data(size, '\0');
        name_len = static_cast<DWORD>(name.size());
        rc = RegEnumValueW(key.get(), i, name.data(), &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &size);
        if (rc != ERROR_SUCCESS) return Expected<std::vector<EntryValue>, LONG>::failure(rc);
        data.resize(size);
        values.push_back({narrow(std::wstring_view(name.data(), name_len)), type, std::move(data)});
    }
}

LONG write_entry(const std::vector<EntryValue>& values) {
    HKEY raw = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(CURRENT_UNINSTALL_KEY).c_str(), 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    const RegKey key(raw);
    // Whatever the failed run added goes; what was there comes back with its own type and bytes.
    if (auto now = read_entry(key))
        for (const EntryValue& v : *now) RegDeleteValueW(key.get(), widen(v.name).c_str());
    for (const EntryValue& v : values) {
        rc = RegSetValueExW(key.get(), widen(v.name).c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                            static_cast<DWORD>(v.data.size()));
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

bool set_copy_pointer(const std::string& copy) {
    HKEY raw = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(SETUP_KEY).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const RegKey key(raw);
    const bool ok = set_string(key, COPY_VALUE, copy) == ERROR_SUCCESS;
    RegFlushKey(key.get());
    return ok;
}

std::optional<std::string> copy_pointer() {
    auto key = open_key(HKEY_LOCAL_MACHINE, SETUP_KEY, KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    auto v = read_string(*key, COPY_VALUE);
    if (!v || v->empty()) return std::nullopt;
    return std::move(*v);
}

void clear_copy_pointer() { delete_tree(HKEY_LOCAL_MACHINE, SETUP_KEY); }

Status<std::string> write_flushed(const std::string& path, std::string_view bytes) {
    OwnedHandle f = own_file(
        CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return Status<std::string>::failure(last_os_error_text());
    DWORD written = 0;
    if (!WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(f.get()))
        return Status<std::string>::failure(last_os_error_text());
    return {};
}

// Written beside and moved into place, so that a crash leaves the old record or the new one, never half.
Status<std::string> save_record(const PreviousCopy& copy) {
    const std::string target = join_path(copy.path, RECORD_FILE);
    const std::string next = target + ".new";
    if (auto w = write_flushed(next, encode_copy_record(copy.record)); !w) return w;
    if (!MoveFileExW(widen(next).c_str(), widen(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Status<std::string>::failure(last_os_error_text());
    return {};
}

std::optional<CopyRecord> load_record(const std::string& copy) {
    const auto text = read_whole_file(join_path(copy, RECORD_FILE));
    if (!text) return std::nullopt;
    return decode_copy_record(*text);
}

// The bytes, the modification time and the attributes of one file, flushed to the disk.
Status<std::string> copy_file(const std::string& from, const std::string& to) {
    using Result = Status<std::string>;
    OwnedHandle in =
        own_file(CreateFileW(widen(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return Result::failure(from + ": " + last_os_error_text());
    OwnedHandle out =
        own_file(CreateFileW(widen(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return Result::failure(to + ": " + last_os_error_text());
    std::vector<char> buf(1 << 20);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
            return Result::failure(from + ": " + last_os_error_text());
        if (got == 0) break;
        if (!WriteFile(out.get(), buf.data(), got, &put, nullptr) || put != got)
            return Result::failure(to + ": " + last_os_error_text());
    }
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(in.get(), FileBasicInfo, &basic, sizeof basic)) {
        FILETIME written{basic.LastWriteTime.LowPart, static_cast<DWORD>(basic.LastWriteTime.HighPart)};
        SetFileTime(out.get(), nullptr, nullptr, &written);
    }
    if (!FlushFileBuffers(out.get())) return Result::failure(to + ": " + last_os_error_text());
    out.reset();
    if (basic.FileAttributes) SetFileAttributesW(widen(to).c_str(), basic.FileAttributes);
    return {};
}

// A file moved back from the copy keeps the copy folder's permissions: it takes those of its new place.
void inherit_permissions(const std::string& path) {
    ACL empty{};
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return;
    std::wstring wide = widen(path);
    SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, &empty,
                          nullptr);
}

// Another program may hold a file in the tree for a moment (a virus scanner reading what was just written,
// a process of the installer on its way out), and then the tree cannot go yet: it is tried again a while.
constexpr int REMOVAL_TRIES = 50;
constexpr DWORD REMOVAL_PAUSE_MS = 100;

bool remove_tree_patiently(const std::string& dir) {
    for (int tries = 1;; ++tries) {
        if (remove_tree(dir)) return true;
        if (tries == REMOVAL_TRIES) return false;
        Sleep(REMOVAL_PAUSE_MS);
    }
}

void remove_item(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        remove_tree(path);
        return;
    }
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(widen(path).c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(widen(path).c_str());
    else
        DeleteFileW(widen(path).c_str());
}

// Where the copy's folder may go, best first: a place for working folders on the install folder's own
// volume, that volume's root, then any place for working folders.
std::vector<std::string> copy_bases(const std::string& install_folder) {
    const std::string volume = to_lower_full(volume_root_of(install_folder));
    std::vector<std::string> same, other;
    for (const auto& base : work_folder_bases()) {
        if (!is_folder(base)) continue;
        (!volume.empty() && to_lower_full(volume_root_of(base)) == volume ? same : other).push_back(base);
    }
    if (!volume.empty()) same.push_back(volume);
    same.insert(same.end(), other.begin(), other.end());
    return same;
}

Expected<std::string> make_copy_folder(const std::string& install_folder) {
    using Result = Expected<std::string>;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Result::failure(last_os_error_text());
    OwnedDescriptor sd(raw);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    unsigned char random[16];
    if (auto r = random_bytes(random); !r) return Result::failure(r.error());
    const std::string name = std::string(COPY_PREFIX) + hex_text(random);
    std::string error = os_error_text(ERROR_PATH_NOT_FOUND);
    for (const auto& base : copy_bases(install_folder)) {
        const std::string dir = join_path(base, name);
        // A new name: nothing anyone prepared can be there.
        if (CreateDirectoryW(widen(dir).c_str(), &sa) &&
            CreateDirectoryW(widen(join_path(dir, FILES_FOLDER)).c_str(), nullptr))
            return dir;
        error = last_os_error_text();
        RemoveDirectoryW(widen(dir).c_str());
    }
    return Result::failure(error);
}

void remove_copy(PreviousCopy& copy) {
    copy.record.state = CopyRecord::State::Discard;
    (void)save_record(copy);
    if (remove_tree_patiently(copy.path)) clear_copy_pointer();
}

// Error: the first thing that could not be put back; the rest is still tried.
Status<std::string> put_back(const PreviousCopy& copy) {
    std::string first_error;
    const auto note = [&](const std::string& what) {
        if (first_error.empty()) first_error = what;
    };
    const CopyRecord& r = copy.record;
    const LONG entry = r.entry_existed ? write_entry(r.entry) : delete_tree(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY);
    if (entry != ERROR_SUCCESS && entry != ERROR_FILE_NOT_FOUND) note("the uninstall entry: " + os_error_text(entry));

    if (!r.folder_existed) {
        if (path_exists(r.folder) && !remove_tree_patiently(r.folder))
            note(r.folder + ": " + os_error_text(ERROR_DIR_NOT_EMPTY));
        return first_error.empty() ? Status<std::string>{} : Status<std::string>::failure(first_error);
    }
    make_folders(r.folder);
    const RestorePlan plan = restore_plan(r.items, list_tree(r.folder));
    for (const auto& rel : plan.remove) {
        remove_item(join_path(r.folder, rel));
        if (path_exists(join_path(r.folder, rel))) note(join_path(r.folder, rel) + ": could not be removed");
    }
    for (const auto& rel : plan.make_folders)
        if (!CreateDirectoryW(widen(join_path(r.folder, rel)).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            note(join_path(r.folder, rel) + ": " + last_os_error_text());
    std::vector<std::string> changed = plan.put_back;
    for (const auto& rel : plan.compare)
        if (same_bytes(copied_file(copy, rel), join_path(r.folder, rel)) != true) changed.push_back(rel);
    for (const auto& rel : changed) {
        const std::string from = copied_file(copy, rel), to = join_path(r.folder, rel);
        // Gone from the copy: an earlier restore that was cut short has already moved it back.
        if (!path_exists(from)) continue;
        const DWORD a = GetFileAttributesW(widen(to).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(widen(to).c_str(), a & ~FILE_ATTRIBUTE_READONLY);
        // A rename on the same volume: no room needed, which a disk the installer filled no longer has.
        if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
            note(to + ": " + last_os_error_text());
            continue;
        }
        inherit_permissions(to);
    }
    for (const TreeItem& item : r.items)
        if (item.kind == TreeItem::Kind::Folder)
            SetFileAttributesW(widen(join_path(r.folder, item.path)).c_str(), item.attributes);
    return first_error.empty() ? Status<std::string>{} : Status<std::string>::failure(first_error);
}

}  // namespace

std::string nearest_existing_folder(std::string path) {
    while (!path.empty() && !is_folder(path)) {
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

std::optional<FileStamp> file_stamp(const std::string& path) {
    const OwnedHandle h = open_for_attributes(path);
    if (!h) return std::nullopt;
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(h.get(), FileStandardInfo, &standard, sizeof standard) || standard.Directory)
        return std::nullopt;
    return FileStamp{as_number(standard.EndOfFile), as_number(basic.ChangeTime), as_number(basic.LastWriteTime)};
}

std::string copied_file(const PreviousCopy& copy, const std::string& relative) {
    return join_path(join_path(copy.path, FILES_FOLDER), relative);
}

std::optional<bool> same_bytes(const std::string& a, const std::string& b) {
    const auto open = [](const std::string& p) {
        return own_file(CreateFileW(widen(p).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    };
    const OwnedHandle fa = open(a), fb = open(b);
    if (!fa || !fb) return std::nullopt;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        DWORD na = 0, nb = 0;
        if (!ReadFile(fa.get(), ba.data(), static_cast<DWORD>(ba.size()), &na, nullptr) ||
            !ReadFile(fb.get(), bb.data(), static_cast<DWORD>(bb.size()), &nb, nullptr))
            return std::nullopt;
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
        if (na == 0) return true;
    }
}

std::uint64_t copied_bytes(const CopyRecord& record) {
    std::uint64_t total = 0;
    for (const TreeItem& i : record.items)
        if (i.kind == TreeItem::Kind::File) total += i.stamp.size;
    return total;
}

Expected<PreviousCopy> start_previous_copy(const std::string& install_folder) {
    PreviousCopy copy;
    CopyRecord& r = copy.record;
    r.folder = install_folder;
    r.folder_existed = is_folder(install_folder);
    if (r.folder_existed) r.items = list_tree(install_folder);
    if (auto key = open_key(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY, KEY_QUERY_VALUE)) {
        auto values = read_entry(*key);
        if (!values) return Expected<PreviousCopy>::failure("the uninstall entry: " + os_error_text(values.error()));
        r.entry_existed = true;
        r.entry = std::move(*values);
    }
    auto dir = make_copy_folder(install_folder);
    if (!dir) return Expected<PreviousCopy>::failure(dir.error());
    copy.path = *dir;
    if (!set_copy_pointer(copy.path)) {
        remove_tree(copy.path);
        return Expected<PreviousCopy>::failure("the setup's key: " + last_os_error_text());
    }
    if (auto s = save_record(copy); !s) {
        remove_copy(copy);
        return Expected<PreviousCopy>::failure(s.error());
    }
    return copy;
}

Status<std::string> fill_previous_copy(PreviousCopy& copy) {
    const std::string files = join_path(copy.path, FILES_FOLDER);
    for (const TreeItem& item : copy.record.items) {
        const std::string to = join_path(files, item.path);
        if (item.kind == TreeItem::Kind::Folder) {
            if (!CreateDirectoryW(widen(to).c_str(), nullptr))
                return Status<std::string>::failure(to + ": " + last_os_error_text());
        } else if (item.kind == TreeItem::Kind::File) {
            if (auto c = copy_file(join_path(copy.record.folder, item.path), to); !c) return c;
        }
    }
    copy.record.state = CopyRecord::State::Whole;
    return save_record(copy);
}

Status<std::string> restore_previous(PreviousCopy& copy) {
    auto put = put_back(copy);
    if (put) remove_copy(copy);
    return put;
}

void discard_previous(PreviousCopy& copy) { remove_copy(copy); }

void recover_previous_installation() {
    const auto path = copy_pointer();
    if (!path) return;
    PreviousCopy copy{*path, {}};
    const auto record = load_record(*path);
    if (!record) {
        // Gone, or never more than a folder: the installer had not run.
        log_line("restore: an unfinished copy of the installation left by an earlier run (" + *path + ") was removed");
        if (remove_tree(*path)) clear_copy_pointer();
        return;
    }
    copy.record = *record;
    if (record->state != CopyRecord::State::Whole) {
        // Not whole yet: the installer had not run. To be discarded: the run had succeeded.
        log_line("restore: a copy of the installation left by an earlier run (" + *path +
                 ") is not needed and was removed");
        remove_copy(copy);
        return;
    }
    log_line("restore: a run that did not finish left a copy of the installation in " + record->folder + " (" + *path +
             "); putting it back");
    if (auto put = restore_previous(copy); !put)
        log_line("restore: FAILED: the previous installation could not be fully restored (" + put.error() +
                 "); its copy is kept in " + *path);
    else
        log_line("restore: the previous installation was restored");
}
