// The one way the elevated setup changes files and folders: folders held open as themselves, and what is opened or
// made inside them.
#include "runtime/files/held_folder.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "runtime/files/nt_file.h"
#include "runtime/security/access_check.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"

static_assert(ATTRIBUTE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY &&
              ATTRIBUTE_REPARSE_POINT == FILE_ATTRIBUTE_REPARSE_POINT);

namespace {

// Others may read and write in a held folder; nobody may delete or rename it meanwhile.
constexpr ULONG FOLDER_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr LONG NT_STATUS_NO_SUCH_FILE = static_cast<LONG>(0xC000000F);
constexpr LONG NT_STATUS_NO_MORE_FILES = static_cast<LONG>(0x80000006);

ACCESS_MASK access_for(FolderUse use) {
    const ACCESS_MASK look = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
    return use == FolderUse::Look ? look : look | DELETE | FILE_WRITE_ATTRIBUTES;
}

std::uint64_t as_number(LARGE_INTEGER v) { return static_cast<std::uint64_t>(v.QuadPart); }

template <class T>
Expected<T> failed(std::string_view path, std::string_view why) {
    return Expected<T>::failure(std::string(path) + ": " + std::string(why));
}

template <class T>
Expected<T> refused(std::string_view path, std::string_view why) {
    return Expected<T>::failure(std::string(path) + " " + std::string(why));
}

std::string child_path(const HeldFolder& parent, std::wstring_view name) {
    return join_path(parent.path, narrow(name));
}

// A name that no file system entry can have matches nothing; one without wildcards matches itself only.
bool has_wildcard(std::wstring_view name) { return name.find_first_of(L"*?<>\"") != std::wstring_view::npos; }

Listed listed_from(const FILE_ID_BOTH_DIR_INFO& e) {
    return {std::wstring(e.FileName, e.FileNameLength / sizeof(wchar_t)),
            {e.FileAttributes, static_cast<std::uint64_t>(e.FileId.QuadPart)}};
}

}  // namespace

std::optional<HandleFacts> handle_facts(HANDLE h) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    HandleFacts facts;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
        !nt_file_index(h, facts.entry.id))
        return std::nullopt;
    facts.entry.attributes = basic.FileAttributes;
    facts.entry.links = standard.NumberOfLinks;
    facts.size = as_number(standard.EndOfFile);
    facts.change_time = as_number(basic.ChangeTime);
    facts.write_time = as_number(basic.LastWriteTime);
    return facts;
}

namespace {

// The folder at path opened as itself and held. Its volume's serial number is read only when asked for:
// Wine answers that question slowly, and the start of a run must not wait for it.
Expected<HeldFolder> hold_as_itself(std::string_view path, FolderUse use, bool identity) {
    using Result = Expected<HeldFolder>;
    const std::wstring wide = widen(path);
    OwnedHandle h =
        own_file(CreateFileW(wide.c_str(), access_for(use) | SYNCHRONIZE, FOLDER_SHARE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return failed<HeldFolder>(path, last_os_error_text());
    const auto opened = handle_facts(h.get());
    if (!opened) return failed<HeldFolder>(path, last_os_error_text());
    // Asked after the open: where a handle follows links (Wine), only the path's own attributes show one,
    // and what the handle holds cannot be renamed away meanwhile.
    const EntryFacts listed{GetFileAttributesW(wide.c_str())};
    if (listed.attributes == INVALID_FILE_ATTRIBUTES) return failed<HeldFolder>(path, last_os_error_text());
    if (const auto why = entry_refusal(listed, opened->entry, true); !why.empty())
        return refused<HeldFolder>(path, why);
    HeldFolder held{std::move(h), {0, opened->entry.id}, std::string(path)};
    if (identity && !read_identity(held)) return failed<HeldFolder>(path, last_os_error_text());
    return Result(std::move(held));
}

// Whether the system names what the handle holds as path (the final path, with every link on the way
// followed, written as Windows writes it): then no link lies on the way. A path written otherwise (a short
// name, another case that is not the same under the case rule, a drive that is a substitute) answers no.
bool named_as_held(std::string_view path, HANDLE h) {
    wchar_t buffer[MAX_PATH + 8];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= MAX_PATH + 8) return false;
    std::wstring_view final(buffer, n);
    if (final.starts_with(L"\\\\?\\")) final.remove_prefix(4);
    std::wstring wanted = widen(path);
    for (wchar_t& c : wanted)
        if (c == L'/') c = L'\\';
    while (wanted.size() > 3 && wanted.back() == L'\\') wanted.pop_back();
    return CompareStringOrdinal(final.data(), static_cast<int>(final.size()), wanted.data(),
                                static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool read_identity(HeldFolder& folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.handle.get(), &info)) return false;
    folder.id = {info.dwVolumeSerialNumber,
                 (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

Expected<HeldFolder> hold_folder(std::string_view path, FolderUse use) { return hold_as_itself(path, use, true); }

Expected<HeldFolder> hold_known_folder(std::string_view path, const FileIdentity& expected, FolderUse use) {
    auto held = hold_folder(path, use);
    if (held && held->id != expected)
        return refused<HeldFolder>(path, "is not the folder it was (another folder, or a link to one, took its place)");
    return held;
}

Expected<HeldFolder> hold_or_make_folders(std::string_view path, FolderUse use, bool* made) {
    if (made) *made = false;
    // Most often the folder is there, and the system's own name for what the handle holds shows that no
    // link led to it: one question instead of one a folder on the way.
    if (auto held = hold_as_itself(path, use, false); held && named_as_held(path, held->handle.get())) return held;
    const std::size_t root_length = path_root_length(path);
    const auto parts = path_components(path.substr(root_length));
    if (root_length == 0 || parts.empty()) return failed<HeldFolder>(path, os_error_text(ERROR_BAD_PATHNAME));
    auto held = hold_as_itself(path.substr(0, root_length), FolderUse::Look, false);
    for (std::size_t i = 0; held && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const FolderUse step = last ? use : FolderUse::Look;
        const std::string at = join_path(held->path, parts[i]);
        OwnedHandle h;
        LONG status = nt_create(h, held->handle.get(), widen(parts[i]), access_for(step), FOLDER_SHARE, FILE_OPEN,
                                FILE_OPEN_REPARSE_POINT);
        if (status == NT_STATUS_OBJECT_NAME_NOT_FOUND) {
            auto next = make_folder_in(*held, parts[i], step);
            if (next) {
                if (made && last) *made = true;
                held = std::move(next);
                continue;
            }
            // Made by someone else meanwhile: opened as any folder on the way is.
            status = nt_create(h, held->handle.get(), widen(parts[i]), access_for(step), FOLDER_SHARE, FILE_OPEN,
                               FILE_OPEN_REPARSE_POINT);
        }
        if (status < 0) return failed<HeldFolder>(at, nt_status_text(status));
        const auto opened = handle_facts(h.get());
        if (!opened) return failed<HeldFolder>(at, last_os_error_text());
        // As hold_folder asks: the path's own attributes once the handle holds what the name led to (each
        // folder above is held too, so the path still leads there).
        const EntryFacts listed{GetFileAttributesW(widen(at).c_str())};
        if (const auto why = entry_refusal(listed, opened->entry, true); !why.empty())
            return refused<HeldFolder>(at, why);
        held = Expected<HeldFolder>(HeldFolder{std::move(h), {held->id.volume, opened->entry.id}, at});
    }
    return held;
}

std::optional<std::vector<Listed>> list_folder(HANDLE folder) {
    // A handle of its own for the listing: a handle that was listed before may answer from what it saw
    // then (Wine keeps a handle's first listing).
    OwnedHandle fresh;
    if (nt_create(fresh, folder, L"", FILE_LIST_DIRECTORY, SHARE_ALL, FILE_OPEN, FILE_DIRECTORY_FILE) >= 0)
        folder = fresh.get();
    std::vector<Listed> out;
    alignas(8) unsigned char buffer[32768];
    for (auto kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer)) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return out;
            return std::nullopt;
        }
        for (auto* e = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer);;
             e = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<unsigned char*>(e) + e->NextEntryOffset)) {
            Listed entry = listed_from(*e);
            if (entry.name != L"." && entry.name != L"..") out.push_back(std::move(entry));
            if (e->NextEntryOffset == 0) break;
        }
    }
}

std::optional<Listed> find_listed(HANDLE folder, std::string_view name) {
    const std::wstring wanted = widen(name);
    if (wanted.empty() || has_wildcard(wanted)) return std::nullopt;
    // A handle of its own for the one query: a folder's handle keeps the first name it was asked for.
    const auto same_name = [&](const Listed& e) {
        return CompareStringOrdinal(e.name.data(), static_cast<int>(e.name.size()), wanted.data(),
                                    static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
    };
    OwnedHandle query;
    alignas(8) unsigned char buffer[4096];
    if (nt_create(query, folder, L"", FILE_LIST_DIRECTORY, SHARE_ALL, FILE_OPEN, FILE_DIRECTORY_FILE) >= 0) {
        const LONG status = nt_find_entry(query.get(), wanted, buffer, sizeof buffer);
        if (status >= 0) {
            Listed entry = listed_from(*reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer));
            if (same_name(entry)) return entry;
            return std::nullopt;
        }
        if (status == NT_STATUS_NO_SUCH_FILE || status == NT_STATUS_NO_MORE_FILES) return std::nullopt;
    }
    // The folder could not be asked for one name: its whole listing answers.
    const auto all = list_folder(folder);
    if (all)
        for (const Listed& e : *all)
            if (same_name(e)) return e;
    return std::nullopt;
}

namespace {

// An entry opened as itself relative to its held folder, and its file ID, once what its handle says agrees
// with what the listing said of it.
struct OpenedEntry {
    OwnedHandle handle;
    std::uint64_t id = 0;
};

Expected<OpenedEntry> open_entry(const HeldFolder& parent, const Listed& entry, ACCESS_MASK access, ULONG share,
                                 bool want_folder) {
    const std::string path = child_path(parent, entry.name);
    OwnedHandle h;
    // Neither a directory nor a file option: the other kind there is told as such rather than as a failed open.
    const LONG status =
        nt_create(h, parent.handle.get(), entry.name, access, share, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (status < 0) return failed<OpenedEntry>(path, nt_status_text(status));
    const auto opened = handle_facts(h.get());
    if (!opened) return failed<OpenedEntry>(path, last_os_error_text());
    if (const auto why = entry_refusal(entry.facts, opened->entry, want_folder); !why.empty())
        return refused<OpenedEntry>(path, why);
    return Expected<OpenedEntry>(OpenedEntry{std::move(h), opened->entry.id});
}

}  // namespace

Expected<HeldFolder> enter_folder(const HeldFolder& parent, const Listed& entry, FolderUse use) {
    auto opened = open_entry(parent, entry, access_for(use), FOLDER_SHARE, true);
    if (!opened) return Expected<HeldFolder>::failure(opened.error());
    // Not a reparse point, so not a mount point: the same volume as the folder above.
    return Expected<HeldFolder>(
        HeldFolder{std::move(opened->handle), {parent.id.volume, opened->id}, child_path(parent, entry.name)});
}

Expected<HeldFolder> enter_folder(const HeldFolder& parent, std::string_view name, FolderUse use) {
    const auto entry = find_listed(parent.handle.get(), name);
    if (!entry) return failed<HeldFolder>(join_path(parent.path, name), os_error_text(ERROR_PATH_NOT_FOUND));
    return enter_folder(parent, *entry, use);
}

Expected<HeldFolder> make_folder_in(const HeldFolder& parent, std::string_view name, FolderUse use,
                                    PSECURITY_DESCRIPTOR sd) {
    const std::string path = join_path(parent.path, name);
    OwnedHandle h;
    const LONG status = nt_create(h, parent.handle.get(), widen(name), access_for(use), FOLDER_SHARE, FILE_CREATE,
                                  FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, sd);
    if (status < 0) return failed<HeldFolder>(path, nt_status_text(status));
    std::uint64_t id = 0;
    if (!nt_file_index(h.get(), id)) return failed<HeldFolder>(path, last_os_error_text());
    return Expected<HeldFolder>(HeldFolder{std::move(h), {parent.id.volume, id}, path});
}

Expected<OwnedHandle> open_file_in(const HeldFolder& parent, const Listed& entry, ACCESS_MASK access, ULONG share) {
    auto opened = open_entry(parent, entry, access | FILE_READ_ATTRIBUTES, share, false);
    if (!opened) return Expected<OwnedHandle>::failure(opened.error());
    return std::move(opened->handle);
}

Expected<OwnedHandle> open_file_in(const HeldFolder& parent, std::string_view name, ACCESS_MASK access, ULONG share) {
    const auto entry = find_listed(parent.handle.get(), name);
    if (!entry) return failed<OwnedHandle>(join_path(parent.path, name), os_error_text(ERROR_FILE_NOT_FOUND));
    return open_file_in(parent, *entry, access, share);
}

Expected<OwnedHandle> create_file_in(const HeldFolder& parent, std::string_view name, ACCESS_MASK access, ULONG share,
                                     PSECURITY_DESCRIPTOR sd) {
    OwnedHandle h;
    const LONG status = nt_create(h, parent.handle.get(), widen(name), access, share, FILE_CREATE,
                                  FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, sd);
    if (status < 0) return failed<OwnedHandle>(join_path(parent.path, name), nt_status_text(status));
    return h;
}

Status<std::string> move_into(HANDLE entry, const HeldFolder& folder, std::string_view name, bool replace) {
    const LONG status = nt_rename(entry, folder.handle.get(), widen(name), replace);
    if (status < 0) return Status<std::string>::failure(join_path(folder.path, name) + ": " + nt_status_text(status));
    return {};
}

bool remove_if_empty(const HeldFolder& folder) {
    // The system refuses to mark a folder that holds anything.
    FILE_DISPOSITION_INFO gone{TRUE};
    return SetFileInformationByHandle(folder.handle.get(), FileDispositionInfo, &gone, sizeof gone) != 0;
}

Status<std::string> copy_content(HANDLE from, HANDLE to) {
    using Result = Status<std::string>;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return Result::failure(last_os_error_text());
        if (got == 0) break;
        if (!WriteFile(to, buffer.data(), got, &put, nullptr) || put != got)
            return Result::failure(last_os_error_text());
    }
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic)) {
        FILE_BASIC_INFO written{};  // zero: left as it is
        written.LastWriteTime = basic.LastWriteTime;
        SetFileInformationByHandle(to, FileBasicInfo, &written, sizeof written);
    }
    if (!FlushFileBuffers(to)) return Result::failure(last_os_error_text());
    return {};
}

Status<std::string> set_attributes(HANDLE entry, std::uint32_t attributes) {
    FILE_BASIC_INFO basic{};  // times left at zero: unchanged
    basic.FileAttributes = settable_attributes(attributes);
    if (!SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic))
        return Status<std::string>::failure(last_os_error_text());
    return {};
}

Expected<OwnedHandle> reopen_for_attributes(const HeldFolder& folder) {
    OwnedHandle h;
    // An empty name relative to a handle opens what the handle holds.
    const LONG status = nt_create(h, folder.handle.get(), L"", FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL,
                                  FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (status < 0) return failed<OwnedHandle>(folder.path, nt_status_text(status));
    return h;
}

Status<std::string> take_inherited_access(HANDLE entry, const HeldFolder& parent, bool is_folder) {
    using Result = Status<std::string>;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD rc =
        GetSecurityInfo(parent.handle.get(), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &raw);
    if (rc != ERROR_SUCCESS) return Result::failure(os_error_text(rc));
    const LocalMemory parent_sd(raw);
    HANDLE token_raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_raw)) return Result::failure(last_os_error_text());
    const OwnedHandle token(token_raw);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // The system's own rule for what a new child is given: the folder's inheritable entries, marked as
    // inherited, and nothing of the entry's own.
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!CreatePrivateObjectSecurityEx(parent_sd.get(), nullptr, &made, nullptr, is_folder,
                                       SEF_DACL_AUTO_INHERIT | SEF_AVOID_OWNER_CHECK | SEF_AVOID_PRIVILEGE_CHECK,
                                       token.get(), &mapping))
        return Result::failure(last_os_error_text());
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    Result result;
    if (GetSecurityDescriptorDacl(made, &present, &dacl, &defaulted) && present && dacl &&
        !SetKernelObjectSecurity(entry, DACL_SECURITY_INFORMATION, made))
        result = Result::failure(last_os_error_text());
    DestroyPrivateObjectSecurity(&made);
    return result;
}

Expected<AccessFacts> folder_access(const HeldFolder& folder) {
    auto facts = access_facts(folder.handle.get());
    if (!facts) return failed<AccessFacts>(folder.path, facts.error());
    return facts;
}

bool keeps_access_lists(const HeldFolder& folder) {
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(folder.handle.get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_PERSISTENT_ACLS);
}
