#include "startup/args.h"

#include <algorithm>

#include "runtime/base/constants.h"
#include "runtime/text/log_form.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "stages/app/folder_rule.h"

namespace {

using start_mode::InvalidCommandLine;

bool asks_for_help(const std::string& a) { return a == "--help" || a == "/?"; }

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

StartMode read_install_options(const std::vector<std::string>& args) {
    start_mode::Install install;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == INSTALL_SWITCH) continue;
        if (a == NO_DRIVER_SWITCH) {
            install.no_driver = true;
        } else if (a == LAUNCH_SWITCH) {
            install.launch = true;
        } else if (a == UPDATE_SWITCH) {
            return InvalidCommandLine{"--install and --update cannot be used together"};
        } else if (starts_with(a, DIR_PREFIX)) {
            // Two folders: whichever were taken, the other was meant by someone.
            if (install.folder) return InvalidCommandLine{"--dir= is given more than once"};
            install.folder = a.substr(DIR_PREFIX.size());
            if (auto why = malformed_folder(*install.folder)) return InvalidCommandLine{std::move(*why)};
        } else {
            return InvalidCommandLine{"unknown option " + quoted_form(a)};
        }
    }
    return install;
}

}  // namespace

StartMode choose_start_mode(const std::vector<std::string>& args) {
    const auto options_have = [&](auto&& pred) {
        return args.size() > 1 && std::any_of(args.begin() + 1, args.end(), pred);
    };
    const bool install = options_have([](const std::string& a) { return a == INSTALL_SWITCH; });
    // Byte-for-byte comparison: "--Update" or "--update=1" is not the switch.
    const bool update = std::find(args.begin(), args.end(), UPDATE_SWITCH) != args.end();
    if (options_have(asks_for_help) && (install || !update)) return start_mode::Help{};
    if (install) return read_install_options(args);
    if (!update) return start_mode::Wizard{};
    for (const std::string& a : args) {
        if (starts_with(a, DIR_PREFIX)) return start_mode::SilentUpdate{a.substr(DIR_PREFIX.size())};
    }
    return start_mode::SilentUpdate{DEFAULT_INSTALL_DIR, false};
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
    return std::string("QUARN GAME Setup ") + APP_VERSION +
           "\n"
           "\n"
           "  QuarnGame-Setup.exe                       the setup wizard\n"
           "  QuarnGame-Setup.exe --install [options]   install everything without a window\n"
           "  QuarnGame-Setup.exe --help | /?           this text\n"
           "\n"
           "Options of --install:\n"
           "  --dir=FOLDER   install QUARN GAME into FOLDER, a full path such as \"D:\\Games\\QUARN GAME\"\n"
           "                 (default: the installed folder, else C:\\Program Files\\QUARN GAME)\n"
           "  --no-driver    leave out the optional Windows Packet Filter driver\n"
           "  --launch       start QUARN GAME when the install has succeeded\n"
           "\n"
           "Exit codes: 0 installed; 3010 installed, restart Windows to finish; 1603 failed (the setup\n"
           "log says why); 1618 another setup is running; 1639 invalid command line.\n"
           "Run it as administrator; from a console: start /wait QuarnGame-Setup.exe --install\n";
}

std::vector<std::string> utf8_arguments(int argc, const char16_t* const* argv) {
    std::vector<std::string> out;
    if (argv == nullptr) return out;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) out.push_back(utf16_to_utf8(argv[i]));
    return out;
}
