// Windows path rules on UTF-8 text, for paths the setup reads, builds or compares.
#include "runtime/text/path_rules.h"

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

bool is_bare_drive(std::string_view p) {
    return p.size() == 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

bool is_unc_path(std::string_view p) { return p.size() >= 2 && is_path_separator(p[0]) && is_path_separator(p[1]); }

std::size_t path_root_length(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':') return (p.size() >= 3 && is_path_separator(p[2])) ? 3 : 2;
    if (is_unc_path(p)) {
        std::size_t i = 2;
        for (int part = 0; part < 2 && i <= p.size(); ++part) {
            while (i < p.size() && !is_path_separator(p[i])) ++i;
            if (i < p.size()) ++i;
        }
        return i;
    }
    return (!p.empty() && is_path_separator(p[0])) ? 1 : 0;
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = i;
        while (j < path.size() && !is_path_separator(path[j])) ++j;
        const std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") out.push_back(part);
        i = j + 1;
    }
    return out;
}

std::string_view last_path_component(std::string_view path) {
    while (!path.empty() && is_path_separator(path.back())) path.remove_suffix(1);
    const std::size_t root = path_root_length(path);
    if (path.size() <= root) return {};
    std::size_t start = path.size();
    while (start > root && !is_path_separator(path[start - 1])) --start;
    return path.substr(start);
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && !is_path_separator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
    out += name;
    return out;
}

bool is_absolute_path(std::string_view path) {
    return is_unc_path(path) || (path.size() >= 3 && path[1] == ':' && is_path_separator(path[2]));
}
