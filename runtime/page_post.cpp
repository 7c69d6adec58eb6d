#include "runtime/page_post.h"

#include "runtime/text.h"

std::string escape_js(std::string_view text) {
    // Order matters: the backslashes added for quotes and line feeds must not be doubled again.
    std::string s = replace_all(text, "\\", "\\\\");
    s = replace_all(s, "'", "\\'");
    s = replace_all(s, "\n", "\\n");
    return replace_all(s, "\r", "");
}
