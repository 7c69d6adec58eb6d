#include "wizard/webview2/runtime_locate.h"

#include <windows.h>

#include <vector>

#include "runtime/env.h"
#include "runtime/log_form.h"
#include "runtime/path_rules.h"
#include "runtime/registry.h"
#include "runtime/win_text.h"

namespace {

constexpr const char* CLIENT_STATE_KEY =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// A runtime folder is named after its version: digits and dots only.
bool looks_like_version(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!(c >= '0' && c <= '9') && c != '.') return false;
    return true;
}

}  // namespace

Expected<WebView2Runtime> locate_webview2_runtime() {
    struct Hive {
        HKEY root;
        const char* name;
    };
    const Hive hives[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
    std::vector<std::string> without_library;
    for (const Hive& hive : hives) {
        // EdgeUpdate is a 32-bit program and registers in the 32-bit view; this view flag is asked for
        // here on purpose, because that is where the runtime's registration lives.
        auto key = open_key(hive.root, CLIENT_STATE_KEY, KEY_READ | KEY_WOW64_32KEY);
        if (!key) continue;
        auto folder_text = read_string(*key, "EBWebView");
        if (!folder_text || folder_text->empty()) continue;
        const std::string& folder = *folder_text;
        const std::string library_folder = join_path(folder, "EBWebView\\x64");
        const std::string library = join_path(library_folder, "EmbeddedBrowserWebView.dll");
        if (!path_exists(library)) {
            without_library.push_back(std::string(hive.name) + " " + quoted_form(library));
            continue;
        }
        const std::string version(last_path_component(folder));  // a trailing backslash is passed over
        return WebView2Runtime{library_folder, library, looks_like_version(version) ? version : std::string()};
    }
    if (!without_library.empty())
        return Expected<WebView2Runtime>::failure("the registered WebView2 runtime is incomplete: missing " +
                                                  list_form(without_library));
    return Expected<WebView2Runtime>::failure(
        std::string(
            "the WebView2 runtime is not installed: no \"EBWebView\" folder is registered under HKLM or HKCU\\") +
        CLIENT_STATE_KEY);
}
