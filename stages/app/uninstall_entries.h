#pragma once
// The uninstall entries of the application: the current one, and the three the one-word installer of
// older versions wrote, which the record reads after the current one and the legacy clean-up removes.
#include <windows.h>

#include <array>
#include <string_view>

#include "runtime/environment/outside.h"
#include "runtime/registry/registry.h"

// Whose registry an entry lies in: the machine's, or the signed-in user's own hive, which only the gate
// (runtime/environment/outside.h) opens, and whose entry names only what the user has.
enum class EntryHive { Machine, User };

// Where one entry is: its hive and key path (what an entry says is the WireSock inventory's business).
struct UninstallKey {
    EntryHive hive;
    const char* path;
};

inline constexpr const char* CURRENT_UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";

inline const std::array<UninstallKey, 3> OLD_UNINSTALL_ENTRIES{{
    {EntryHive::Machine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
    {EntryHive::Machine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
    {EntryHive::User, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
}};

inline Expected<RegKey, LONG> open_entry(const UninstallKey& e, REGSAM access) {
    return e.hive == EntryHive::User ? open_user_key(e.path, access) : open_key(HKEY_LOCAL_MACHINE, e.path, access);
}

inline LONG delete_entry(const UninstallKey& e) {
    return e.hive == EntryHive::User ? delete_user_key(e.path) : delete_tree(HKEY_LOCAL_MACHINE, e.path);
}
