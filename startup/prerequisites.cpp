#include "startup/prerequisites.h"

#include <windows.h>

#include <string>

#include "runtime/environment/env.h"
#include "runtime/registry/registry.h"

namespace {

constexpr const char* VC_RUNTIME_KEYS[] = {
    "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
    "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
};

constexpr const char* WEBVIEW2_CLIENT_ID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The machine's registrations only: a runtime installed for one user lies in a folder that user may
// change, and the elevated setup never loads it, so it does not count as present.
constexpr const char* WEBVIEW2_KEYS[] = {
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\",
    "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\",
};

}  // namespace

bool vc_runtime_present() {
    for (const char* path : VC_RUNTIME_KEYS) {
        auto key = open_key(HKEY_LOCAL_MACHINE, path, KEY_READ);
        if (!key) continue;
        const auto installed = read_dword(*key, "Installed");
        if (installed && *installed == 1) return true;
    }
    return false;
}

bool webview2_present() {
    for (const char* prefix : WEBVIEW2_KEYS) {
        auto key = open_key(HKEY_LOCAL_MACHINE, std::string(prefix) + WEBVIEW2_CLIENT_ID, KEY_READ);
        if (!key) continue;
        const auto version = read_string(*key, "pv");
        if (version && !version->empty() && *version != "0.0.0.0") return true;
    }
    return false;
}
