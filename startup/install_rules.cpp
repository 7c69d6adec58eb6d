#include "startup/install_rules.h"

#include <algorithm>

#include "runtime/text/text.h"

int install_exit_code(InstallEnd end, const std::vector<RunResult>& msi_runs,
                      const std::optional<RunResult>& failed_stage_last_run) {
    switch (end) {
        case InstallEnd::InvalidCommandLine: return INSTALL_EXIT_INVALID_COMMAND_LINE;
        case InstallEnd::LockHeld: return INSTALL_EXIT_ANOTHER_SETUP;
        case InstallEnd::AppRunning: return INSTALL_EXIT_APP_RUNNING;
        case InstallEnd::MissingRuntime: return INSTALL_EXIT_MISSING_RUNTIME;
        case InstallEnd::Failed:
            return failed_stage_last_run && failed_stage_last_run->is_exit(INSTALL_EXIT_ANOTHER_SETUP)
                       ? INSTALL_EXIT_ANOTHER_SETUP
                       : INSTALL_EXIT_FAILED;
        case InstallEnd::Installed: break;
    }
    const bool restart = std::any_of(msi_runs.begin(), msi_runs.end(),
                                     [](const RunResult& r) { return r.is_exit(3010) || r.is_exit(1641); });
    return restart ? INSTALL_EXIT_RESTART_NEEDED : INSTALL_EXIT_DONE;
}

std::string english_part(std::string_view message) {
    std::string out;
    while (!message.empty()) {
        const std::size_t end = std::min(message.find('\n'), message.size());
        const std::string line = trim_unicode(message.substr(0, end));
        message.remove_prefix(std::min(end + 1, message.size()));
        const bool ascii =
            std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii || line.empty()) continue;
        if (!out.empty()) out += ' ';
        out += line;
    }
    return out;
}

