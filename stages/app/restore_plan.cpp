#include "stages/app/restore_plan.h"

#include <charconv>
#include <map>
#include <set>

#include "runtime/text.h"

namespace {

constexpr std::string_view HEADER = "quarn-game previous installation 1";

// Tabs, line ends and the escape itself are written as %XX, so that every field stays on its line.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string hex_bytes(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::optional<std::string> bytes_of_hex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

template <class T>
std::optional<T> number(std::string_view text) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

const char* state_name(CopyRecord::State s) {
    switch (s) {
        case CopyRecord::State::Copying: return "copying";
        case CopyRecord::State::Whole: return "whole";
        case CopyRecord::State::Discard: return "discard";
    }
    return "";
}

char kind_letter(TreeItem::Kind k) { return k == TreeItem::Kind::File ? 'f' : k == TreeItem::Kind::Folder ? 'd' : 'l'; }

}  // namespace

std::string encode_copy_record(const CopyRecord& r) {
    std::string out = std::string(HEADER) + "\n";
    out += std::string("state\t") + state_name(r.state) + "\n";
    out += "folder\t" + escaped(r.folder) + "\n";
    out += std::string("folder existed\t") + (r.folder_existed ? "1" : "0") + "\n";
    out += std::string("entry existed\t") + (r.entry_existed ? "1" : "0") + "\n";
    for (const EntryValue& v : r.entry)
        out += "value\t" + escaped(v.name) + "\t" + std::to_string(v.type) + "\t" + hex_bytes(v.data) + "\n";
    for (const TreeItem& i : r.items)
        out += std::string("item\t") + kind_letter(i.kind) + "\t" + std::to_string(i.attributes) + "\t" +
               std::to_string(i.stamp.size) + "\t" + std::to_string(i.stamp.change_time) + "\t" +
               std::to_string(i.stamp.write_time) + "\t" + escaped(i.path) + "\n";
    return out + "end\n";
}

std::optional<CopyRecord> decode_copy_record(std::string_view text) {
    CopyRecord r;
    bool header = false, ended = false, have_state = false, have_folder = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) return std::nullopt;  // a record cut short ends in a partial line
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (ended) return std::nullopt;
        if (!header) {
            if (line != HEADER) return std::nullopt;
            header = true;
            continue;
        }
        const auto f = fields(line);
        if (f[0] == "end" && f.size() == 1) {
            ended = true;
        } else if (f[0] == "state" && f.size() == 2) {
            if (f[1] == "copying")
                r.state = CopyRecord::State::Copying;
            else if (f[1] == "whole")
                r.state = CopyRecord::State::Whole;
            else if (f[1] == "discard")
                r.state = CopyRecord::State::Discard;
            else
                return std::nullopt;
            have_state = true;
        } else if (f[0] == "folder" && f.size() == 2) {
            auto folder = unescaped(f[1]);
            if (!folder || folder->empty()) return std::nullopt;
            r.folder = *folder;
            have_folder = true;
        } else if ((f[0] == "folder existed" || f[0] == "entry existed") && f.size() == 2 &&
                   (f[1] == "0" || f[1] == "1")) {
            (f[0] == "folder existed" ? r.folder_existed : r.entry_existed) = f[1] == "1";
        } else if (f[0] == "value" && f.size() == 4) {
            auto name = unescaped(f[1]);
            auto type = number<std::uint32_t>(f[2]);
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
            auto attributes = number<std::uint32_t>(f[2]);
            auto size = number<std::uint64_t>(f[3]);
            auto change = number<std::uint64_t>(f[4]);
            auto write = number<std::uint64_t>(f[5]);
            auto path = unescaped(f[6]);
            if (!attributes || !size || !change || !write || !path || path->empty()) return std::nullopt;
            i.attributes = *attributes;
            i.stamp = {*size, *change, *write};
            i.path = *path;
            r.items.push_back(std::move(i));
        } else {
            return std::nullopt;
        }
    }
    if (!ended || !have_state || !have_folder) return std::nullopt;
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
