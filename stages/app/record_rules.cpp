#include "stages/app/record_rules.h"

#include "runtime/constants.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Length of the root part: "C:\", "C:", "\\server\share\", "\" or nothing.
std::size_t root_length(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':') return (p.size() >= 3 && is_separator(p[2])) ? 3 : 2;
    if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        std::size_t i = 2;
        for (int part = 0; part < 2 && i <= p.size(); ++part) {
            while (i < p.size() && !is_separator(p[i])) ++i;
            if (i < p.size()) ++i;
        }
        return i;
    }
    return (!p.empty() && is_separator(p[0])) ? 1 : 0;
}

}  // namespace

bool is_absolute_path(std::string_view p) {
    const bool unc = p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]);
    return unc || (p.size() >= 3 && p[1] == ':' && is_separator(p[2]));
}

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
    // Only backslashes separate here: an uninstall command's switches ("/S") follow the path.
    const std::size_t root = root_length(path);
    std::size_t end = path.size();
    while (end > root && path[end - 1] == '\\') --end;
    if (end <= root) return {};  // only a root, or nothing: no parent
    std::size_t cut = end;
    while (cut > root && path[cut - 1] != '\\') --cut;
    // cut is now just past the backslash before the last component (or at the root's end).
    while (cut > root && path[cut - 1] == '\\') --cut;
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
    while (start > 0 && !is_separator(folder[start - 1])) --start;
    if (folder.substr(start) != "QuarnGame") return std::string(folder);
    return std::string(folder.substr(0, start)) + APP_FOLDER_NAME;
}

std::string uninstaller_command(std::string_view folder) {
    return "\"" + std::string(folder) + "\\uninstall.exe\"";
}
