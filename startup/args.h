#pragma once
// The start mode chosen from the command line. Portable: arguments arrive here already as UTF-8.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace start_mode {
// No window: run the carried application installer into folder (possibly empty) and start the app.
struct SilentUpdate {
    std::string folder;
    // No --dir= argument: the folder is the default, and the installation the machine has registered
    // goes before it.
    bool folder_given = true;
    bool operator==(const SilentUpdate&) const = default;
};
// The normal case: the wizard window.
struct Wizard {
    bool operator==(const Wizard&) const = default;
};
}  // namespace start_mode

using StartMode = std::variant<start_mode::Wizard, start_mode::SilentUpdate>;

inline constexpr std::string_view UPDATE_SWITCH = "--update";
inline constexpr std::string_view DIR_PREFIX = "--dir=";

// All arguments, the program's own path included: exactly "--update" (any position) selects the silent
// update; its folder is the rest of the first argument beginning with "--dir=", else DEFAULT_INSTALL_DIR
// (folder_given false).
StartMode choose_start_mode(const std::vector<std::string>& args);

// The system's UTF-16 argument vector as UTF-8; unpaired surrogates become U+FFFD.
std::vector<std::string> utf8_arguments(int argc, const char16_t* const* argv);
