#pragma once
// The start mode chosen from the command line. Portable: arguments arrive here already as UTF-8.
#include <functional>
#include <optional>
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
    std::optional<std::string> log_file{};  // --log=: the setup log's file instead of the usual one
    bool operator==(const SilentUpdate&) const = default;
};
// The normal case: the wizard window.
struct Wizard {
    bool operator==(const Wizard&) const = default;
};
// No window: every stage the wizard runs, in its order, ending with an exit code deployment tools read.
struct Install {
    // --dir=: the folder as given; nothing when the installed folder, else the default, is meant.
    std::optional<std::string> folder;
    bool no_driver = false;  // --no-driver
    bool launch = false;     // --launch
    std::optional<std::string> log_file{};  // --log=
    bool operator==(const Install&) const = default;
};
// No window: QUARN GAME removed, then WireSock and the driver when this setup installed them.
struct Uninstall {
    bool keep_vpn = false;  // --keep-vpn: WireSock and the driver stay whoever installed them
    std::optional<std::string> log_file{};  // --log=
    bool operator==(const Uninstall&) const = default;
};
// --help or /?: the usage, and nothing else.
struct Help {
    bool operator==(const Help&) const = default;
};
// A command line that cannot be run: why, in the words printed before the usage.
struct InvalidCommandLine {
    std::string reason;
    bool operator==(const InvalidCommandLine&) const = default;
};
}  // namespace start_mode

using StartMode = std::variant<start_mode::Wizard, start_mode::SilentUpdate, start_mode::Install, start_mode::Help,
                               start_mode::InvalidCommandLine, start_mode::Uninstall>;

inline constexpr std::string_view UPDATE_SWITCH = "--update";
inline constexpr std::string_view DIR_PREFIX = "--dir=";
inline constexpr std::string_view LOG_PREFIX = "--log=";
inline constexpr std::string_view INSTALL_SWITCH = "--install";
// What deployment tools and people try for a silent install; each is --install.
inline constexpr std::string_view INSTALL_ALIASES[] = {"/s", "/quiet", "--quiet", "/silent", "--silent"};
inline constexpr std::string_view UNINSTALL_SWITCH = "--uninstall";
inline constexpr std::string_view NO_DRIVER_SWITCH = "--no-driver";
inline constexpr std::string_view LAUNCH_SWITCH = "--launch";
inline constexpr std::string_view KEEP_VPN_SWITCH = "--keep-vpn";

// All arguments, the program's own path first:
// - exactly "--update" anywhere (byte for byte; it is the application's own contract and wins over
//   everything else): the silent update; its folder is the rest of the first argument beginning with
//   "--dir=", else DEFAULT_INSTALL_DIR (folder_given false); its log the first "--log=" file;
// - nothing after the program's path: the wizard (the only way to it);
// - otherwise "--help" or "/?" anywhere: the usage;
// - otherwise the arguments are read strictly, switches in any letter case: "--install" (or one of
//   INSTALL_ALIASES) with --dir=, --no-driver, --launch, --log=; or "--uninstall" with --keep-vpn, --log=.
//   Anything else (an unknown argument, an option without its mode, both modes, a folder or log file that
//   is no full path) is an invalid command line.
StartMode choose_start_mode(const std::vector<std::string>& args);

// A path made full as the system reads one (GetFullPathNameW at the Windows edge).
using FullPathFn = std::function<std::string(std::string_view)>;
// The mode with the folder its --dir= names made full, which start-up does before anything else, while the
// current folder is still the one the setup was started in (it is the system folder from then on). Only a
// folder that is a full path on a drive letter once tidied as the folder rule tidies it (outer quotes and
// trailing spaces, "/") is made full, so that its "." and ".." are the system's reading and the current
// folder plays no part; any other text stays as given, for the folder rule to refuse.
StartMode with_full_folders(StartMode mode, const FullPathFn& full_path);
// The --log= file a mode writes its setup log to, if one was given.
const std::optional<std::string>* log_file_of(const StartMode& mode);

// The text --help prints, and an invalid command line prints after its reason.
std::string usage_text();

// The system's UTF-16 argument vector as UTF-8; unpaired surrogates become U+FFFD.
std::vector<std::string> utf8_arguments(int argc, const char16_t* const* argv);
