#include "stages/app/singbox_version.h"

#include "runtime/page_post.h"
#include "runtime/path_rules.h"
#include "runtime/text.h"
#include "stages/app/record_rules.h"

std::string singbox_version_word(std::string_view output) {
    for (std::string& word : split_unicode_whitespace(utf8_lossy(output))) {
        // "go1.21" has a point but is the toolchain, not the version.
        if (word.front() >= '0' && word.front() <= '9' && contains(word, ".")) return word;
    }
    return {};
}

std::string singbox_script(std::string_view version) { return "window.__singbox('" + escape_js(version) + "')"; }

std::vector<std::string> singbox_candidates(std::string_view path_value) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t end = path_value.find(';');
        std::string entry = strip_outer_quotes(path_value.substr(0, end));
        if (is_absolute_path(entry)) {
            if (entry.back() != '\\' && entry.back() != '/') entry += '\\';
            out.push_back(entry + "sing-box.exe");
        }
        if (end == std::string_view::npos) break;
        path_value.remove_prefix(end + 1);
    }
    return out;
}
