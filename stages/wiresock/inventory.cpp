/*
 * Answers what is registered as installed and where the client sits on disk. Rows go from
 * read_root into add_wiresock_products, which filters and merges them, and the version lookup
 * works on that merged list. The folder and binary checks take a separate path, through one
 * location value in the registry.
 */
#include <windows.h>

#include "runtime/file_tree.h"
#include "runtime/path_rules.h"
#include "runtime/registry.h"
#include "runtime/win_text.h"
#include "stages/wiresock/wiresock.h"

namespace {

constexpr const char* UNINSTALL_64 = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* UNINSTALL_32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::optional<std::string> string_value(const RegKey& key, const char* name) {
    auto v = read_string(key, name);
    if (!v) return std::nullopt;
    return std::move(*v);
}

// A root or subkey that cannot be opened is passed over, so an empty result also covers a root
// that does not exist.
std::vector<UninstallEntry> read_root(HKEY hive, const char* path) {
    std::vector<UninstallEntry> entries;
    auto root = open_key(hive, path, KEY_READ);
    if (!root) return entries;
    for (auto& name : list_subkeys(*root)) {
        if (!name) continue;  // an index whose name cannot be read
        auto sub = open_key(*root, *name, KEY_READ);
        if (!sub) continue;
        entries.push_back({*name, string_value(*sub, "DisplayName"), string_value(*sub, "DisplayVersion")});
    }
    return entries;
}

}  // namespace

// The order of the roots matters: when two of them hold the same key name, the row from the
// earlier call stays.
std::vector<WireSockProduct> list_wiresock_products() {
    std::vector<WireSockProduct> list;
    add_wiresock_products(list, read_root(HKEY_LOCAL_MACHINE, UNINSTALL_64));
    add_wiresock_products(list, read_root(HKEY_LOCAL_MACHINE, UNINSTALL_32));
    add_wiresock_products(list, read_root(HKEY_CURRENT_USER, UNINSTALL_64));
    return list;
}

std::optional<std::string> installed_client_version() { return first_client_version(list_wiresock_products()); }

// A missing or blank value leads to the default folder, which must exist as well.
std::optional<std::string> client_install_dir() {
    std::optional<std::string> location;
    if (auto key = open_key(HKEY_LOCAL_MACHINE, CLIENT_LOCATION_KEY, KEY_READ))
        location = string_value(*key, "InstallLocation");
    // A set location that does not exist does not fall back to the default folder.
    std::string candidate = usable_install_location(location) ? *location : std::string(DEFAULT_CLIENT_DIR);
    if (!is_folder(candidate)) return std::nullopt;
    return candidate;
}

bool client_binary_present() {
    const auto dir = client_install_dir();
    if (!dir) return false;
    return is_file(join_path(*dir, "bin\\wiresock-client.exe"));
}
