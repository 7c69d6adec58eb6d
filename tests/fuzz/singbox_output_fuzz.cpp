// sing-box output: the version word is one word of the output (valid UTF-8, starting with a digit,
// holding a point, no white space), the first such word, and its script call passes it intact.
#include "stages/app/singbox_version.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output = fuzz::as_text(data, size);
    const std::string word = singbox_version_word(output);
    std::string first;
    for (const std::string& w : split_unicode_whitespace(utf8_lossy(output)))
        if (w[0] >= '0' && w[0] <= '9' && contains(w, ".")) {
            first = w;
            break;
        }
    FUZZ_CHECK(word == first, "the first word that starts with a digit and holds a point");
    FUZZ_CHECK(fuzz::is_valid_utf8(word), "valid UTF-8");
    fuzz::check_quoted_call(singbox_script(word), "window.__singbox('", word, "')");
    return 0;
}
