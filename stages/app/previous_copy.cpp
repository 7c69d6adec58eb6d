#include "stages/app/previous_copy.h"

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <map>
#include <utility>

#include "runtime/base/constants.h"
#include "runtime/base/handle.h"
#include "runtime/files/payload_names.h"
#include "runtime/files/tree_removal.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/registry/registry.h"
#include "runtime/registry/registry_decode.h"
#include "runtime/security/cng.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "stages/app/install_record.h"
#include "stages/app/legacy_cleanup.h"
#include "stages/app/uninstall_entries.h"

namespace {

using Result = Status<std::string>;

// Only administrators write here, so what it says of a run is the setup's own.
constexpr const char* SETUP_KEY = "Software\\QUARN GAME Setup";
constexpr const char* RUN_VALUE = "PreviousCopy";
constexpr std::string_view COPY_PREFIX = "QuarnGame-previous-";
constexpr const char* RECORD_FILE = "record.txt";
constexpr const char* FILES_FOLDER = "files";
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Another program may hold a file in the tree for a moment (a virus scanner reading what was just written,
// a process of the installer on its way out), and then the tree cannot go yet: it is tried again a while.
constexpr int REMOVAL_TRIES = 50;
constexpr DWORD REMOVAL_PAUSE_MS = 100;
// How long the next start waits for a process of an earlier run that is still ending.
constexpr DWORD RUN_END_WAIT_MS = 60000;

Result failure(std::string text) { return Result::failure(std::move(text)); }

// --- The setup's key -------------------------------------------------------------------------------------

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

// One value, written whole and flushed: a crash leaves the step before or this one, never half of it.
Result save_run(const RunRecord& run) {
    HKEY raw = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(SETUP_KEY).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                              nullptr);
    if (rc == ERROR_SUCCESS) {
        const RegKey key(raw);
        rc = set_string(key, RUN_VALUE, encode_run_record(run));
        if (rc == ERROR_SUCCESS) rc = RegFlushKey(key.get());
    }
    if (rc != ERROR_SUCCESS) return failure("the setup's key: " + os_error_text(static_cast<DWORD>(rc)));
    return {};
}

// Only the run's own value goes: the key keeps what else the setup records there (the packages it installed).
Result clear_run() {
    auto key = open_key(HKEY_LOCAL_MACHINE, SETUP_KEY, KEY_SET_VALUE);
    if (!key) return {};
    const LONG rc = delete_value(*key, RUN_VALUE);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return failure("the setup's key: " + os_error_text(static_cast<DWORD>(rc)));
    RegFlushKey(key->get());
    return {};
}

// The start's one registry read when no run left anything: the value is there only while a copy is.
std::optional<std::string> saved_run_text() {
    auto key = open_key(HKEY_LOCAL_MACHINE, SETUP_KEY, KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    auto text = read_string(*key, RUN_VALUE);
    if (!text && text.error() == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return text ? std::move(*text) : std::string();
}

// --- Folders below a held one ----------------------------------------------------------------------------

std::pair<std::string_view, std::string_view> split_relative(std::string_view relative) {
    const auto sep = relative.rfind('\\');
    if (sep == std::string_view::npos) return {{}, relative};
    return {relative.substr(0, sep), relative.substr(sep + 1)};
}

std::string below(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "\\" + std::string(name);
}

// The folders below a held root that were entered, each held once and found again by its relative path.
struct HeldTree {
    const HeldFolder* root = nullptr;
    std::map<std::string, HeldFolder> below;  // by relative path in lower case
};

// The folder at `relative` below the tree's root (its root when empty); made first when `make` asks and
// there is nothing of that name.
Expected<const HeldFolder*> folder_at(HeldTree& tree, std::string_view relative, bool make = false) {
    using Found = Expected<const HeldFolder*>;
    if (relative.empty()) return tree.root;
    const std::string key = to_lower_full(relative);
    if (auto it = tree.below.find(key); it != tree.below.end()) return &it->second;
    const auto [parent_path, name] = split_relative(relative);
    auto parent = folder_at(tree, parent_path, make);
    if (!parent) return parent;
    const HeldFolder& in = **parent;
    auto held = make && !find_listed(in.handle.get(), name) ? make_folder_in(in, name, FolderUse::Look)
                                                            : enter_folder(in, name, FolderUse::Look);
    if (!held) return Found::failure(held.error());
    return &tree.below.emplace(key, std::move(*held)).first->second;
}

// Every entry below the held folder, each folder's whole level before what its folders hold, each file's
// stamp read through its own handle (which works whatever sharing others chose). A link is never entered:
// with keep_links it is listed as one, otherwise it is the error (`link` says so). Error: what could not
// be read.
Result survey_into(const HeldFolder& folder, const std::string& relative, std::vector<TreeItem>& out, bool& link,
                   bool keep_links) {
    const auto entries = list_folder(folder.handle.get());
    if (!entries) return failure(folder.path + ": " + last_os_error_text());
    std::vector<const Listed*> folders;
    for (const Listed& e : *entries) {
        const std::string name = narrow(e.name);
        if (e.facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (keep_links) {
                out.push_back({below(relative, name), TreeItem::Kind::Link, e.facts.attributes, {}});
                continue;
            }
            link = true;
            return failure(join_path(folder.path, name) + " is a link (a reparse point)");
        }
        if (e.facts.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back({below(relative, name), TreeItem::Kind::Folder, e.facts.attributes, {}});
            folders.push_back(&e);
            continue;
        }
        auto file = open_file_in(folder, e, FILE_READ_ATTRIBUTES, SHARE_ALL);
        const auto facts = file ? handle_facts(file->get()) : std::nullopt;
        if (!facts) return failure(file ? join_path(folder.path, name) + ": " + last_os_error_text() : file.error());
        out.push_back({below(relative, name),
                       TreeItem::Kind::File,
                       facts->entry.attributes,
                       {facts->size, facts->change_time, facts->write_time}});
    }
    for (const Listed* e : folders) {
        auto inner = enter_folder(folder, *e, FolderUse::Look);
        if (!inner) return failure(inner.error());
        if (auto s = survey_into(*inner, below(relative, narrow(e->name)), out, link, keep_links); !s) return s;
    }
    return {};
}

Expected<std::vector<TreeItem>> survey(const HeldFolder& root, bool& link, bool keep_links = false) {
    std::vector<TreeItem> items;
    link = false;
    if (auto s = survey_into(root, "", items, link, keep_links); !s)
        return Expected<std::vector<TreeItem>>::failure(s.error());
    return items;
}

// Whether two held files hold the same bytes; nothing when either cannot be read.
std::optional<bool> same_content(HANDLE a, HANDLE b) {
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        DWORD na = 0, nb = 0;
        if (!ReadFile(a, ba.data(), static_cast<DWORD>(ba.size()), &na, nullptr) ||
            !ReadFile(b, bb.data(), static_cast<DWORD>(bb.size()), &nb, nullptr))
            return std::nullopt;
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
        if (na == 0) return true;
    }
}

std::optional<bool> same_file_content(const HeldFolder& da, std::string_view a, const HeldFolder& db,
                                      std::string_view b) {
    const auto fa = open_file_in(da, a, GENERIC_READ, SHARE_ALL);
    const auto fb = open_file_in(db, b, GENERIC_READ, SHARE_ALL);
    if (!fa || !fb) return std::nullopt;
    return same_content(fa->get(), fb->get());
}

// Removes what the held folder holds, trying again a while when another program holds a file in it;
// with `itself`, the folder goes too (when its last handle, the caller's, closes).
bool remove_patiently(HANDLE folder, bool itself) {
    for (int tries = 1;; ++tries) {
        if (itself ? remove_held_tree(folder) : empty_held_folder(folder)) return true;
        if (tries == REMOVAL_TRIES) return false;
        Sleep(REMOVAL_PAUSE_MS);
    }
}

// --- Where the copy goes ---------------------------------------------------------------------------------

// Where the copy's folder may go, best first: the places for working folders on the installation's volume,
// that volume's root, then the places for working folders elsewhere. A place is taken only when it is a
// real folder on a volume that keeps access lists, and nobody but SYSTEM and administrators may take or
// rename what it holds: the copy must still be the setup's own when the next start needs it.
std::vector<HeldFolder> copy_places(const std::string& install_folder) {
    const std::string volume = to_lower_full(volume_root_of(install_folder));
    std::vector<std::string> same, other;
    for (const auto& base : work_folder_bases())
        (!volume.empty() && to_lower_full(volume_root_of(base)) == volume ? same : other).push_back(base);
    if (!volume.empty()) same.push_back(volume_root_of(install_folder));
    same.insert(same.end(), other.begin(), other.end());
    std::vector<HeldFolder> places;
    for (const auto& base : same) {
        auto held = hold_folder(base, FolderUse::Look);
        if (!held) continue;
        const auto access = folder_access(*held);
        if (access && keeps_children_safe(keeps_access_lists(*held), *access)) places.push_back(std::move(*held));
    }
    return places;
}

bool is_copy_folder_name(std::wstring_view name) {
    const std::string text = narrow(name);
    if (!starts_with(text, COPY_PREFIX) || text.size() != COPY_PREFIX.size() + 32) return false;
    for (char c : text.substr(COPY_PREFIX.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Copies that no key names any more (a run ended before it named its copy, or its copy could not go then)
// are removed, never restored from: only folders the setup made, as itself, through their own handles.
void remove_unnamed_copies(const std::vector<HeldFolder>& places) {
    for (const HeldFolder& place : places) {
        const auto entries = list_folder(place.handle.get());
        if (!entries) continue;
        for (const Listed& e : *entries) {
            if (!is_copy_folder_name(e.name)) continue;
            auto held = enter_folder(place, e, FolderUse::Change);
            if (!held) continue;
            const auto access = folder_access(*held);
            if (access && is_setup_own_access(*access)) remove_held_tree(held->handle.get());
        }
    }
}

Expected<HeldFolder> make_copy_folder(const std::vector<HeldFolder>& places) {
    using Made = Expected<HeldFolder>;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Made::failure(last_os_error_text());
    const LocalMemory sd(raw);
    unsigned char random[16];
    if (auto r = random_bytes(random); !r) return Made::failure(r.error());
    const std::string name = std::string(COPY_PREFIX) + hex_text(random);
    std::string error = "no folder that only administrators can change was found for it";
    for (const HeldFolder& place : places) {
        // A new name: nothing anyone prepared can be there.
        auto made = make_folder_in(place, name, FolderUse::Change, sd.get());
        if (made) return made;
        error = made.error();
    }
    return Made::failure(error);
}

// --- The copy's record -----------------------------------------------------------------------------------

// Written once into the copy's folder; its digest goes into the key.
Expected<std::string> write_record(const PreviousCopy& copy) {
    using Written = Expected<std::string>;
    auto file = create_file_in(copy.folder, RECORD_FILE, GENERIC_READ | GENERIC_WRITE, 0);
    if (!file) return Written::failure(file.error());
    const std::string text = encode_copy_record(copy.record);
    DWORD written = 0;
    if (!WriteFile(file->get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(file->get()))
        return Written::failure(join_path(copy.folder.path, RECORD_FILE) + ": " + last_os_error_text());
    const auto digest = sha256_of_file(file->get());
    if (!digest) return Written::failure(digest.error());
    return hex_text(*digest);
}

// The record as the run wrote it: its digest must be the key's.
Expected<CopyRecord> read_record(const PreviousCopy& copy) {
    using Read = Expected<CopyRecord>;
    // Nobody may write it while it is read.
    auto file = open_file_in(copy.folder, RECORD_FILE, GENERIC_READ, FILE_SHARE_READ);
    if (!file) return Read::failure(file.error());
    const auto digest = sha256_of_file(file->get());
    if (!digest) return Read::failure(digest.error());
    if (hex_text(*digest) != copy.run.record_digest) return Read::failure("its record was changed");
    std::string text;
    LARGE_INTEGER start{};
    SetFilePointerEx(file->get(), start, nullptr, FILE_BEGIN);
    char buffer[65536];
    for (DWORD got = 0; ReadFile(file->get(), buffer, sizeof buffer, &got, nullptr) && got;) text.append(buffer, got);
    auto record = decode_copy_record(text);
    if (!record || record->folder != copy.run.folder || record->folder_existed != copy.run.folder_existed)
        return Read::failure("its record does not describe the run");
    return std::move(*record);
}

// The copy's folder as the key names it, checked before anything in it is trusted: the same folder (not a
// link, not another one put in its place) with the owner and access list the setup gave it.
Result hold_copy(PreviousCopy& copy) {
    auto held = hold_known_folder(copy.run.copy, copy.run.copy_id, FolderUse::Change);
    if (!held) return failure(held.error());
    const auto access = folder_access(*held);
    if (!access) return failure(access.error());
    if (!is_setup_own_access(*access))
        return failure(copy.run.copy + " does not carry the access the setup gave it (others may change it)");
    copy.folder = std::move(*held);
    auto record = read_record(copy);
    if (!record) return failure(copy.run.copy + ": " + record.error());
    copy.record = std::move(*record);
    return {};
}

// --- Putting back ----------------------------------------------------------------------------------------

const TreeItem* exe_item(const CopyRecord& record) {
    for (const TreeItem& item : record.items)
        if (item.kind == TreeItem::Kind::File && to_lower_full(item.path) == to_lower_full(APP_EXE_NAME)) return &item;
    return nullptr;
}

std::optional<FileStamp> installed_exe(const PreviousCopy& copy) {
    const auto exe = open_file_in(copy.install, APP_EXE_NAME, FILE_READ_ATTRIBUTES, SHARE_ALL);
    const auto facts = exe ? handle_facts(exe->get()) : std::nullopt;
    if (!facts) return std::nullopt;
    return FileStamp{facts->size, facts->change_time, facts->write_time};
}

// One file back from the copy, in place of whatever now has its name: moved on one volume (no room needed,
// which a disk the installer filled no longer has), copied from another.
Result put_file_back(HeldTree& source, HeldTree& target, const TreeItem& item, bool same_volume) {
    const auto [folder, name] = split_relative(item.path);
    auto from_dir = folder_at(source, folder);
    if (!from_dir) return failure(from_dir.error());
    const auto from_entry = find_listed((*from_dir)->handle.get(), name);
    // Gone from the copy: an earlier restore that was cut short has already put it back.
    if (!from_entry) return {};
    auto to_dir = folder_at(target, folder);
    if (!to_dir) return failure(to_dir.error());
    const HeldFolder& to = **to_dir;
    if (!remove_entry(to.handle.get(), name)) return failure(join_path(to.path, name) + ": could not be removed");
    if (same_volume) {
        auto moved = open_file_in(**from_dir, *from_entry, DELETE | WRITE_DAC | FILE_WRITE_ATTRIBUTES, 0);
        if (!moved) return failure(moved.error());
        if (auto m = move_into(moved->get(), to, name); !m) return m;
        // It kept the copy's access list (administrators only): it takes what its folder passes down.
        (void)take_inherited_access(moved->get(), to, false);
        return set_attributes(moved->get(), item.attributes);
    }
    auto from = open_file_in(**from_dir, *from_entry, GENERIC_READ, FILE_SHARE_READ);
    if (!from) return failure(from.error());
    auto written = create_file_in(to, name, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0);
    if (!written) return failure(written.error());
    if (auto c = copy_content(from->get(), written->get()); !c)
        return failure(join_path(to.path, name) + ": " + c.error());
    return set_attributes(written->get(), item.attributes);
}

// Error: the first thing that could not be put back; the rest is still tried. A link in the installation
// (one made while the installer ran, or since) is removed as a link, never gone through.
Result put_back(PreviousCopy& copy) {
    std::string first_error;
    const auto note = [&](const std::string& what) {
        if (first_error.empty()) first_error = what;
    };
    const CopyRecord& r = copy.record;
    const auto done = [&] { return first_error.empty() ? Result{} : failure(first_error); };

    if (!r.folder_existed) {
        // The run made the folder: it goes with everything in it, as long as it is still the one it made.
        if (copy.install.handle) {
            if (!remove_patiently(copy.install.handle.get(), false)) note(copy.install.path + ": could not be emptied");
            copy.install.handle.reset();
            if (auto held = hold_known_folder(copy.run.folder, copy.run.folder_id, FolderUse::Change);
                held && !remove_patiently(held->handle.get(), true))
                note(copy.run.folder + ": " + os_error_text(ERROR_DIR_NOT_EMPTY));
        }
    } else {
        bool link = false;
        const auto now = survey(copy.install, link, true);
        if (!now) return failure(now.error());
        const RestorePlan plan = restore_plan(r.items, *now);
        auto files = enter_folder(copy.folder, FILES_FOLDER, FolderUse::Look);
        if (!files) return failure(files.error());
        HeldTree source{&*files, {}}, target{&copy.install, {}};
        for (const auto& rel : plan.remove) {
            const auto [folder, name] = split_relative(rel);
            auto in = folder_at(target, folder);
            if (!in || !remove_entry((*in)->handle.get(), name))
                note(join_path(copy.install.path, rel) + ": could not be removed");
        }
        for (const auto& rel : plan.make_folders)
            if (auto made = folder_at(target, rel, true); !made) note(made.error());
        std::vector<std::string> changed = plan.put_back;
        for (const auto& rel : plan.compare) {
            const auto [folder, name] = split_relative(rel);
            auto from = folder_at(source, folder);
            auto to = folder_at(target, folder);
            if (!from || !to || same_file_content(**from, name, **to, name) != true) changed.push_back(rel);
        }
        const bool same_volume = copy.folder.id.volume == copy.install.id.volume;
        std::map<std::string, const TreeItem*> by_path;
        for (const TreeItem& item : r.items) by_path[item.path] = &item;
        for (const auto& rel : changed)
            if (auto put = put_file_back(source, target, *by_path[rel], same_volume); !put) note(put.error());
        for (const TreeItem& item : r.items) {
            if (item.kind != TreeItem::Kind::Folder) continue;
            auto folder = folder_at(target, item.path);
            auto tend = folder ? reopen_for_attributes(**folder) : Expected<OwnedHandle>::failure("");
            if (tend) (void)set_attributes(tend->get(), item.attributes);
        }
    }
    // The entry last: a restore stopped before the folder was touched changes nothing.
    const LONG entry = r.entry_existed ? write_entry(r.entry) : delete_tree(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY);
    if (entry != ERROR_SUCCESS && entry != ERROR_FILE_NOT_FOUND)
        note("the uninstall entry: " + os_error_text(static_cast<DWORD>(entry)));
    return done();
}

// The copy goes, and then the key; a copy that cannot go yet keeps the key (at its last step), so that
// the next start removes it.
void remove_copy(PreviousCopy& copy) {
    if (copy.folder.handle && !remove_patiently(copy.folder.handle.get(), true)) return;
    copy.folder.handle.reset();
    (void)clear_run();
}

// The steps that need no restore are written before anything goes.
void end_with(PreviousCopy& copy, RunRecord::Step step) {
    copy.run.step = step;
    (void)save_run(copy.run);
    remove_copy(copy);
}

ProcessMark mark_of(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return {GetProcessId(process), (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime};
}

// The process the mark names, while it still runs.
OwnedHandle still_running(const ProcessMark& mark) {
    if (mark.id == 0) return {};
    OwnedHandle p(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, mark.id));
    if (!p || mark_of(p.get()) != mark || WaitForSingleObject(p.get(), 0) != WAIT_TIMEOUT) return {};
    return p;
}

// Waits a while for every process of the run to end. False when one still runs.
bool run_has_ended(const RunRecord& run) {
    for (const ProcessMark& mark : {run.setup, run.installer})
        if (const OwnedHandle p = still_running(mark);
            p && WaitForSingleObject(p.get(), RUN_END_WAIT_MS) != WAIT_OBJECT_0)
            return false;
    return true;
}

// A run that succeeded and was not registered yet: registered now, as it would have been.
void complete_kept(PreviousCopy& copy) {
    if (auto held = hold_known_folder(copy.run.folder, copy.run.folder_id, FolderUse::Look)) {
        register_uninstaller(*held);
        clean_legacy_install(copy.run.folder);
    } else {
        log_line("restore: the kept installation could not be registered: " + held.error());
    }
    end_with(copy, RunRecord::Step::Finished);
}

void restore_left_copy(PreviousCopy& copy, const std::string& reason) {
    const RunRecord& run = copy.run;
    log_line("restore: an earlier run did not finish: " + reason);
    log_line("restore: a run that did not finish left a copy of the installation in " + run.folder + " (" + run.copy +
             "); putting it back");
    // The copy first: what it holds is trusted only as the key describes it.
    if (!copy.folder.handle) {
        if (auto held = hold_copy(copy); !held) {
            log_line("restore: FAILED: the copy cannot be trusted: " + held.error() +
                     "; nothing was put back, and the copy is no longer kept");
            (void)clear_run();
            return;
        }
    }
    if (!copy.install.handle) {
        auto held = hold_known_folder(run.folder, run.folder_id, FolderUse::Look);
        if (!held && run.folder_existed) {
            log_line("restore: FAILED: " + held.error() + "; nothing was put back; its copy is kept in " + run.copy);
            return;
        }
        if (held) copy.install = std::move(*held);
    }
    if (auto put = restore_previous(copy); !put)
        log_line("restore: FAILED: the previous installation could not be fully restored (" + put.error() +
                 "); its copy is kept in " + run.copy);
    else
        log_line("restore: the previous installation was restored");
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

std::uint64_t copied_bytes(const CopyRecord& record) {
    std::uint64_t total = 0;
    for (const TreeItem& i : record.items)
        if (i.kind == TreeItem::Kind::File) total += i.stamp.size;
    return total;
}

Expected<PreviousCopy, CopyRefusal> plan_previous_copy(const std::string& install_folder) {
    using Planned = Expected<PreviousCopy, CopyRefusal>;
    PreviousCopy copy;
    CopyRecord& r = copy.record;
    r.folder = install_folder;
    const DWORD attributes = GetFileAttributesW(widen(install_folder).c_str());
    r.folder_existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (r.folder_existed) {
        auto held = hold_folder(install_folder, FolderUse::Look);
        if (!held) {
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                return Planned::failure(
                    {install_folder + " is a link (a reparse point), which the installer would follow", true});
            return Planned::failure({held.error()});
        }
        copy.install = std::move(*held);
        bool link = false;
        auto items = survey(copy.install, link);
        if (!items) return Planned::failure({items.error() + (link ? ", which the installer would follow" : ""), link});
        r.items = std::move(*items);
    }
    if (auto key = open_key(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY, KEY_QUERY_VALUE)) {
        auto values = read_entry(*key);
        if (!values)
            return Planned::failure({"the uninstall entry: " + os_error_text(static_cast<DWORD>(values.error()))});
        r.entry_existed = true;
        r.entry = std::move(*values);
    }
    copy.places = copy_places(install_folder);
    if (copy.places.empty())
        return Planned::failure({"no folder that only administrators can change was found for it"});
    RunRecord& run = copy.run;
    run.folder = install_folder;
    run.folder_existed = r.folder_existed;
    for (const EntryValue& v : r.entry)
        if (to_lower_full(v.name) == "displayversion")
            run.repair = decode_registry_string(v.type, v.data) == std::optional<std::string>(APP_VERSION);
    return copy;
}

std::optional<CopyRefusal> link_inside(const PreviousCopy& copy) {
    bool link = false;
    if (auto items = survey(copy.install, link); !items) return CopyRefusal{items.error(), link};
    return std::nullopt;
}

const std::string& copy_volume_folder(const PreviousCopy& copy) {
    return copy.folder.handle ? copy.folder.path : copy.places.front().path;
}

Status<std::string> take_previous_copy(PreviousCopy& copy) {
    RunRecord& run = copy.run;
    remove_unnamed_copies(copy.places);
    if (!copy.install.handle) {
        bool made = false;
        auto held = hold_or_make_folders(run.folder, FolderUse::Look, &made);
        if (held && !read_identity(*held))
            held = Expected<HeldFolder>::failure(run.folder + ": " + last_os_error_text());
        if (!held) return failure(held.error());
        copy.install = std::move(*held);
        // Made by someone else since it was looked at: what it holds was never copied.
        if (!made) {
            copy.install.handle.reset();
            return failure(run.folder + " was made by another program meanwhile");
        }
    }
    run.folder_id = copy.install.id;
    // From the first step on, the key names this process: a start that meets the record while it lives
    // waits for it, rather than taking a copy still being made, or one about to be used, for a dead run's.
    run.setup = mark_of(GetCurrentProcess());
    auto folder = make_copy_folder(copy.places);
    if (!folder) {
        discard_previous(copy);
        return failure(folder.error());
    }
    copy.folder = std::move(*folder);
    copy.places.clear();
    run.copy = copy.folder.path;
    run.copy_id = copy.folder.id;
    auto files = make_folder_in(copy.folder, FILES_FOLDER, FolderUse::Look);
    auto digest = files ? write_record(copy) : Expected<std::string>::failure(files.error());
    if (digest) run.record_digest = *digest;
    const Result named = digest ? save_run(run) : failure(digest.error());
    if (!named) {
        discard_previous(copy);
        return named;
    }

    HeldTree from{&copy.install, {}}, to{&*files, {}};
    Result filled;
    for (const TreeItem& item : copy.record.items) {
        if (item.kind == TreeItem::Kind::Folder) {
            if (auto made = folder_at(to, item.path, true); !made) filled = failure(made.error());
        } else if (item.kind == TreeItem::Kind::File) {
            const auto [parent, name] = split_relative(item.path);
            auto in = folder_at(from, parent);
            auto out = folder_at(to, parent);
            auto source =
                in ? open_file_in(**in, name, GENERIC_READ, SHARE_ALL) : Expected<OwnedHandle>::failure(in.error());
            auto target = !source ? Expected<OwnedHandle>::failure(source.error())
                          : out   ? create_file_in(**out, name, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0)
                                  : Expected<OwnedHandle>::failure(out.error());
            if (!target) {
                filled = failure(target.error());
            } else if (auto c = copy_content(source->get(), target->get()); !c) {
                filled = failure(join_path((*out)->path, name) + ": " + c.error());
            }
        }
        if (!filled) break;
    }
    to.below.clear();
    files->handle.reset();
    run.step = RunRecord::Step::Copied;
    if (filled) filled = save_run(run);
    if (!filled) discard_previous(copy);
    return filled;
}

Status<std::string> note_installer_started(PreviousCopy& copy, HANDLE installer) {
    copy.run.step = RunRecord::Step::Started;
    copy.run.installer = mark_of(installer);
    return save_run(copy.run);
}

Status<std::string> note_installer_ended(PreviousCopy& copy, std::optional<std::int32_t> exit_code,
                                         const std::string& error) {
    copy.run.step = RunRecord::Step::Ended;
    copy.run.exit_code = exit_code;
    copy.run.end_error = exit_code ? std::string() : error;
    return save_run(copy.run);
}

Effect run_effect(const PreviousCopy& copy) {
    const TreeItem* before_item = exe_item(copy.record);
    const std::optional<FileStamp> before = before_item ? std::optional(before_item->stamp) : std::nullopt;
    const auto after = installed_exe(copy);
    std::optional<bool> same;
    if (before && after && stamp_move(*before, *after) == StampMove::OnlyChangeTime && copy.folder.handle) {
        if (auto files = enter_folder(copy.folder, FILES_FOLDER, FolderUse::Look))
            same = same_file_content(*files, before_item->path, copy.install, APP_EXE_NAME);
    }
    return installer_effect(before, after, same, copy.run.repair);
}

Status<std::string> keep_previous(PreviousCopy& copy) {
    copy.run.step = RunRecord::Step::Kept;
    copy.run.exe = installed_exe(copy);
    return save_run(copy.run);
}

void finish_previous(PreviousCopy& copy) { end_with(copy, RunRecord::Step::Finished); }

Status<std::string> restore_previous(PreviousCopy& copy) {
    auto put = put_back(copy);
    if (put) end_with(copy, RunRecord::Step::Restored);
    return put;
}

void discard_previous(PreviousCopy& copy) {
    if (!copy.run.folder_existed && copy.install.handle) {
        // The folder the run made for the installer, still empty: it goes as well.
        copy.install.handle.reset();
        if (auto held = hold_known_folder(copy.run.folder, copy.run.folder_id, FolderUse::Change))
            remove_held_tree(held->handle.get());
    }
    end_with(copy, RunRecord::Step::Dropped);
}

void recover_previous_installation() {
    const auto text = saved_run_text();
    if (!text) return;
    const auto run = decode_run_record(*text);
    if (!run) {
        log_line("restore: the setup's record of an earlier run could not be read; nothing was put back");
        (void)clear_run();
        return;
    }
    if (!run_has_ended(*run)) {
        log_line("restore: a process of an earlier run is still running; its copy of the installation (" + run->copy +
                 ") is kept until a later start");
        return;
    }
    PreviousCopy copy;
    copy.run = *run;
    switch (recovery_for(copy.run)) {
        case Recovery::Discard: {
            const bool unfinished = copy.run.step == RunRecord::Step::Copying;
            if (auto held = hold_known_folder(copy.run.copy, copy.run.copy_id, FolderUse::Change))
                copy.folder = std::move(*held);
            remove_copy(copy);
            log_line(unfinished ? "restore: an unfinished copy of the installation left by an earlier run (" +
                                      copy.run.copy + ") was removed"
                                : "restore: a copy of the installation left by an earlier run (" + copy.run.copy +
                                      ") is not needed and was removed");
            return;
        }
        case Recovery::Complete:
            log_line("restore: an earlier run that updated " + copy.run.folder +
                     " had succeeded before it ended: it is kept, and its copy (" + copy.run.copy + ") is removed");
            if (auto held = hold_known_folder(copy.run.copy, copy.run.copy_id, FolderUse::Change))
                copy.folder = std::move(*held);
            complete_kept(copy);
            return;
        case Recovery::CheckEffect: {
            // An untrusted copy is neither read nor put back: the exe alone tells the effect then.
            if (!hold_copy(copy)) copy = PreviousCopy{{}, copy.run, {}, {}, {}};
            if (auto held = hold_known_folder(copy.run.folder, copy.run.folder_id, FolderUse::Look))
                copy.install = std::move(*held);
            const Effect effect = copy.install.handle ? run_effect(copy) : Effect::NoExe;
            if (effect == Effect::Shown) {
                log_line("restore: an earlier run that updated " + copy.run.folder +
                         " ended before it was done, but its installer had exited with code 0 and the update shows "
                         "its effect: it is kept, and its copy (" +
                         copy.run.copy + ") is removed");
                (void)keep_previous(copy);
                complete_kept(copy);
                return;
            }
            restore_left_copy(copy, "its installer exited with code 0, but " + effect_cause(effect));
            return;
        }
        case Recovery::Restore: restore_left_copy(copy, restore_reason(copy.run)); return;
    }
}

std::optional<std::string> pending_previous_copy() {
    const auto text = saved_run_text();
    if (!text) return std::nullopt;
    const auto run = decode_run_record(*text);
    if (run && recovery_for(*run) != Recovery::Discard) return run->copy;
    // Only left to go: it goes now if it can, and is otherwise left to the removal of unnamed copies.
    if (run) {
        if (auto held = hold_known_folder(run->copy, run->copy_id, FolderUse::Change))
            remove_held_tree(held->handle.get());
    }
    (void)clear_run();
    return std::nullopt;
}
