#include <windows.h>

#include "runtime/environment/outside.h"
#include "runtime/files/file_tree.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/msi_products.h"
#include "runtime/registry/registry.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "stages/wiresock/wiresock.h"

namespace {

constexpr const char* USER_UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::optional<std::string> string_value(const RegKey& key, const char* name) {
    auto v = read_string(key, name);
    if (!v) return std::nullopt;
    return std::move(*v);
}

}  // namespace

std::vector<WireSockProduct> list_wiresock_products() {
    // Only what Windows Installer lists for the machine: an uninstall entry is a name on a code that,
    // under the user's hive, anyone signed in may write.
    auto listed = machine_msi_products();
    if (!listed) {
        // Nothing is taken for installed then, and nothing removed; the log says why.
        log_line("wiresock: Windows Installer could not say what is installed: " + listed.error());
        return {};
    }
    return wiresock_products(*listed);
}

std::vector<WireSockProduct> list_per_user_wiresock_entries() {
    std::vector<UserUninstallEntry> entries;
    auto root = open_user_key(USER_UNINSTALL, KEY_READ);
    if (!root) return {};
    for (auto& name : list_subkeys(*root)) {
        if (!name) continue;  // an index whose name cannot be read
        auto sub = open_key(*root, *name, KEY_READ);
        if (!sub) continue;
        entries.push_back({*name, string_value(*sub, "DisplayName"), string_value(*sub, "DisplayVersion")});
    }
    return per_user_wiresock_entries(entries);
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
