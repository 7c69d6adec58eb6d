#include "stages/app/legacy_cleanup.h"

#include <windows.h>

#include <array>
#include <vector>

#include "runtime/env.h"
#include "runtime/file_tree.h"
#include "runtime/process.h"
#include "runtime/registry.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"
#include "stages/app/legacy_rules.h"
#include "stages/app/record_rules.h"

namespace {

struct Entry {
    HKEY root;
    const char* path;
};

const std::array<Entry, 3> kOldEntries{{
    {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
    {HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
}};

struct ShortcutPlace {
    const char* variable;
    const wchar_t* subfolder;
};

constexpr std::array<ShortcutPlace, 4> kShortcutPlaces{{
    {"ProgramData", L"Microsoft\\Windows\\Start Menu\\Programs"},
    {"APPDATA", L"Microsoft\\Windows\\Start Menu\\Programs"},
    {"PUBLIC", L"Desktop"},
    {"USERPROFILE", L"Desktop"},
}};

constexpr const wchar_t* kOldExe = L"QuarnGame.exe";


}  // namespace

void clean_legacy_install(const std::string& install_folder) {
    // An old copy still running would keep its files open; taskkill from the system folder, never a
    // taskkill.exe that happens to sit beside the setup.
    (void)run_and_wait(path_text(system_tool_path("taskkill")), {"/F", "/IM", "QuarnGame.exe"});

    std::vector<std::string> candidates;
    for (const Entry& e : kOldEntries) {
        auto key = open_key(e.root, e.path, KEY_READ);
        if (!key) continue;
        auto location = read_string(*key, "InstallLocation");
        const std::string folder = strip_location(location ? *location : std::string());
        if (!folder.empty()) candidates.push_back(folder);
        delete_tree(e.root, e.path);
    }
    if (auto program_files = get_env("ProgramFiles"))
        candidates.push_back(path_text(path_from(*program_files) / L"QuarnGame"));

    for (const std::string& candidate : candidates) {
        const std::filesystem::path dir = path_from(candidate);
        const std::filesystem::path old_exe = dir / kOldExe;
        switch (candidate_action(candidate, install_folder, path_exists(old_exe))) {
            case CandidateAction::DeleteOldExe:
                DeleteFileW(old_exe.c_str());
                break;
            case CandidateAction::RemoveFolder:
                remove_tree(dir);
                break;
            case CandidateAction::Leave:
                break;
        }
    }

    for (const ShortcutPlace& place : kShortcutPlaces) {
        const auto base = get_env(place.variable);
        if (!base) continue;
        DeleteFileW((path_from(*base) / place.subfolder / L"QuarnGame.lnk").c_str());
    }

    log_line("legacy QuarnGame install cleaned up");
}
