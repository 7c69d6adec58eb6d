#include "stages/app/install_record.h"

#include <windows.h>

#include <array>
#include <optional>

#include "runtime/env.h"
#include "runtime/path_rules.h"
#include "runtime/process.h"
#include "runtime/registry.h"
#include "runtime/win_text.h"
#include "stages/app/record_rules.h"
#include "stages/app/uninstall_entries.h"

namespace {

// Searched in this order: the current entry first, then the three the one-word installer wrote.
const std::array<UninstallEntry, 4> kEntries{{
    {HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY},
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
    for (const UninstallEntry& e : kEntries) {
        if (machine_only && e.root != HKEY_LOCAL_MACHINE) continue;
        auto key = open_key(e.root, e.path, KEY_READ);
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

void register_uninstaller(const std::string& folder) {
    const std::string kept = join_path(folder, "uninstall.exe");
    const std::string fresh = join_path(folder, "QuarnGame-Uninstall.exe");
    // One replacing rename, never a delete first: when the new file cannot be moved (an antivirus holding
    // it is enough) both uninstallers stay as the installer left them, and the entry keeps pointing at
    // the one it names.
    const bool moved =
        !path_exists(fresh) || MoveFileExW(widen(fresh).c_str(), widen(kept).c_str(), MOVEFILE_REPLACE_EXISTING);
    const bool repoint = moved && path_exists(kept);

    const std::string hidden = join_path(folder, "_uninstall.exe");
    if (path_exists(hidden)) {
        // attrib from the system folder: a bare name would be looked up beside the setup first.
        (void)run_and_wait(system_tool_path("attrib"), {"-H", hidden}, ATTRIB_LIMIT);
        DeleteFileW(widen(hidden).c_str());
    }

    const std::string engine_dir = join_path(get_env("ProgramData").value_or("C:\\ProgramData"), "QUARN GAME");
    DeleteFileW(widen(join_path(engine_dir, "uninstall-engine.exe")).c_str());
    RemoveDirectoryW(widen(engine_dir).c_str());  // only succeeds when the folder is empty

    if (!repoint) return;
    auto key = open_key(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY, KEY_SET_VALUE);
    if (!key) return;
    set_string(*key, "UninstallString", uninstaller_command(folder));
    delete_value(*key, "QuietUninstallString");
}
