// Registry data: every string type decodes to valid UTF-8 without trailing zeros (a multi-string
// without inner ones), what the setup writes reads back as written, and a number is only ever taken
// from exactly four bytes of a number type.
#include "runtime/registry/registry_decode.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t type = data[0] % 13;  // every type number up to REG_QWORD and one beyond
    const std::string_view bytes = fuzz::as_text(data + 1, size - 1);

    const auto text = decode_registry_string(type, bytes);
    const bool string_type = type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
    FUZZ_CHECK(text.has_value() == string_type, "only string types give text");
    if (text) {
        FUZZ_CHECK(fuzz::is_valid_utf8(*text), "text is valid UTF-8");
        FUZZ_CHECK(text->empty() || text->back() != '\0', "no trailing zero");
        if (type == kRegMultiSz) FUZZ_CHECK(text->find('\0') == std::string::npos, "a multi-string holds no zero");
    }

    const auto number = decode_registry_dword(type, bytes);
    FUZZ_CHECK(number.has_value() == (bytes.size() == 4 && (type == kRegDword || type == kRegDwordBigEndian)),
               "a number needs four bytes of a number type");
    if (number && bytes.size() == 4) {
        const std::string reversed{bytes[3], bytes[2], bytes[1], bytes[0]};
        const std::uint32_t other = type == kRegDword ? kRegDwordBigEndian : kRegDword;
        FUZZ_CHECK(decode_registry_dword(other, reversed) == number, "the two byte orders mirror each other");
    }

    // What the setup writes: valid text without a trailing zero reads back exactly.
    const std::string lossy = utf8_lossy(bytes);
    if (lossy.empty() || lossy.back() != '\0')
        FUZZ_CHECK(decode_registry_string(kRegSz, encode_registry_string(lossy)) == lossy, "written text reads back");
    return 0;
}
