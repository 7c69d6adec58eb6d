// A recorded ProductCode from the setup's key: what is taken is exactly a braced GUID, 38 characters of
// hexadecimal digits, hyphens in their places and braces at the ends, so nothing else can reach msiexec's
// command line; and every such GUID is taken.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "startup/install_rules.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!is_product_code(text)) {
        // The same text made into a GUID's shape, where it can be, is taken.
        if (size == 38) {
            std::string shaped = text;
            for (std::size_t i = 0; i < shaped.size(); ++i) {
                const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
                shaped[i] = i == 0 ? '{' : i == 37 ? '}' : hyphen ? '-' : "0123456789abcdefABCDEF"[data[i] % 22];
            }
            FUZZ_CHECK(is_product_code(shaped), "a GUID is taken");
        }
        return 0;
    }
    FUZZ_CHECK(text.size() == 38 && text.front() == '{' && text.back() == '}', "braced, 38 characters");
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        FUZZ_CHECK(hyphen ? c == '-' : std::isxdigit(static_cast<unsigned char>(c)) != 0, "hex digits and hyphens");
    }
    return 0;
}
