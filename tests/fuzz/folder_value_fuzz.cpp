// Folder values as the registry holds them: every %NAME% is replaced by the value given for it, nothing
// else of the text changes, and a value with an unknown or unclosed name names no folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "runtime/environment/folder_value.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string known = in.ConsumeRandomLengthString(8);
    const std::string value = in.ConsumeRemainingBytesAsString();
    std::size_t names = 0;
    const auto folder = expand_folder_value(value, [&](std::string_view name) -> std::optional<std::string> {
        FUZZ_CHECK(!name.empty() && name.find('%') == std::string_view::npos, "a name between two percent signs");
        ++names;
        if (name != known) return std::nullopt;
        return std::string("[") + std::string(name) + "]";
    });
    const std::size_t percents = static_cast<std::size_t>(std::count(value.begin(), value.end(), '%'));
    if (percents == 0) FUZZ_CHECK(folder == value, "a value without names is the folder");
    if (folder) {
        FUZZ_CHECK(percents == 2 * names, "every percent sign belongs to a name");
        FUZZ_CHECK(folder->find('%') == std::string::npos, "no percent sign is left");
    }
    return 0;
}
