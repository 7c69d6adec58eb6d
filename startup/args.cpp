#include "startup/args.h"

#include <algorithm>

#include "runtime/constants.h"
#include "runtime/text.h"

StartMode choose_start_mode(const std::vector<std::string>& args) {
    // Byte-for-byte comparison: "--Update" or "--update=1" is not the switch.
    if (std::find(args.begin(), args.end(), UPDATE_SWITCH) == args.end()) return start_mode::Wizard{};
    for (const std::string& a : args) {
        if (starts_with(a, DIR_PREFIX)) return start_mode::SilentUpdate{a.substr(DIR_PREFIX.size())};
    }
    return start_mode::SilentUpdate{DEFAULT_INSTALL_DIR, false};
}

std::vector<std::string> utf8_arguments(int argc, const char16_t* const* argv) {
    std::vector<std::string> out;
    if (argv == nullptr) return out;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) out.push_back(utf16_to_utf8(argv[i]));
    return out;
}
