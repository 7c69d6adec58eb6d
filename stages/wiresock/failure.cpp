#include <windows.h>

#include <fstream>
#include <iterator>

#include "runtime/registry.h"
#include "stages/wiresock/wiresock.h"

bool reboot_pending() {
    // Only the keys' existence counts.
    return open_key(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending", KEY_READ)
               .has_value() ||
           open_key(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired", KEY_READ)
               .has_value();
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string describe_install_failure(std::int32_t code, const std::filesystem::path& msi_log) {
    // An unreadable log only takes the text rules out of play.
    const std::string bytes = read_file_bytes(msi_log).value_or(std::string());
    return failure_message(classify_failure(code, reboot_pending(), bytes));
}
