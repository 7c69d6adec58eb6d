// Which entries of a search path (PATH) the elevated setup may look for a program in, kept apart from the system so
// it can be tested anywhere.
#include "runtime/environment/search_path.h"

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:\..." or "C:/...": a full path on a drive letter, nothing current-folder dependent.
bool is_full_drive_path(std::string_view entry) {
    return entry.size() >= 3 && is_drive_letter(entry[0]) && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/');
}

std::string_view unquoted(std::string_view entry) {
    if (!entry.empty() && entry.front() == '"') entry.remove_prefix(1);
    if (!entry.empty() && entry.back() == '"') entry.remove_suffix(1);
    return entry;
}

}  // namespace

std::vector<std::string> local_fixed_path_entries(std::string_view path_value, const FixedDriveFn& is_fixed_drive) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t end = path_value.find(';');
        const std::string_view entry = unquoted(path_value.substr(0, end));
        if (is_full_drive_path(entry) && is_fixed_drive(entry[0])) out.emplace_back(entry);
        if (end == std::string_view::npos) return out;
        path_value.remove_prefix(end + 1);
    }
}
