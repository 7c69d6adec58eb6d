#include "wizard/webview2/runtime_locate.h"

#include <windows.h>

#include "runtime/environment/env.h"
#include "runtime/registry/registry.h"
#include "runtime/text/log_form.h"
#include "runtime/text/path_rules.h"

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
    using Result = Expected<WebView2Runtime>;
    // Only the machine's registration: a per-user one names a folder its user may change, and what is
    // loaded from it would run as administrator. EdgeUpdate is a 32-bit program and registers in the
    // 32-bit view; this view flag is asked for here on purpose, because that is where it lives.
    std::string folder;
    if (auto key = open_key(HKEY_LOCAL_MACHINE, CLIENT_STATE_KEY, KEY_READ | KEY_WOW64_32KEY))
        if (auto text = read_string(*key, "EBWebView")) folder = std::move(*text);
    if (folder.empty())
        return Result::failure(std::string("the WebView2 runtime is not installed: no \"EBWebView\" folder is "
                                           "registered under HKLM\\") +
                               CLIENT_STATE_KEY);
    const std::string library_folder = join_path(folder, "EBWebView\\x64");
    const std::string library = join_path(library_folder, "EmbeddedBrowserWebView.dll");
    if (!path_exists(library))
        return Result::failure("the registered WebView2 runtime is incomplete: missing " + quoted_form(library));
    auto held_folder = hold_admin_only_folder(folder);
    if (!held_folder)
        return Result::failure("the WebView2 runtime in " + quoted_form(folder) + " is not used: " + held_folder.error());
    auto held_library = hold_admin_only_program(library);
    if (!held_library)
        return Result::failure("the WebView2 runtime library " + quoted_form(library) +
                               " is not loaded: " + held_library.error());
    const std::string version(last_path_component(folder));  // a trailing backslash is passed over
    return WebView2Runtime{library_folder, library, looks_like_version(version) ? version : std::string(),
                           std::move(*held_folder), std::move(*held_library)};
}
