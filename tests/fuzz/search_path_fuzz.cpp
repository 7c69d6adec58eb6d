// The search path the sing-box probe looks in: only full paths on a drive the system calls a local fixed
// disk come out, each one an entry of the value, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include "runtime/environment/search_path.h"
#include "runtime/text/text.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string fixed_drives = in.ConsumeRandomLengthString(8);
    const std::string value = in.ConsumeRemainingBytesAsString();
    const auto entries =
        local_fixed_path_entries(value, [&](char d) { return fixed_drives.find(d) != std::string::npos; });
    std::size_t from = 0;
    for (const std::string& e : entries) {
        FUZZ_CHECK(e.size() >= 3 && e[1] == ':' && (e[2] == '\\' || e[2] == '/'), "a full path on a drive letter");
        FUZZ_CHECK(fixed_drives.find(e[0]) != std::string::npos, "on a fixed drive");
        FUZZ_CHECK(e.find(';') == std::string::npos, "one entry");
        const std::size_t at = value.find(e, from);
        FUZZ_CHECK(at != std::string::npos, "an entry of the value, in order");
        from = at + e.size();
    }
    return 0;
}
