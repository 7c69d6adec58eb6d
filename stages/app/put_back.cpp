#include "stages/app/put_back.h"

#include <windows.h>

#include <map>

#include "runtime/environment/outside.h"
#include "runtime/files/tree_removal.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "stages/app/copy_aside.h"
#include "stages/app/entry_copy.h"
#include "stages/app/held_tree.h"

namespace {

using Result = Status<std::string>;

Result failure(std::string text) { return Result::failure(std::move(text)); }

// One file back from the copy, in place of whatever now has its name: moved on one volume (no room needed,
// which a disk the installer filled no longer has), copied from another.
Result put_file_back(HeldTree& source, HeldTree& target, const TreeItem& item, bool same_volume) {
    const auto [folder, name] = split_relative(item.path);
    auto from_dir = folder_at(source, folder);
    if (!from_dir) return failure(from_dir.error());
    const auto from_entry = find_listed((*from_dir)->handle.get(), name);
    // Gone from the copy: an earlier put back that was cut short has already put it back.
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

}  // namespace

Result put_back(RunState& s) {
    std::string first_error;
    const auto note = [&](const std::string& what) {
        if (first_error.empty()) first_error = what;
    };
    const CopyRecord& r = s.record;
    if (!r.folder_existed) {
        // The run made the folder: it goes with everything in it, as long as it is still the one it made.
        if (s.install.handle) {
            if (!remove_patiently(s.install.handle.get(), false)) note(s.install.path + ": could not be emptied");
            s.install.handle.reset();
            if (auto held = hold_known_folder(s.run.folder, s.run.folder_id, FolderUse::Change);
                held && !remove_patiently(held->handle.get(), true))
                note(s.run.folder + ": " + os_error_text(ERROR_DIR_NOT_EMPTY));
        }
    } else {
        bool link = false;
        const auto now = survey(s.install, link, true);
        if (!now) return failure(now.error());
        const RestorePlan plan = restore_plan(r.items, *now);
        auto files = enter_folder(s.copy, COPY_FILES_FOLDER, FolderUse::Look);
        if (!files) return failure(files.error());
        HeldTree source{&*files, {}}, target{&s.install, {}};
        for (const auto& rel : plan.remove) {
            const auto [folder, name] = split_relative(rel);
            auto in = folder_at(target, folder);
            if (!in || !remove_entry((*in)->handle.get(), name))
                note(join_path(s.install.path, rel) + ": could not be removed");
            end_here_in_test("put back file");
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
        const bool same_volume = s.copy.id.volume == s.install.id.volume;
        std::map<std::string, const TreeItem*> by_path;
        for (const TreeItem& item : r.items) by_path[item.path] = &item;
        for (const auto& rel : changed) {
            if (auto put = put_file_back(source, target, *by_path[rel], same_volume); !put) note(put.error());
            end_here_in_test("put back file");
        }
        for (const TreeItem& item : r.items) {
            if (item.kind != TreeItem::Kind::Folder) continue;
            auto folder = folder_at(target, item.path);
            auto tend = folder ? reopen_for_attributes(**folder) : Expected<OwnedHandle>::failure("");
            if (tend) (void)set_attributes(tend->get(), item.attributes);
        }
    }
    // The entry last: a put back stopped before the folder was touched changes nothing.
    const LONG entry =
        write_uninstall_entry(r.entry_existed ? std::optional<std::vector<EntryValue>>(r.entry) : std::nullopt);
    if (entry != ERROR_SUCCESS) note("the uninstall entry: " + os_error_text(static_cast<DWORD>(entry)));
    if (!first_error.empty()) return failure(first_error);
    return {};
}
