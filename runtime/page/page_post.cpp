// How a page job's calls leave it.
#include "runtime/page/page_post.h"

#include "runtime/text/text.h"

std::string escape_js(std::string_view text) {
    // Carriage returns go first, so that dropping one cannot join its neighbours into a character that
    // needs escaping (E2 CR 80 A8 would become U+2028); for everything else the order gives the same text.
    std::string s = replace_all(text, "\r", "");
    // The backslashes added for quotes and line feeds must not be doubled again.
    s = replace_all(s, "\\", "\\\\");
    s = replace_all(s, "'", "\\'");
    s = replace_all(s, "\n", "\\n");
    // The script reaches the web view as a zero-terminated string; older engines end a line at U+2028
    // and U+2029; "</" and "<!" could close or comment out a script element holding the line.
    s = replace_all(s, std::string_view("\0", 1), "\\x00");
    s = replace_all(s, "\u2028", "\\u2028");
    s = replace_all(s, "\u2029", "\\u2029");
    s = replace_all(s, "</", "\\x3C/");
    return replace_all(s, "<!", "\\x3C!");
}
