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

#include "runtime/base/expected.h"
#include "runtime/registry/registry.h"

// Folders of the machine, as the system itself records them (the known folders' values under
// HKEY_LOCAL_MACHINE, which only administrators change), never from the environment: the places where the
// elevated setup may write, delete and run from. Nothing when the system names none usable.
enum class MachineFolder {
    ProgramFiles,    // C:\Program Files: the run lock, the legacy clean-up's old folder, WireSock's purge
    ProgramData,     // the application's engine folder, WireSock's purge
    Public,          // C:\Users\Public: only what the all-users desktop is named by
    CommonPrograms,  // the all-users Start menu: the legacy clean-up's shortcut
    PublicDesktop,   // the all-users desktop: the legacy clean-up's shortcut
};
std::optional<std::string> machine_folder(MachineFolder which);

// The account's own folders, as the system knows them: the profile the machine records for the account,
// the others in the user's own hive (User Shell Folders). The user may point them anywhere, so the setup
// writes and deletes in them only through folders held as themselves, and never loads or runs anything
// from them. Nothing when the system names none, or names one that is no full path, holds a name that
// only the environment could give, or that UTF-8 cannot carry unchanged.
enum class UserFolder {
    LocalAppData,  // the setup log and its MSI logs; the application's fresh-install marker
    Desktop,       // the saved log bundle; the legacy clean-up's shortcut
    Programs,      // the user's Start menu: the legacy clean-up's shortcut
    Profile,       // the bounds of what an old entry in the user's hive may name for the clean-up to remove
    RoamingAppData,  // only what the user's Start menu is named by
    // The account's temporary folder as the system reports it (GetTempPath2W/GetTempPathW), which TMP and
    // TEMP of the environment choose: the setup log's last resort when its own folder cannot be used.
    Temp,
};
std::optional<std::string> user_folder(UserFolder which);

// The account's name, for the log's header only.
std::string user_name_for_log();

// PROCESSOR_ARCHITECTURE as the environment gives it: tells only whether the native x64 driver applies.
std::optional<std::string> processor_architecture();

// PATH's entries that are full paths on local fixed disks (runtime/environment/search_path.h), for the sing-box probe,
// which runs a program found there, held and checked as administrators' own, for its version and nothing
// else. A network share's server chooses what its files' access lists say.
std::vector<std::string> search_path_entries();

// A test build's setting QUARN_TEST_<name> (a shortened bound, Windows' road under Wine); the shipped
// setup reads none and always answers nothing.
std::optional<std::string> test_setting(std::string_view name);
// The test build alone may end the setup at a named point of its run, at once and with nothing tidied, as
// a crash or a power cut would: the setting END_AT=<point>:<n> ends it with TEST_END_CODE the n-th time it
// reaches <point>. The shipped setup never ends here.
void end_here_in_test(std::string_view point);
inline constexpr unsigned TEST_END_CODE = 86;

// The process's own environment, which every web-view browser process inherits: every WEBVIEW2_* variable
// the user's environment brought is removed at start, and the setup then sets only its own.
void drop_user_webview2_variables();
bool set_own_variable(std::string_view name, std::string_view value);

// The signed-in user's hive. What is read there only tells what the user has (a per-user copy, the
// user's own older installation); it never decides what the setup removes outside the user's profile,
// and never names a place to load or run from. The user's own old uninstall entry is deleted here.
Expected<RegKey, LONG> open_user_key(std::string_view path, REGSAM access);
LONG delete_user_key(std::string_view path);
