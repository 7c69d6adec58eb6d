#include "runtime/child_environment.h"

#include <algorithm>
#include <string_view>

#include "runtime/path_rules.h"

namespace {

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The entry's name in upper case; empty for an entry that names no variable.
std::string name_of(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    if (eq == 0 || eq == std::string_view::npos) return {};
    return upper_ascii(entry.substr(0, eq));
}

}  // namespace

std::string child_search_path(const ChildPlaces& places) {
    return places.system_folder + ";" + places.windows_folder + ";" + join_path(places.system_folder, "Wbem");
}

std::vector<std::string> child_environment(const std::vector<std::string>& machine, const ChildPlaces& places) {
    struct Entry {
        std::string name;  // upper case
        std::string text;
    };
    std::vector<Entry> out;
    const auto find = [&](std::string_view name) {
        return std::find_if(out.begin(), out.end(), [&](const Entry& e) { return e.name == name; });
    };
    for (const std::string& entry : machine) {
        std::string name = name_of(entry);
        if (name.empty() || find(name) != out.end()) continue;
        out.push_back({std::move(name), entry});
    }
    // Each value the child must have: in place of the machine's under the machine's spelling of the name,
    // or added under the usual one.
    const auto put = [&](std::string_view usual, const std::string& value, bool replace) {
        const auto at = find(upper_ascii(usual));
        if (at == out.end()) {
            out.push_back({upper_ascii(usual), std::string(usual) + "=" + value});
        } else if (replace) {
            at->text = at->text.substr(0, at->text.find('=')) + "=" + value;
        }
    };
    put("Path", child_search_path(places), true);
    const std::string temp = places.temp.value_or(join_path(places.windows_folder, "Temp"));
    put("TEMP", temp, places.temp.has_value());
    put("TMP", temp, places.temp.has_value());
    put("SystemRoot", places.windows_folder, false);
    put("windir", places.windows_folder, false);
    put("ComSpec", join_path(places.system_folder, "cmd.exe"), false);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    std::vector<std::string> entries;
    entries.reserve(out.size());
    for (Entry& e : out) entries.push_back(std::move(e.text));
    return entries;
}
