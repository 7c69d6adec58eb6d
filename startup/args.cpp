#include "startup/args.h"

#include <algorithm>

#include "runtime/base/constants.h"
#include "runtime/text/log_form.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "stages/app/folder_rule.h"
#include "startup/install_rules.h"

namespace {

using start_mode::InvalidCommandLine;

// Switches are read as people type them: "--INSTALL" and "/s" are "--install" and "/S".
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool asks_for_help(const std::string& a) { return ascii_lower(a) == "--help" || a == "/?"; }

bool is_install_switch(std::string_view lower) {
    return lower == INSTALL_SWITCH ||
           std::find(std::begin(INSTALL_ALIASES), std::end(INSTALL_ALIASES), lower) != std::end(INSTALL_ALIASES);
}

// "--dir=\"C:\Games\QUARN GAME\\\"" reaches the program as --dir=C:\Games\QUARN GAME" (the system's \"
// rule turns the closing backslash and quote into one quote): the quote was never part of the path.
std::string value_after(std::string_view argument, std::size_t prefix) {
    std::string_view value = argument.substr(prefix);
    if (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::string(value);
}

// A log file's path as the system writes paths: forward slashes are backslashes.
std::string log_file_value(std::string_view argument) {
    std::string value = value_after(argument, LOG_PREFIX.size());
    std::replace(value.begin(), value.end(), '/', '\\');
    return value;
}

// What the command line alone shows to be wrong with a --dir= folder: empty, no full path on a drive
// letter, or a character no folder name may hold (U+FFFD stands for one the system's argument held but
// UTF-8 cannot). What needs the machine (the drive, a file of that name) is the folder rule's, at run time.
std::optional<std::string> malformed_folder(std::string_view given) {
    const std::string folder = tidy_install_folder(given);
    FolderProblem problem =
        folder_problem(folder, {[](char) { return true; }, [](const std::string&) { return false; }});
    if (problem == FolderProblem::None && contains(folder, "\xEF\xBF\xBD")) problem = FolderProblem::BadCharacters;
    switch (problem) {
        case FolderProblem::Empty:
        case FolderProblem::NotFullPath:
        case FolderProblem::BadCharacters: return "--dir=: " + folder_problem_cause(problem, folder);
        default: return std::nullopt;
    }
}

// A --log= file: a full path (on a drive letter, or on a share a deployment tool collects logs from)
// that names a file, with no character a file name may not hold.
std::optional<std::string> malformed_log_file(const std::string& path) {
    const auto refuse = [&](std::string_view why) {
        return "--log=: the file " + quoted_form(path) + " cannot be used: " + std::string(why);
    };
    if (path.empty()) return refuse("no file was given");
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && path[2] == '\\';
    const bool share = is_unc_path(path) && path.size() > 2 && path[2] != '?' && path[2] != '.';
    if (!drive && !share) return refuse("it is not a full path");
    for (std::size_t i = 2; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return refuse("it holds a character no file name may hold");
    }
    if (contains(path, "\xEF\xBF\xBD")) return refuse("it holds a character no file name may hold");
    const std::string_view name = last_path_component(path);
    if (path.back() == '\\' || name.empty() || name == "." || name == ".." ||
        path.size() <= path_root_length(path))
        return refuse("it names no file");
    return std::nullopt;
}

// One option of the strict reading, and the mode it belongs to.
enum class Owner { Install, Uninstall, Both };

struct Reading {
    bool install = false;
    bool uninstall = false;
    start_mode::Install install_options;
    bool keep_vpn = false;
    std::optional<std::string> log_file;
    std::vector<std::pair<std::string, Owner>> options;  // as written, in order
};

StartMode read_strictly(const std::vector<std::string>& args) {
    Reading r;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::string lower = ascii_lower(a);
        if (is_install_switch(lower)) {
            r.install = true;
        } else if (lower == UNINSTALL_SWITCH) {
            r.uninstall = true;
        } else if (lower == NO_DRIVER_SWITCH) {
            r.install_options.no_driver = true;
            r.options.emplace_back(NO_DRIVER_SWITCH, Owner::Install);
        } else if (lower == LAUNCH_SWITCH) {
            r.install_options.launch = true;
            r.options.emplace_back(LAUNCH_SWITCH, Owner::Install);
        } else if (lower == KEEP_VPN_SWITCH) {
            r.keep_vpn = true;
            r.options.emplace_back(KEEP_VPN_SWITCH, Owner::Uninstall);
        } else if (starts_with(lower, DIR_PREFIX)) {
            // Two folders: whichever were taken, the other was meant by someone.
            if (r.install_options.folder) return InvalidCommandLine{"--dir= is given more than once"};
            r.install_options.folder = value_after(a, DIR_PREFIX.size());
            if (auto why = malformed_folder(*r.install_options.folder)) return InvalidCommandLine{std::move(*why)};
            r.options.emplace_back(DIR_PREFIX, Owner::Install);
        } else if (starts_with(lower, LOG_PREFIX)) {
            if (r.log_file) return InvalidCommandLine{"--log= is given more than once"};
            r.log_file = log_file_value(a);
            if (auto why = malformed_log_file(*r.log_file)) return InvalidCommandLine{std::move(*why)};
            r.options.emplace_back(LOG_PREFIX, Owner::Both);
        } else {
            return InvalidCommandLine{"unknown option " + quoted_form(a)};
        }
    }
    if (r.install && r.uninstall) return InvalidCommandLine{"--install and --uninstall cannot be used together"};
    for (const auto& [option, owner] : r.options) {
        if (!r.install && !r.uninstall) {
            const char* needs = owner == Owner::Install     ? "--install"
                                : owner == Owner::Uninstall ? "--uninstall"
                                : "--install, --uninstall or --update";
            if (option == DIR_PREFIX) needs = "--install or --update";
            return InvalidCommandLine{option + " needs " + needs};
        }
        if (r.install && owner == Owner::Uninstall) return InvalidCommandLine{option + " is no option of --install"};
        if (r.uninstall && owner == Owner::Install) return InvalidCommandLine{option + " is no option of --uninstall"};
    }
    if (r.uninstall) return start_mode::Uninstall{r.keep_vpn, r.log_file};
    r.install_options.log_file = r.log_file;
    return r.install_options;
}

}  // namespace

StartMode choose_start_mode(const std::vector<std::string>& args) {
    // Byte-for-byte: "--Update" or "--update=1" is not the switch. The application starts the setup with
    // it and reads nothing back, so nothing else on the line can stop the update.
    if (std::find(args.begin(), args.end(), UPDATE_SWITCH) != args.end()) {
        start_mode::SilentUpdate update{DEFAULT_INSTALL_DIR, false};
        bool folder_seen = false;
        for (const std::string& a : args) {
            if (!folder_seen && starts_with(a, DIR_PREFIX)) {
                update.folder = a.substr(DIR_PREFIX.size());
                update.folder_given = folder_seen = true;
            } else if (!update.log_file && starts_with(a, LOG_PREFIX)) {
                std::string file = log_file_value(a);
                if (!malformed_log_file(file)) update.log_file = std::move(file);
            }
        }
        return update;
    }
    if (args.size() <= 1) return start_mode::Wizard{};
    if (std::any_of(args.begin() + 1, args.end(), asks_for_help)) return start_mode::Help{};
    return read_strictly(args);
}

const std::optional<std::string>* log_file_of(const StartMode& mode) {
    if (const auto* m = std::get_if<start_mode::SilentUpdate>(&mode)) return &m->log_file;
    if (const auto* m = std::get_if<start_mode::Install>(&mode)) return &m->log_file;
    if (const auto* m = std::get_if<start_mode::Uninstall>(&mode)) return &m->log_file;
    return nullptr;
}

StartMode with_full_folders(StartMode mode, const FullPathFn& full_path) {
    const auto made_full = [&](std::string& folder) {
        const std::string tidy = tidy_install_folder(folder);
        if (is_absolute_path(tidy) && !is_unc_path(tidy)) folder = full_path(tidy);
    };
    if (auto* update = std::get_if<start_mode::SilentUpdate>(&mode); update && update->folder_given)
        made_full(update->folder);
    if (auto* install = std::get_if<start_mode::Install>(&mode); install && install->folder) made_full(*install->folder);
    return mode;
}

std::string usage_text() {
    const auto code = [](int c) { return std::to_string(c); };
    return std::string("QUARN GAME Setup ") + APP_VERSION +
           "\n"
           "\n"
           "  QuarnGame-Setup.exe                         the setup wizard\n"
           "  QuarnGame-Setup.exe --install [options]     install everything without a window\n"
           "                      (/S, /quiet, --quiet, /silent and --silent are --install too)\n"
           "  QuarnGame-Setup.exe --uninstall [options]   remove QUARN GAME without a window\n"
           "  QuarnGame-Setup.exe --help | /?             this text\n"
           "\n"
           "Options of --install:\n"
           "  --dir=FOLDER   install QUARN GAME into FOLDER, a full path such as \"D:\\Games\\QUARN GAME\"\n"
           "                 (default: the installed folder, else C:\\Program Files\\QUARN GAME)\n"
           "  --no-driver    leave out the optional Windows Packet Filter driver\n"
           "  --launch       start QUARN GAME when the install has succeeded\n"
           "Options of --uninstall:\n"
           "  --keep-vpn     keep WireSock and the driver (otherwise removed when this setup installed them)\n"
           "Of both:\n"
           "  --log=FILE     write the setup log to FILE, a full path, and the Windows Installer logs beside it\n"
           "\n"
           "Exit codes: 0 done; " +
           code(INSTALL_EXIT_RESTART_NEEDED) + " done, restart Windows to finish; " + code(INSTALL_EXIT_FAILED) +
           " failed (the setup\n"
           "log says why); " +
           code(INSTALL_EXIT_ANOTHER_SETUP) + " another setup is running; " + code(INSTALL_EXIT_APP_RUNNING) +
           " QUARN GAME is running and did not close;\n" + code(INSTALL_EXIT_MISSING_RUNTIME) +
           " the Visual C++ Redistributable (x64) is missing; " + code(INSTALL_EXIT_INVALID_COMMAND_LINE) +
           " invalid command line.\n"
           "Run it as administrator; from a console: start /wait QuarnGame-Setup.exe --install\n";
}

std::vector<std::string> utf8_arguments(int argc, const char16_t* const* argv) {
    std::vector<std::string> out;
    if (argv == nullptr) return out;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) out.push_back(utf16_to_utf8(argv[i]));
    return out;
}
