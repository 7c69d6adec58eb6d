#include "stages/app/record_rules.h"

#include "runtime/base/constants.h"
#include "runtime/text/path_rules.h"

std::string strip_outer_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

std::string strip_location(std::string_view text) {
    std::string s = strip_outer_quotes(text);
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

std::string parent_folder(std::string_view path) {
    // Backslashes separate, so an uninstall command's switches ("/S") after the path do no harm. A path
    // written with forward slashes only separates at them instead; there a switch would read as a
    // component, so the path ends at its closing quote or at a space before a slash.
    char sep = '\\';
    if (path.find('\\') == std::string_view::npos) {
        sep = '/';
        path = path.substr(0, path.find('"'));
        path = path.substr(0, path.find(" /"));
    }
    const std::size_t root = path_root_length(path);
    std::size_t end = path.size();
    while (end > root && path[end - 1] == sep) --end;
    if (end <= root) return {};  // only a root, or nothing: no parent
    std::size_t cut = end;
    while (cut > root && path[cut - 1] != sep) --cut;
    // cut is now just past the separator before the last component (or at the root's end).
    while (cut > root && path[cut - 1] == sep) --cut;
    return std::string(path.substr(0, cut));
}

std::string record_folder(const std::optional<std::string>& install_location,
                          const std::optional<std::string>& uninstall_string) {
    std::string location = install_location.value_or("");
    if (location.empty()) location = parent_folder(strip_outer_quotes(uninstall_string.value_or("")));
    return strip_location(location);
}

std::string renamed_legacy_folder(std::string_view folder) {
    std::size_t start = folder.size();
    while (start > 0 && !is_path_separator(folder[start - 1])) --start;
    if (folder.substr(start) != "QuarnGame") return std::string(folder);
    return std::string(folder.substr(0, start)) + APP_FOLDER_NAME;
}

std::string uninstaller_command(std::string_view folder) { return "\"" + std::string(folder) + "\\uninstall.exe\""; }
