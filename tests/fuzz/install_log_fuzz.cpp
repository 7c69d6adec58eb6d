// Install logs: any bytes decode to valid UTF-8; a log with a byte-order mark reads as its text
// without the mark, in either encoding; the failure class and the "newer version" search see the same
// text however the log was written.
#include <fuzzer/FuzzedDataProvider.h>

#include "stages/wiresock/wiresock_rules.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The decoder drops surrogate units, so the text compared is one without them.
std::u16string basic_plane(std::u16string s) {
    std::erase_if(s, [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::int32_t code = in.ConsumeIntegral<std::int32_t>();
    const bool reboot = in.ConsumeBool();
    const std::string raw = in.ConsumeRemainingBytesAsString();

    const std::string decoded = decode_install_log(raw);
    FUZZ_CHECK(fuzz::is_valid_utf8(decoded), "any log decodes to valid UTF-8");
    (void)classify_failure(code, reboot, raw);

    // The same text written three ways: UTF-8 with a mark, UTF-16 with a mark, and UTF-16 without one
    // where its first character is ASCII (so its second byte is zero).
    const std::string text = utf16_to_utf8(basic_plane(utf8_to_utf16(raw)));
    const std::u16string wide = utf8_to_utf16(text);
    std::vector<std::string> forms = {"\xEF\xBB\xBF" + text, "\xFF\xFE" + fuzz::utf16le_bytes(wide)};
    if (!wide.empty() && wide[0] < 0x80 && wide[0] != 0) forms.push_back(fuzz::utf16le_bytes(wide));
    for (const std::string& bytes : forms) {
        FUZZ_CHECK(decode_install_log(bytes) == text, "a marked log reads as its text without the mark");
        FUZZ_CHECK(classify_failure(code, reboot, bytes) == classify_failure(code, reboot, forms[0]),
                   "the class does not depend on the encoding");
        FUZZ_CHECK(log_mentions_newer_wiresock(bytes) == contains(text, NEWER_WIRESOCK_PHRASE),
                   "the newer-version search sees the text");
    }
    return 0;
}
