// escape_js: any text placed between single quotes in a script line stays one string, reads back as
// the text, and cannot end the script element; texts without the characters that need it keep the
// plain four-replacement form.
#include "tests/fuzz/fuzz_check.h"
#include "wizard/event_proxy.h"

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
    return contains(t, std::string_view("\0", 1)) || contains(t, "</") || contains(t, "<!") ||
           contains(t, "\u2028") || contains(t, "\u2029");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const std::string escaped = escape_js(text);
    fuzz::check_quoted_call("window.__t('" + escaped + "')", "window.__t('", text, "')");
    if (!needs_more_than_four(text)) FUZZ_CHECK(escaped == four_replacements(text), "plain texts keep the plain form");
    return 0;
}
