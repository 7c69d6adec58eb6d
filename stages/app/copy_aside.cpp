#include "stages/app/copy_aside.h"

#include <windows.h>

#include "runtime/base/constants.h"
#include "runtime/environment/outside.h"
#include "runtime/files/payload_names.h"
#include "runtime/registry/registry_decode.h"
#include "runtime/security/cng.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "stages/app/copy_places.h"
#include "stages/app/entry_copy.h"
#include "stages/app/held_tree.h"

namespace {

using Result = Status<std::string>;

constexpr const char* RECORD_FILE = "record.txt";

Result failure(std::string text) { return Result::failure(std::move(text)); }

// Written once into the copy's folder; its digest goes into the journal.
Expected<std::string> write_record(const RunState& s) {
    using Written = Expected<std::string>;
    auto file = create_file_in(s.copy, RECORD_FILE, GENERIC_READ | GENERIC_WRITE, 0);
    if (!file) return Written::failure(file.error());
    const std::string text = encode_copy_record(s.record);
    DWORD written = 0;
    if (!WriteFile(file->get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(file->get()))
        return Written::failure(join_path(s.copy.path, RECORD_FILE) + ": " + last_os_error_text());
    const auto digest = sha256_of_file(file->get());
    if (!digest) return Written::failure(digest.error());
    return hex_text(*digest);
}

// The record as the run wrote it: its digest must be the journal's.
Expected<CopyRecord> read_record(const RunState& s) {
    using Read = Expected<CopyRecord>;
    // Nobody may write it while it is read.
    auto file = open_file_in(s.copy, RECORD_FILE, GENERIC_READ, FILE_SHARE_READ);
    if (!file) return Read::failure(file.error());
    const auto digest = sha256_of_file(file->get());
    if (!digest) return Read::failure(digest.error());
    if (hex_text(*digest) != s.run.record_digest) return Read::failure("its record was changed");
    std::string text;
    LARGE_INTEGER start{};
    SetFilePointerEx(file->get(), start, nullptr, FILE_BEGIN);
    char buffer[65536];
    for (DWORD got = 0; ReadFile(file->get(), buffer, sizeof buffer, &got, nullptr) && got;) text.append(buffer, got);
    auto record = decode_copy_record(text);
    if (!record || record->folder != s.run.folder || record->folder_existed != s.run.folder_existed)
        return Read::failure("its record does not describe the run");
    return std::move(*record);
}

const TreeItem* exe_item(const CopyRecord& record) {
    for (const TreeItem& item : record.items)
        if (item.kind == TreeItem::Kind::File && to_lower_full(item.path) == to_lower_full(APP_EXE_NAME)) return &item;
    return nullptr;
}

}  // namespace

std::uint64_t copied_bytes(const CopyRecord& record) {
    std::uint64_t total = 0;
    for (const TreeItem& i : record.items)
        if (i.kind == TreeItem::Kind::File) total += i.stamp.size;
    return total;
}

Expected<RunState, CopyRefusal> survey_installation(const std::string& install_folder) {
    using Planned = Expected<RunState, CopyRefusal>;
    RunState s;
    CopyRecord& r = s.record;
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
        s.install = std::move(*held);
        bool link = false;
        auto items = survey(s.install, link);
        if (!items) return Planned::failure({items.error() + (link ? ", which the installer would follow" : ""), link});
        r.items = std::move(*items);
    }
    auto entry = read_uninstall_entry();
    if (!entry) return Planned::failure({"the uninstall entry: " + os_error_text(static_cast<DWORD>(entry.error()))});
    r.entry_existed = entry->has_value();
    if (*entry) r.entry = std::move(**entry);
    s.places = copy_places(install_folder);
    if (s.places.empty()) return Planned::failure({"no folder that only administrators can change was found for it"});
    auto name = new_copy_name();
    if (!name) return Planned::failure({name.error()});
    RunRecord& run = s.run;
    run.folder = install_folder;
    run.folder_existed = r.folder_existed;
    run.copy = join_path(s.places.front().path, *name);
    for (const EntryValue& v : r.entry)
        if (to_lower_full(v.name) == "displayversion")
            run.repair = decode_registry_string(v.type, v.data) == std::optional<std::string>(APP_VERSION);
    return s;
}

const std::string& copy_volume_folder(const RunState& s) { return s.copy.handle ? s.copy.path : s.places.front().path; }

Status<std::string> place_copy(RunState& s, const std::function<Status<std::string>()>& name_next) {
    RunRecord& run = s.run;
    if (!s.install.handle) {
        bool made = false;
        auto held = hold_or_make_folders(run.folder, FolderUse::Look, &made);
        if (held && !read_identity(*held))
            held = Expected<HeldFolder>::failure(run.folder + ": " + last_os_error_text());
        if (!held) return failure(held.error());
        // Made by someone else since it was looked at: what it holds was never copied.
        if (!made) return failure(run.folder + " was made by another program meanwhile");
        s.install = std::move(*held);
        s.made_folder = true;
    }
    run.folder_id = s.install.id;
    const std::string name(last_path_component(run.copy));
    std::string error = "no folder that only administrators can change was found for it";
    for (std::size_t i = 0; i < s.places.size() && !s.copy.handle; ++i) {
        if (i > 0) {
            // Named before it is made, in the next place.
            run.copy = join_path(s.places[i].path, name);
            if (auto named = name_next(); !named) return named;
        }
        // A new name: nothing anyone prepared can be there.
        auto made = make_copy_folder(s.places[i], name);
        if (made)
            s.copy = std::move(*made);
        else
            error = made.error();
    }
    if (!s.copy.handle) return failure(error);
    s.places.clear();
    run.copy_id = s.copy.id;
    auto files = make_folder_in(s.copy, COPY_FILES_FOLDER, FolderUse::Look);
    if (!files) return failure(files.error());
    auto digest = write_record(s);
    if (!digest) return failure(digest.error());
    run.record_digest = *digest;
    s.copy_trusted = true;
    return {};
}

Status<std::string> copy_files_aside(RunState& s) {
    auto files = enter_folder(s.copy, COPY_FILES_FOLDER, FolderUse::Look);
    if (!files) return failure(files.error());
    HeldTree from{&s.install, {}}, to{&*files, {}};
    for (const TreeItem& item : s.record.items) {
        if (item.kind == TreeItem::Kind::Folder) {
            if (auto made = folder_at(to, item.path, true); !made) return failure(made.error());
        } else if (item.kind == TreeItem::Kind::File) {
            const auto [parent, name] = split_relative(item.path);
            auto in = folder_at(from, parent);
            if (!in) return failure(in.error());
            auto out = folder_at(to, parent);
            if (!out) return failure(out.error());
            auto source = open_file_in(**in, name, GENERIC_READ, SHARE_ALL);
            if (!source) return failure(source.error());
            auto target = create_file_in(**out, name, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0);
            if (!target) return failure(target.error());
            if (auto c = copy_content(source->get(), target->get()); !c)
                return failure(join_path((*out)->path, name) + ": " + c.error());
            end_here_in_test("copy file");
        }
    }
    return {};
}

Status<std::string> hold_trusted_copy(RunState& s) {
    auto held = hold_known_folder(s.run.copy, s.run.copy_id, FolderUse::Change);
    if (!held) return failure(held.error());
    const auto access = folder_access(*held);
    if (!access) return failure(access.error());
    if (!is_setup_own_access(*access))
        return failure(s.run.copy + " does not carry the access the setup gave it (others may change it)");
    s.copy = std::move(*held);
    auto record = read_record(s);
    if (!record) return failure(s.run.copy + ": " + record.error());
    s.record = std::move(*record);
    s.copy_trusted = true;
    return {};
}

std::optional<CopyRefusal> link_inside(const RunState& s) {
    bool link = false;
    if (auto items = survey(s.install, link); !items) return CopyRefusal{items.error(), link};
    return std::nullopt;
}

std::optional<FileStamp> installed_exe(const RunState& s) {
    const auto exe = open_file_in(s.install, APP_EXE_NAME, FILE_READ_ATTRIBUTES, SHARE_ALL);
    const auto facts = exe ? handle_facts(exe->get()) : std::nullopt;
    if (!facts) return std::nullopt;
    return FileStamp{facts->size, facts->change_time, facts->write_time};
}

Effect run_effect(const RunState& s) {
    const TreeItem* before_item = exe_item(s.record);
    const std::optional<FileStamp> before = before_item ? std::optional(before_item->stamp) : std::nullopt;
    const auto after = installed_exe(s);
    std::optional<bool> same;
    if (before && after && stamp_move(*before, *after) == StampMove::OnlyChangeTime && s.copy.handle) {
        if (auto files = enter_folder(s.copy, COPY_FILES_FOLDER, FolderUse::Look))
            same = same_file_content(*files, before_item->path, s.install, APP_EXE_NAME);
    }
    return installer_effect(before, after, same, s.run.repair);
}
