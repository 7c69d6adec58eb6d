#include "stages/app/singbox_version.h"

#include "runtime/page/page_post.h"
#include "runtime/text/text.h"

std::string singbox_version_word(std::string_view output) {
    for (std::string& word : split_unicode_whitespace(utf8_lossy(output))) {
        // "go1.21" has a point but is the toolchain, not the version.
        if (word.front() >= '0' && word.front() <= '9' && contains(word, ".")) return word;
    }
    return {};
}

std::string singbox_script(std::string_view version) { return "window.__singbox('" + escape_js(version) + "')"; }

std::vector<std::string> singbox_candidates(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    for (std::string folder : folders) {
        if (folder.empty()) continue;
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
        out.push_back(folder + "sing-box.exe");
    }
    return out;
}
