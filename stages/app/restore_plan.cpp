#include "stages/app/restore_plan.h"

#include <map>
#include <set>

#include "runtime/text/text.h"
#include "stages/app/record_text.h"

namespace {

constexpr std::string_view HEADER = "quarn-game previous installation 2";

char kind_letter(TreeItem::Kind k) { return k == TreeItem::Kind::File ? 'f' : k == TreeItem::Kind::Folder ? 'd' : 'l'; }

}  // namespace

std::string encode_copy_record(const CopyRecord& r) {
    std::string out = std::string(HEADER) + "\n";
    out += "folder\t" + escaped_field(r.folder) + "\n";
    out += std::string("folder existed\t") + (r.folder_existed ? "1" : "0") + "\n";
    out += std::string("entry existed\t") + (r.entry_existed ? "1" : "0") + "\n";
    for (const EntryValue& v : r.entry)
        out += "value\t" + escaped_field(v.name) + "\t" + std::to_string(v.type) + "\t" + hex_of_bytes(v.data) + "\n";
    for (const TreeItem& i : r.items)
        out += std::string("item\t") + kind_letter(i.kind) + "\t" + std::to_string(i.attributes) + "\t" +
               std::to_string(i.stamp.size) + "\t" + std::to_string(i.stamp.change_time) + "\t" +
               std::to_string(i.stamp.write_time) + "\t" + escaped_field(i.path) + "\n";
    return out + "end\n";
}

std::optional<CopyRecord> decode_copy_record(std::string_view text) {
    const auto lines = whole_lines(text);
    if (!lines || lines->empty() || lines->front() != HEADER) return std::nullopt;
    CopyRecord r;
    bool ended = false, have_folder = false;
    for (std::size_t n = 1; n < lines->size(); ++n) {
        if (ended) return std::nullopt;
        const auto f = split_fields((*lines)[n]);
        if (f[0] == "end" && f.size() == 1) {
            ended = true;
        } else if (f[0] == "folder" && f.size() == 2) {
            auto folder = unescaped_field(f[1]);
            if (!folder || folder->empty()) return std::nullopt;
            r.folder = *folder;
            have_folder = true;
        } else if ((f[0] == "folder existed" || f[0] == "entry existed") && f.size() == 2 &&
                   (f[1] == "0" || f[1] == "1")) {
            (f[0] == "folder existed" ? r.folder_existed : r.entry_existed) = f[1] == "1";
        } else if (f[0] == "value" && f.size() == 4) {
            auto name = unescaped_field(f[1]);
            auto type = number_field<std::uint32_t>(f[2]);
            auto data = bytes_of_hex(f[3]);
            if (!name || !type || !data) return std::nullopt;
            r.entry.push_back({*name, *type, *data});
        } else if (f[0] == "item" && f.size() == 7 && f[1].size() == 1) {
            TreeItem i;
            const char k = f[1][0];
            if (k == 'f')
                i.kind = TreeItem::Kind::File;
            else if (k == 'd')
                i.kind = TreeItem::Kind::Folder;
            else if (k == 'l')
                i.kind = TreeItem::Kind::Link;
            else
                return std::nullopt;
            auto attributes = number_field<std::uint32_t>(f[2]);
            auto size = number_field<std::uint64_t>(f[3]);
            auto change = number_field<std::uint64_t>(f[4]);
            auto write = number_field<std::uint64_t>(f[5]);
            auto path = unescaped_field(f[6]);
            if (!attributes || !size || !change || !write || !path || path->empty()) return std::nullopt;
            i.attributes = *attributes;
            i.stamp = {*size, *change, *write};
            i.path = *path;
            r.items.push_back(std::move(i));
        } else {
            return std::nullopt;
        }
    }
    if (!ended || !have_folder) return std::nullopt;
    return r;
}

RestorePlan restore_plan(const std::vector<TreeItem>& copied, const std::vector<TreeItem>& now) {
    std::map<std::string, const TreeItem*> by_key;
    for (const TreeItem& c : copied) by_key[to_lower_full(c.path)] = &c;
    const auto same = [](const TreeItem& c, const TreeItem& n) { return c.kind == n.kind && c.path == n.path; };

    RestorePlan plan;
    std::set<std::string> removed;  // keys of removed folders, whose contents go with them
    std::map<std::string, const TreeItem*> kept;
    const auto inside_removed = [&](const std::string& key) {
        for (std::size_t sep = key.find('\\'); sep != std::string::npos; sep = key.find('\\', sep + 1))
            if (removed.count(key.substr(0, sep))) return true;
        return false;
    };
    for (const TreeItem& n : now) {
        const std::string key = to_lower_full(n.path);
        if (inside_removed(key)) continue;
        const auto it = by_key.find(key);
        if (it != by_key.end() && same(*it->second, n)) {
            kept[key] = &n;
            continue;
        }
        plan.remove.push_back(n.path);
        removed.insert(key);
    }
    for (const TreeItem& c : copied) {
        const auto it = kept.find(to_lower_full(c.path));
        const TreeItem* n = it == kept.end() ? nullptr : it->second;
        if (c.kind == TreeItem::Kind::Folder && !n) plan.make_folders.push_back(c.path);
        if (c.kind != TreeItem::Kind::File) continue;
        const StampMove move = n ? stamp_move(c.stamp, n->stamp) : StampMove::Content;
        if (move == StampMove::Content) plan.put_back.push_back(c.path);
        if (move == StampMove::OnlyChangeTime) plan.compare.push_back(c.path);
    }
    return plan;
}
