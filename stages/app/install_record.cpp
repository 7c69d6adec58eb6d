#include "stages/app/install_record.h"

#include <windows.h>

#include <array>
#include <optional>

#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/tree_removal.h"
#include "runtime/processes/process.h"
#include "runtime/registry/registry.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "stages/app/record_rules.h"
#include "stages/app/uninstall_entries.h"

namespace {

// Searched in this order: the current entry first, then the three the one-word installer wrote.
const std::array<UninstallKey, 4> kEntries{{
    {EntryHive::Machine, CURRENT_UNINSTALL_KEY},
    OLD_UNINSTALL_ENTRIES[0],
    OLD_UNINSTALL_ENTRIES[1],
    OLD_UNINSTALL_ENTRIES[2],
}};

// Clearing one attribute is instant; an attrib that hangs is as one that could not be started.
constexpr std::chrono::seconds ATTRIB_LIMIT{60};

std::optional<std::string> optional_string(const RegKey& key, std::string_view name) {
    auto v = read_string(key, name);
    if (!v) return std::nullopt;
    return std::move(*v);
}

std::optional<InstallRecord> find_in_entries(bool machine_only) {
    for (const UninstallKey& e : kEntries) {
        if (machine_only && e.hive != EntryHive::Machine) continue;
        auto key = open_entry(e, KEY_READ);
        if (!key) continue;
        const std::string version = optional_string(*key, "DisplayVersion").value_or("");
        const std::string folder =
            record_folder(optional_string(*key, "InstallLocation"), optional_string(*key, "UninstallString"));
        if (folder.empty() || version.empty()) continue;
        if (!path_exists(folder)) continue;
        // The old one-word folder is reported under the new name, which need not exist yet.
        return InstallRecord{version, renamed_legacy_folder(folder)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<InstallRecord> find_installation() { return find_in_entries(false); }

std::optional<InstallRecord> find_machine_installation() { return find_in_entries(true); }

namespace {

// The part of the tidy-up outside the installation folder: ProgramData's engine and the entry.
void register_in(const HeldFolder* held, const std::string& folder) {
    bool repoint = false;
    if (held) {
        // One replacing rename, never a delete first: when the new file cannot be moved (an antivirus holding
        // it is enough) both uninstallers stay as the installer left them, and the entry keeps pointing at
        // the one it names.
        bool moved = true;
        if (const auto fresh = find_listed(held->handle.get(), "QuarnGame-Uninstall.exe")) {
            auto file = open_file_in(*held, *fresh, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE);
            moved = file && move_into(file->get(), *held, "uninstall.exe", true);
        }
        repoint = moved && find_listed(held->handle.get(), "uninstall.exe");

        if (find_listed(held->handle.get(), "_uninstall.exe")) {
            // attrib from the system folder: a bare name would be looked up beside the setup first. The file
            // itself goes through the held folder, hidden or not.
            (void)run_and_wait(system_tool_path("attrib"), {"-H", join_path(folder, "_uninstall.exe")}, ATTRIB_LIMIT);
            delete_file_in(held->handle.get(), "_uninstall.exe");
        }
    }

    // Others may make folders in ProgramData: this one is held as itself, and goes only when empty.
    if (const auto data = machine_folder(MachineFolder::ProgramData))
        if (auto engine = hold_folder(join_path(*data, "QUARN GAME"), FolderUse::Change)) {
            delete_file_in(engine->handle.get(), "uninstall-engine.exe");
            remove_if_empty(*engine);
        }

    if (!repoint) return;
    auto key = open_key(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY, KEY_SET_VALUE);
    if (!key) return;
    set_string(*key, "UninstallString", uninstaller_command(folder));
    delete_value(*key, "QuietUninstallString");
}

}  // namespace

void register_uninstaller(const std::string& folder) {
    auto held = hold_folder(folder, FolderUse::Look);
    register_in(held ? &*held : nullptr, folder);
}

void register_uninstaller(const HeldFolder& folder) { register_in(&folder, folder.path); }
