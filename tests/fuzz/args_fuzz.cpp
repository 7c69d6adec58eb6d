// Arguments: the system's UTF-16 argument vector becomes valid UTF-8, argument for argument, and the
// silent update is chosen exactly when one argument is "--update", with the first "--dir=" folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "runtime/constants.h"
#include "startup/args.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::u16string> wide;
    const int count = in.ConsumeIntegralInRange(0, 6);
    for (int k = 0; k < count; ++k) {
        std::u16string w;
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: w = u"--update"; break;
            case 1: w = u"--dir=" + utf8_to_utf16(in.ConsumeRandomLengthString(32)); break;
            default: {
                const std::string raw = in.ConsumeRandomLengthString(64);
                for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
                    w.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                                      (static_cast<unsigned char>(raw[i + 1]) << 8)));
            }
        }
        std::erase(w, u'\0');  // the system's arguments are zero-terminated
        wide.push_back(std::move(w));
    }
    std::vector<const char16_t*> argv;
    for (const auto& w : wide) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    const std::vector<std::string> args = utf8_arguments(count, argv.data());
    FUZZ_CHECK(args.size() == wide.size(), "one argument each");
    for (std::size_t k = 0; k < args.size(); ++k) {
        FUZZ_CHECK(fuzz::is_valid_utf8(args[k]), "arguments are valid UTF-8");
        if (!fuzz::has_unpaired_surrogate(wide[k])) FUZZ_CHECK(utf8_to_utf16(args[k]) == wide[k], "nothing is lost");
    }

    const StartMode mode = choose_start_mode(args);
    const bool update = std::find(args.begin(), args.end(), "--update") != args.end();
    FUZZ_CHECK(std::holds_alternative<start_mode::SilentUpdate>(mode) == update, "--update chooses the silent update");
    if (update) {
        std::string folder = DEFAULT_INSTALL_DIR;
        for (const auto& a : args)
            if (a.rfind("--dir=", 0) == 0) {
                folder = a.substr(6);
                break;
            }
        FUZZ_CHECK(std::get<start_mode::SilentUpdate>(mode).folder == folder, "the first --dir= folder");
    }
    return 0;
}
