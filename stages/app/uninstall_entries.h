#pragma once
// The uninstall entries of the application: the current one, and the three the one-word installer of
// older versions wrote, which the record reads after the current one and the legacy clean-up removes.
#include <windows.h>

#include <array>

struct UninstallEntry {
    HKEY root;
    const char* path;
};

inline constexpr const char* CURRENT_UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";

inline const std::array<UninstallEntry, 3> OLD_UNINSTALL_ENTRIES{{
    {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
    {HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
}};
