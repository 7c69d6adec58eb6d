// Arguments: the system's UTF-16 argument vector becomes valid UTF-8, argument for argument; "--install"
// after the program's path chooses the unattended install (or the usage, or an invalid command line, never
// anything else), whose options are exactly those given; otherwise the silent update is chosen exactly
// when one argument is "--update", with the first "--dir=" folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "runtime/base/constants.h"
#include "startup/args.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::u16string> wide;
    const int count = in.ConsumeIntegralInRange(0, 6);
    for (int k = 0; k < count; ++k) {
        std::u16string w;
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0: w = u"--update"; break;
            case 1: w = u"--dir=" + utf8_to_utf16(in.ConsumeRandomLengthString(32)); break;
            case 2:
            case 3: w = u"--install"; break;
            case 4: w = in.ConsumeBool() ? u"--no-driver" : u"--launch"; break;
            case 5: w = in.ConsumeBool() ? u"--help" : u"/?"; break;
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
    const auto option = [&](const char* name) {
        return args.size() > 1 && std::find(args.begin() + 1, args.end(), name) != args.end();
    };
    if (option("--install")) {
        FUZZ_CHECK(std::holds_alternative<start_mode::Install>(mode) ||
                       std::holds_alternative<start_mode::Help>(mode) ||
                       std::holds_alternative<start_mode::InvalidCommandLine>(mode),
                   "--install never starts the wizard or the update");
        FUZZ_CHECK(std::holds_alternative<start_mode::Help>(mode) == (option("--help") || option("/?")),
                   "the usage exactly when asked for");
        if (const auto* install = std::get_if<start_mode::Install>(&mode)) {
            FUZZ_CHECK(!option("--update"), "never beside --update");
            FUZZ_CHECK(install->no_driver == option("--no-driver") && install->launch == option("--launch"),
                       "the switches given");
            std::optional<std::string> folder;
            for (std::size_t k = 1; k < args.size(); ++k) {
                const std::string& a = args[k];
                const bool known =
                    a == "--install" || a == "--no-driver" || a == "--launch" || a.rfind("--dir=", 0) == 0;
                FUZZ_CHECK(known, "only the known options");
                if (a.rfind("--dir=", 0) == 0) {
                    FUZZ_CHECK(!folder, "one folder at most");
                    folder = a.substr(6);
                }
            }
            FUZZ_CHECK(install->folder == folder, "the folder given");
            if (folder) FUZZ_CHECK(!folder->empty(), "an empty folder is refused");
        }
        return 0;
    }
    const bool update = std::find(args.begin(), args.end(), "--update") != args.end();
    FUZZ_CHECK(std::holds_alternative<start_mode::SilentUpdate>(mode) == update, "--update chooses the silent update");
    FUZZ_CHECK(std::holds_alternative<start_mode::Help>(mode) == (!update && (option("--help") || option("/?"))),
               "otherwise --help or /? the usage");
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
