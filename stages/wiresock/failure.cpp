#include <windows.h>

#include "runtime/registry/registry.h"
#include "stages/wiresock/wiresock.h"

bool reboot_pending() {
    // Only the keys' existence counts.
    return open_key(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending", KEY_READ)
               .has_value() ||
           open_key(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired",
                    KEY_READ)
               .has_value();
}

std::string describe_install_failure(std::int32_t code, std::string_view msi_log) {
    // A missing or unreadable log (empty) only takes the text rules out of play.
    return failure_message(classify_failure(code, reboot_pending(), msi_log));
}
