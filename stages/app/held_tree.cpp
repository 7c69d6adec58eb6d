#include "stages/app/held_tree.h"

#include <cstring>

#include "runtime/files/tree_removal.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

using Result = Status<std::string>;

constexpr int REMOVAL_TRIES = 50;
constexpr DWORD REMOVAL_PAUSE_MS = 100;

Result survey_into(const HeldFolder& folder, const std::string& relative, std::vector<TreeItem>& out, bool& link,
                   bool keep_links) {
    const auto entries = list_folder(folder.handle.get());
    if (!entries) return Result::failure(folder.path + ": " + last_os_error_text());
    std::vector<const Listed*> folders;
    for (const Listed& e : *entries) {
        const std::string name = narrow(e.name);
        if (e.facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (keep_links) {
                out.push_back({below(relative, name), TreeItem::Kind::Link, e.facts.attributes, {}});
                continue;
            }
            link = true;
            return Result::failure(join_path(folder.path, name) + " is a link (a reparse point)");
        }
        if (e.facts.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back({below(relative, name), TreeItem::Kind::Folder, e.facts.attributes, {}});
            folders.push_back(&e);
            continue;
        }
        auto file = open_file_in(folder, e, FILE_READ_ATTRIBUTES, SHARE_ALL);
        const auto facts = file ? handle_facts(file->get()) : std::nullopt;
        if (!facts)
            return Result::failure(file ? join_path(folder.path, name) + ": " + last_os_error_text() : file.error());
        out.push_back({below(relative, name),
                       TreeItem::Kind::File,
                       facts->entry.attributes,
                       {facts->size, facts->change_time, facts->write_time}});
    }
    for (const Listed* e : folders) {
        auto inner = enter_folder(folder, *e, FolderUse::Look);
        if (!inner) return Result::failure(inner.error());
        if (auto s = survey_into(*inner, below(relative, narrow(e->name)), out, link, keep_links); !s) return s;
    }
    return {};
}

std::optional<bool> same_content(HANDLE a, HANDLE b) {
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        DWORD na = 0, nb = 0;
        if (!ReadFile(a, ba.data(), static_cast<DWORD>(ba.size()), &na, nullptr) ||
            !ReadFile(b, bb.data(), static_cast<DWORD>(bb.size()), &nb, nullptr))
            return std::nullopt;
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
        if (na == 0) return true;
    }
}

}  // namespace

std::pair<std::string_view, std::string_view> split_relative(std::string_view relative) {
    const auto sep = relative.rfind('\\');
    if (sep == std::string_view::npos) return {{}, relative};
    return {relative.substr(0, sep), relative.substr(sep + 1)};
}

std::string below(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "\\" + std::string(name);
}

Expected<const HeldFolder*> folder_at(HeldTree& tree, std::string_view relative, bool make) {
    using Found = Expected<const HeldFolder*>;
    if (relative.empty()) return tree.root;
    const std::string key = to_lower_full(relative);
    if (auto it = tree.below.find(key); it != tree.below.end()) return &it->second;
    const auto [parent_path, name] = split_relative(relative);
    auto parent = folder_at(tree, parent_path, make);
    if (!parent) return parent;
    const HeldFolder& in = **parent;
    auto held = make && !find_listed(in.handle.get(), name) ? make_folder_in(in, name, FolderUse::Look)
                                                            : enter_folder(in, name, FolderUse::Look);
    if (!held) return Found::failure(held.error());
    return &tree.below.emplace(key, std::move(*held)).first->second;
}

Expected<std::vector<TreeItem>> survey(const HeldFolder& root, bool& link, bool keep_links) {
    std::vector<TreeItem> items;
    link = false;
    if (auto s = survey_into(root, "", items, link, keep_links); !s)
        return Expected<std::vector<TreeItem>>::failure(s.error());
    return items;
}

std::optional<bool> same_file_content(const HeldFolder& da, std::string_view a, const HeldFolder& db,
                                      std::string_view b) {
    const auto fa = open_file_in(da, a, GENERIC_READ, SHARE_ALL);
    const auto fb = open_file_in(db, b, GENERIC_READ, SHARE_ALL);
    if (!fa || !fb) return std::nullopt;
    return same_content(fa->get(), fb->get());
}

bool remove_patiently(HANDLE folder, bool itself) {
    for (int tries = 1;; ++tries) {
        if (itself ? remove_held_tree(folder) : empty_held_folder(folder)) return true;
        if (tries == REMOVAL_TRIES) return false;
        Sleep(REMOVAL_PAUSE_MS);
    }
}
