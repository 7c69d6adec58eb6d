#include "stages/app/legacy_rules.h"

#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "stages/app/record_rules.h"

namespace {

bool is_drive_component(std::string_view c) { return c.size() == 2 && c[1] == ':'; }

}  // namespace

std::vector<std::string> folder_components(std::string_view path) {
    std::vector<std::string> out;
    for (const std::string_view part : path_components(path)) out.push_back(to_lower_full(part));
    return out;
}

bool folder_contains(std::string_view outer, std::string_view inner) {
    const auto o = folder_components(outer);
    const auto n = folder_components(inner);
    if (o.size() > n.size()) return false;
    for (std::size_t k = 0; k < o.size(); ++k) {
        if (o[k] != n[k]) return false;
    }
    return true;
}

bool is_root_folder(std::string_view path) {
    const auto parts = folder_components(path);
    if (parts.empty()) return true;
    if (is_unc_path(path)) return parts.size() <= 2;
    return parts.size() == 1 && is_drive_component(parts[0]);
}

std::string candidate_folder(std::string_view location) {
    return is_bare_drive(location) ? std::string(location) + "\\" : std::string(location);
}

CandidateAction candidate_action(std::string_view candidate, bool holds_install, bool old_exe_exists) {
    if (holds_install) return CandidateAction::DeleteOldExe;
    if (!old_exe_exists) return CandidateAction::Leave;
    const auto parts = folder_components(candidate);
    const bool own_folder = !parts.empty() && parts.back() == "quarngame";
    if (own_folder && is_absolute_path(candidate) && !is_root_folder(candidate)) return CandidateAction::RemoveFolder;
    return CandidateAction::DeleteOldExe;
}

std::optional<std::vector<std::string>> steps_below(std::string_view folder, std::string_view profile) {
    const auto full_on_drive = [](std::string_view p) { return is_absolute_path(p) && !is_unc_path(p); };
    if (!full_on_drive(folder) || !full_on_drive(profile)) return std::nullopt;
    const auto outer = path_components(profile);
    const auto inner = path_components(folder);
    if (inner.size() <= outer.size()) return std::nullopt;
    for (std::size_t k = 0; k < outer.size(); ++k)
        if (to_lower_full(outer[k]) != to_lower_full(inner[k])) return std::nullopt;
    std::vector<std::string> steps;
    for (std::size_t k = outer.size(); k < inner.size(); ++k) {
        if (inner[k] == "..") return std::nullopt;
        steps.emplace_back(inner[k]);
    }
    return steps;
}

std::string strip_verbatim_prefix(std::string_view path) {
    auto starts = [&](std::string_view prefix) {
        return path.size() >= prefix.size() && to_lower_full(path.substr(0, prefix.size())) == to_lower_full(prefix);
    };
    for (std::string_view device : {"\\\\?\\", "\\\\.\\"}) {
        if (starts(std::string(device) + "UNC\\")) return "\\\\" + std::string(path.substr(8));
        if (starts(device)) return std::string(path.substr(4));
    }
    return std::string(path);
}

std::vector<std::string> folder_and_ancestors(std::string_view folder) {
    std::vector<std::string> out;
    for (std::string f(folder); !f.empty(); f = parent_folder(f)) out.push_back(f);
    return out;
}
