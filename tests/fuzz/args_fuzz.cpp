// Arguments: the system's UTF-16 argument vector becomes valid UTF-8, argument for argument; exactly
// "--update" anywhere is the silent update with the first "--dir=" folder; otherwise nothing after the
// program's path is the wizard and anything after it never is; an install or a removal is chosen only when
// every argument is one of its own (switches in any letter case), with exactly the options given.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "runtime/base/constants.h"
#include "startup/args.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A switch as people type it: each letter in either case.
std::u16string any_case(FuzzedDataProvider& in, std::string_view text) {
    std::u16string out;
    for (char c : text) {
        if (c >= 'a' && c <= 'z' && in.ConsumeBool()) c = static_cast<char>(c - 'a' + 'A');
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

bool is_install(const std::string& l) {
    return l == "--install" || l == "/s" || l == "/quiet" || l == "--quiet" || l == "/silent" || l == "--silent";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::u16string> wide;
    const int count = in.ConsumeIntegralInRange(0, 6);
    static constexpr std::string_view SWITCHES[] = {"--install", "/s",         "/quiet",   "--quiet",
                                                    "/silent",   "--silent",   "--no-driver", "--launch",
                                                    "--uninstall", "--keep-vpn", "--help",  "/?"};
    for (int k = 0; k < count; ++k) {
        std::u16string w;
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0: w = in.ConsumeIntegralInRange(0, 7) == 0 ? u"--Update" : u"--update"; break;
            case 1: w = any_case(in, "--dir=") + utf8_to_utf16(in.ConsumeRandomLengthString(32)); break;
            case 2: w = any_case(in, "--log=") + utf8_to_utf16(in.ConsumeRandomLengthString(32)); break;
            case 3:
            case 4:
            case 5: w = any_case(in, SWITCHES[in.ConsumeIntegralInRange<std::size_t>(0, std::size(SWITCHES) - 1)]); break;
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
        return 0;
    }
    FUZZ_CHECK(std::holds_alternative<start_mode::Wizard>(mode) == (args.size() <= 1), "the wizard without arguments only");
    if (args.size() <= 1) return 0;
    const auto any = [&](auto&& pred) { return std::any_of(args.begin() + 1, args.end(), pred); };
    const bool help = any([](const std::string& a) { return lower(a) == "--help" || a == "/?"; });
    FUZZ_CHECK(std::holds_alternative<start_mode::Help>(mode) == help, "the usage exactly when asked for");

    bool install = false, uninstall = false, no_driver = false, launch = false, keep_vpn = false, known = true;
    std::optional<std::string> folder;
    for (std::size_t k = 1; k < args.size(); ++k) {
        const std::string l = lower(args[k]);
        if (is_install(l)) install = true;
        else if (l == "--uninstall") uninstall = true;
        else if (l == "--no-driver") no_driver = true;
        else if (l == "--launch") launch = true;
        else if (l == "--keep-vpn") keep_vpn = true;
        else if (l.rfind("--dir=", 0) == 0) folder = args[k].substr(6);
        else if (l.rfind("--log=", 0) != 0) known = false;
    }
    if (const auto* i = std::get_if<start_mode::Install>(&mode)) {
        FUZZ_CHECK(known && install && !uninstall && !keep_vpn, "only an install's own arguments");
        FUZZ_CHECK(i->no_driver == no_driver && i->launch == launch, "the switches given");
        if (folder && !folder->empty() && folder->back() == '"') folder->pop_back();
        FUZZ_CHECK(i->folder == folder, "the folder given");
        if (i->folder) FUZZ_CHECK(!i->folder->empty(), "an empty folder is refused");
        if (i->log_file) FUZZ_CHECK(i->log_file->size() >= 3, "a log file is a full path");
    }
    if (const auto* u = std::get_if<start_mode::Uninstall>(&mode)) {
        FUZZ_CHECK(known && uninstall && !install && !no_driver && !launch && !folder, "only a removal's own arguments");
        FUZZ_CHECK(u->keep_vpn == keep_vpn, "--keep-vpn as given");
    }
    if (!known && !help) FUZZ_CHECK(std::holds_alternative<start_mode::InvalidCommandLine>(mode), "anything unknown is refused");
    return 0;
}
