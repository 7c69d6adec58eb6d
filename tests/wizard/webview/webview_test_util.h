#pragma once
// Shared by the web-view tests: registering the stand-in runtime in the test's own prefix the way a
// real runtime registers, and reading what the stand-in recorded.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/environment/env.h"
#include "runtime/registry/registry.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace webview_test {

inline constexpr const char* CLIENT_STATE =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const char* CLIENTS =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

inline std::filesystem::path env_path(const char* name) { return path_from(get_env(name).value_or("")); }

inline void set_value(HKEY root, const char* path, const char* name, const std::string& value) {
    set_string(create_key(root, path, KEY_WOW64_32KEY), name, value);
}

inline void delete_key(HKEY root, const char* path) { RegDeleteKeyExW(root, widen(path).c_str(), KEY_WOW64_32KEY, 0); }

// Removes every registration of the runtime from both hives.
inline void unregister_runtimes() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        delete_key(root, CLIENT_STATE);
        delete_key(root, CLIENTS);
    }
}

// Installs the stand-in library as runtime <version> under <base> and registers it in the hive, as
// EdgeUpdate does for a real runtime (32-bit view). Returns the runtime's folder.
inline std::filesystem::path register_runtime(HKEY root, const std::filesystem::path& base, const std::string& version,
                                              bool with_library = true) {
    const std::filesystem::path folder = base / widen(version);
    const std::filesystem::path x64 = folder / L"EBWebView" / L"x64";
    std::filesystem::create_directories(x64);
    if (with_library)
        CopyFileW(env_path("QUARN_STANDIN_DLL").c_str(), (x64 / L"EmbeddedBrowserWebView.dll").c_str(), FALSE);
    set_value(root, CLIENT_STATE, "EBWebView", path_text(folder));
    set_value(root, CLIENTS, "pv", version);
    return folder;
}

// The body file named at the end of a "response" line.
inline std::string body_of(const std::string& response_line) {
    const auto at = response_line.find(" body=");
    if (at == std::string::npos) return "(no body)";
    return read_file(path_from(response_line.substr(at + 6)));
}

// The page as the setup must serve it: the carried file with the version filled in.
inline std::string served_page() {
    return replace_all(read_file(env_path("QUARN_PAGE_DIR") / L"index.html"), "{{VERSION}}", "3.3.3");
}

}  // namespace webview_test
