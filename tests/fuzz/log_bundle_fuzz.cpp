// Log-bundle content: every section's text is valid UTF-8 and a marked UTF-16 file reads as its
// text; paths sort into a non-decreasing order of the same paths; the bundle is its sections in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "runtime/log_bundle/log_bundle_content.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The documented order: parts between \ and / (empty ones skipped), each compared by its bytes.
std::vector<std::string> sort_key(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;  // std::string compares its bytes as unsigned char
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<BundleSection> sections;
    std::vector<std::string> paths;
    const int count = in.ConsumeIntegralInRange(0, 5);
    for (int k = 0; k < count; ++k) {
        BundleSection s;
        s.path = in.ConsumeRandomLengthString(40);
        s.readable = in.ConsumeBool();
        s.bytes_or_error = in.ConsumeRandomLengthString(200);
        paths.push_back(s.path);
        sections.push_back(std::move(s));
    }
    const std::string extra = in.ConsumeRemainingBytesAsString();

    std::string expected;
    for (const BundleSection& s : sections) {
        const std::string text =
            s.readable ? bundle_section_text(s.bytes_or_error) : bundle_unreadable_line(s.bytes_or_error);
        if (s.readable) FUZZ_CHECK(fuzz::is_valid_utf8(text), "a section's text is valid UTF-8");
        expected += bundle_section_header(s.path) + text;
    }
    FUZZ_CHECK(assemble_log_bundle(sections) == expected, "the bundle is its sections in order");

    // A UTF-16 file with its mark reads as the text, without the mark.
    const std::string marked = "\xFF\xFE" + fuzz::utf16le_bytes(utf8_to_utf16(extra));
    FUZZ_CHECK(bundle_section_text(marked) == utf8_lossy(extra), "marked UTF-16 reads as its text");

    std::vector<std::string> sorted = paths;
    sort_bundle_paths(sorted);
    FUZZ_CHECK(std::is_permutation(sorted.begin(), sorted.end(), paths.begin(), paths.end()), "the same paths");
    for (std::size_t k = 1; k < sorted.size(); ++k)
        FUZZ_CHECK(!(sort_key(sorted[k]) < sort_key(sorted[k - 1])), "sorted by parts, each by its bytes");
    FUZZ_CHECK(is_msi_log_name("msi-" + extra + ".log"), "msi-*.log names");
    return 0;
}
