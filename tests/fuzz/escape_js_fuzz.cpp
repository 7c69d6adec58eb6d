// escape_js: any text placed between single quotes in a script line stays one string, reads back as
// the text, and cannot end the script element; texts without the characters that need it keep the
// plain four-replacement form; the initialisation script keeps version and folder apart.
#include "runtime/page/page_post.h"
#include "tests/fuzz/fuzz_check.h"
#include "wizard/bridge.h"

namespace {

// The plain form: backslash doubled, quote and line feed escaped, carriage return dropped.
std::string four_replacements(std::string_view text) {
    std::string s = replace_all(text, "\\", "\\\\");
    s = replace_all(s, "'", "\\'");
    s = replace_all(s, "\n", "\\n");
    return replace_all(s, "\r", "");
}

bool needs_more_than_four(std::string_view text) {
    const std::string t = fuzz::without_cr(text);
    return contains(t, std::string_view("\0", 1)) || contains(t, "</") || contains(t, "<!") || contains(t, "\u2028") ||
           contains(t, "\u2029");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const std::string escaped = escape_js(text);
    fuzz::check_quoted_call("window.__t('" + escaped + "')", "window.__t('", text, "')");
    if (!needs_more_than_four(text)) FUZZ_CHECK(escaped == four_replacements(text), "plain texts keep the plain form");

    // The initialisation script of an installed copy: version and folder each stay in their own string.
    const std::size_t half = text.size() / 2;
    const std::string_view version = text.substr(0, half), folder = text.substr(half);
    const std::u16string script = utf8_to_utf16(installed_script(version, folder));
    const std::u16string open_v = u"window.__installed={v:'", open_dir = u"',dir:'", close = u"',to:'3.3.3'};";
    FUZZ_CHECK(script.starts_with(open_v) && script.ends_with(close), "script shape");
    std::u16string v, dir;
    const std::size_t v_end = fuzz::read_js_single_quoted(script, open_v.size(), v);
    FUZZ_CHECK(v_end != std::u16string::npos && script.compare(v_end, open_dir.size(), open_dir) == 0,
               "version string");
    const std::size_t dir_end = fuzz::read_js_single_quoted(script, v_end + open_dir.size(), dir);
    FUZZ_CHECK(dir_end == script.size() - close.size(), "folder string ends where the script says");
    FUZZ_CHECK(v == utf8_to_utf16(fuzz::without_cr(version)) && dir == utf8_to_utf16(fuzz::without_cr(folder)),
               "version and folder read back");
    return 0;
}
