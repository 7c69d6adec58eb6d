// The native wizard's reading of what the stages send: any text is shown as sent in English and as valid
// text in Persian; an explanation keeps every line that is not blank, once, the user's language first;
// where a log went is always told; a bar line gives a number only when it is one of the stages' calls.
#include <algorithm>
#include <cmath>

#include "startup/native_flow.h"
#include "startup/native_texts.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::vector<std::string> nonblank_lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!trim_unicode(line).empty()) out.emplace_back(line);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = utf8_lossy(fuzz::as_text(data, size));

    FUZZ_CHECK(shown_text(PageLanguage::English, text) == text, "an English view shows what was sent");
    const std::string persian = shown_text(PageLanguage::Persian, text);
    FUZZ_CHECK(fuzz::is_valid_utf8(persian), "the Persian words are valid text");

    for (const PageLanguage language : {PageLanguage::English, PageLanguage::Persian}) {
        const std::vector<std::string> lines = explanation_lines(language, text);
        std::vector<std::string> sent = nonblank_lines(shown_text(language, text));
        std::vector<std::string> shown = lines;
        std::sort(sent.begin(), sent.end());
        std::sort(shown.begin(), shown.end());
        FUZZ_CHECK(shown == sent, "every line that is not blank is shown once");
        const bool persian_first = language == PageLanguage::Persian;
        const auto other = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return persian_line(l) != persian_first; });
        FUZZ_CHECK(std::all_of(other, lines.end(), [&](const std::string& l) { return persian_line(l) != persian_first; }),
                   "the user's language comes first, the other below it");
        FUZZ_CHECK(!saved_text(language, text).empty(), "where the log went is told");
        FUZZ_CHECK(fuzz::is_valid_utf8(in_reading_order(language, text)), "a line in its reading order is valid text");
    }

    if (const auto p = stage_bar(text)) {
        FUZZ_CHECK(std::isfinite(*p), "a bar value is a number");
        FUZZ_CHECK(starts_with(text, "window.__"), "only a page call gives a bar value");
    }
    return 0;
}
