#pragma once
// The one gate for what the elevated setup takes from outside what only administrators can write: the
// environment, the signed-in user's registry hive (HKEY_CURRENT_USER) and the user's folders. Nothing
// else in the program reads them (scripts/check-layers.sh fails on a raw read anywhere else), and each
// reader below says what its value may be used for. None of them is ever a place the setup loads or runs
// from; the user's folders are written or deleted in only through folders held as themselves.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/expected.h"
#include "runtime/registry.h"

// Folders of the machine, as the system itself knows them (SHGetKnownFolderPath; Program Files from the
// machine's key that holds that known folder), never from the environment: the places where the elevated
// setup may write, delete and run from.
enum class MachineFolder {
    ProgramFiles,    // C:\Program Files: the default installation, the run lock, WireSock's own folder
    ProgramData,     // the application's engine folder, WireSock's data
    CommonPrograms,  // the all-users Start menu: the legacy clean-up's shortcut
    PublicDesktop,   // the all-users desktop: the legacy clean-up's shortcut
};
std::optional<std::string> machine_folder(MachineFolder which);

// The account's own folders, as the system knows them. Used for the setup log and its MSI logs, the
// saved log bundle, the legacy clean-up's shortcuts and the bounds of what a per-user entry may name;
// never a place to load or run from.
enum class UserFolder {
    LocalAppData,  // the setup log's folder
    Desktop,       // the saved log bundle
    Programs,      // the user's Start menu: the legacy clean-up's shortcut
    Profile,       // what an entry in the user's hive may name for the legacy clean-up to remove
    Temp,          // the setup log's last resort when its own folder cannot be used
};
std::optional<std::string> user_folder(UserFolder which);

// The account's name, for the log's header only.
std::string user_name_for_log();

// PROCESSOR_ARCHITECTURE as the environment gives it: tells only whether the native x64 driver applies.
std::optional<std::string> processor_architecture();

// PATH's entries on local fixed drives only, for the sing-box probe, which asks a program found there for
// its version and nothing else. A network share's server chooses what its files' access lists say.
std::vector<std::string> search_path_entries();

// A test build's setting QUARN_TEST_<name>; the shipped setup reads none and always answers nothing.
std::optional<std::string> test_setting(std::string_view name);

// The process's own environment, which every web-view browser process inherits: every WEBVIEW2_* variable
// the user's environment brought is removed at start, and the setup then sets only its own.
void drop_user_webview2_variables();
bool set_own_variable(std::string_view name, std::string_view value);

// The signed-in user's hive. What is read there only tells what the user has (a per-user copy, the
// user's own older installation); it never decides what the setup removes outside the user's profile.
Expected<RegKey, LONG> open_user_key(std::string_view path, REGSAM access);
LONG delete_user_key(std::string_view path);
