#include "stages/app/singbox_version.h"

#include "runtime/text.h"
#include "runtime/page_post.h"

std::string singbox_version_word(std::string_view output) {
    for (std::string& word : split_unicode_whitespace(utf8_lossy(output))) {
        // "go1.21" has a point but is the toolchain, not the version.
        if (word.front() >= '0' && word.front() <= '9' && contains(word, ".")) return word;
    }
    return {};
}

std::string singbox_script(std::string_view version) { return "window.__singbox('" + escape_js(version) + "')"; }
