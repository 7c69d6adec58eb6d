// Installation record: the folder read back from any entry is part of one of its values, and the
// uninstaller command the setup writes (or one written with forward slashes only, with or without a
// switch) gives back the folder it was written for.
#include <fuzzer/FuzzedDataProvider.h>

#include "stages/app/record_rules.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string without(std::string s, std::string_view chars) {
    std::erase_if(s, [&](char c) { return chars.find(c) != std::string_view::npos; });
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool with_location = in.ConsumeBool(), with_uninstall = in.ConsumeBool();
    const std::string location = in.ConsumeRandomLengthString(64);
    const std::string uninstall = in.ConsumeRandomLengthString(64);
    const std::string tail = in.ConsumeRemainingBytesAsString();

    const std::optional<std::string> loc = with_location ? std::optional(location) : std::nullopt;
    const std::optional<std::string> un = with_uninstall ? std::optional(uninstall) : std::nullopt;
    const std::string folder = record_folder(loc, un);
    FUZZ_CHECK(contains(loc.value_or(""), folder) || contains(un.value_or(""), folder),
               "the folder is part of a value");

    // The setup's own entry, with or without a switch after it.
    const std::string own = "C:\\" + without(tail, std::string_view("\"\0", 2));
    for (const char* sw : {"", " /S"}) {
        FUZZ_CHECK(record_folder(std::nullopt, uninstaller_command(own) + sw) == strip_location(own),
                   "the setup's own entry gives its folder back");
        FUZZ_CHECK(record_folder("", uninstaller_command(own) + sw) == strip_location(own), "an empty location too");
    }

    // An entry written with forward slashes only (no name of a Windows folder ends in a space).
    std::string forward = "C:/" + without(tail, std::string_view("\"\\\0", 3));
    if (!contains(forward + "/", " /")) {
        const std::string command = forward + "/uninstall.exe";
        while (forward.size() > 3 && forward.back() == '/') forward.pop_back();
        for (const std::string& value : {command, "\"" + command + "\"", "\"" + command + "\" /S", command + " /S"})
            FUZZ_CHECK(record_folder(std::nullopt, value) == forward, "a forward-slash entry gives its folder back");
    }
    return 0;
}
