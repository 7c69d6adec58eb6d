// The environment every program the setup starts is given.
#include "runtime/processes/child_environment.h"

#include <cstddef>
#include <string_view>

#include "runtime/text/path_rules.h"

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
    // Kept in order of upper-case name as they come (a block holds a few dozen), each name once.
    std::vector<std::string> names, entries;
    const auto at = [&](const std::string& name) {
        std::size_t i = 0;
        while (i < names.size() && names[i] < name) ++i;
        return i;
    };
    // The place of the name's entry when there is one already; otherwise the entry is added (npos).
    constexpr std::size_t npos = static_cast<std::size_t>(-1);
    const auto add = [&](std::string name, std::string entry) {
        const std::size_t i = at(name);
        if (i < names.size() && names[i] == name) return i;
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(i), std::move(name));
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
        return npos;
    };
    for (const std::string& entry : machine)
        if (std::string name = name_of(entry); !name.empty()) add(std::move(name), entry);
    // Each value the child must have: in place of the machine's, under the machine's spelling of the name,
    // or added under the usual one.
    const auto put = [&](std::string_view usual, const std::string& value, bool replace) {
        const std::size_t i = add(upper_ascii(usual), std::string(usual) + "=" + value);
        if (i != npos && replace) entries[i] = entries[i].substr(0, entries[i].find('=')) + "=" + value;
    };
    put("Path", child_search_path(places), true);
    const std::string temp = places.temp.value_or(join_path(places.windows_folder, "Temp"));
    put("TEMP", temp, places.temp.has_value());
    put("TMP", temp, places.temp.has_value());
    put("SystemRoot", places.windows_folder, false);
    put("windir", places.windows_folder, false);
    put("ComSpec", join_path(places.system_folder, "cmd.exe"), false);
    return entries;
}
