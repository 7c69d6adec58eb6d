// UTF-8 / UTF-16 conversion: valid text survives both round trips, invalid parts become U+FFFD and
// nothing else changes, every output is valid; trimming and splitting keep to their words.
#include "tests/fuzz/fuzz_check.h"

namespace {

std::u16string units_of(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return units;
}

bool starts_or_ends_with_space(const std::string& s) {
    if (s.empty()) return false;
    const std::u16string w = utf8_to_utf16(s);
    return is_unicode_space(w.front()) || is_unicode_space(w.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);

    // The bytes as UTF-8.
    const std::string lossy = utf8_lossy(bytes);
    FUZZ_CHECK(fuzz::is_valid_utf8(lossy), "lossy reading gives valid UTF-8");
    const bool valid = fuzz::is_valid_utf8(bytes);
    FUZZ_CHECK((lossy == bytes) == valid, "valid text is kept as it is, invalid text is changed");
    const std::u16string wide = utf8_to_utf16(bytes);
    FUZZ_CHECK(!fuzz::has_unpaired_surrogate(wide), "UTF-16 from UTF-8 is well formed");
    FUZZ_CHECK(utf16_to_utf8(wide) == lossy, "UTF-8 -> UTF-16 -> UTF-8 gives the lossy reading");
    if (valid) FUZZ_CHECK(utf16_to_utf8(wide) == bytes, "valid UTF-8 survives the round trip");

    // The same bytes as little-endian UTF-16 units.
    const std::u16string units = units_of(bytes);
    const std::string narrow = utf16le_bytes_to_utf8(bytes);
    FUZZ_CHECK(fuzz::is_valid_utf8(narrow), "UTF-16 to UTF-8 gives valid UTF-8");
    FUZZ_CHECK(narrow == utf16_to_utf8(units), "bytes in pairs are the units");
    if (!fuzz::has_unpaired_surrogate(units))
        FUZZ_CHECK(utf8_to_utf16(narrow) == units, "well-formed UTF-16 survives the round trip");

    // Unicode rules over the lossy text.
    FUZZ_CHECK(fuzz::is_valid_utf8(to_lower_full(lossy)), "lower-casing gives valid UTF-8");
    const std::string trimmed = trim_unicode(lossy);
    FUZZ_CHECK(contains(lossy, trimmed) && !starts_or_ends_with_space(trimmed), "trimming removes only the ends");
    std::string joined;
    for (const std::string& w : split_unicode_whitespace(lossy)) {
        FUZZ_CHECK(!w.empty() && fuzz::is_valid_utf8(w), "words are non-empty text");
        for (char16_t c : utf8_to_utf16(w)) FUZZ_CHECK(!is_unicode_space(c), "words hold no white space");
        joined += w;
    }
    std::u16string kept;  // every white-space character lies in the basic plane
    for (char16_t c : utf8_to_utf16(lossy))
        if (!is_unicode_space(c)) kept.push_back(c);
    FUZZ_CHECK(joined == utf16_to_utf8(kept), "the words are the text without its white space");
    return 0;
}
