#pragma once
// The unattended install's rules that need no Windows: its exit code, read by deployment tools and
// package managers the way they read Windows Installer's own codes, and the English part of a message.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/processes/msi.h"
#include "runtime/processes/run_result.h"

inline constexpr int INSTALL_EXIT_DONE = 0;
inline constexpr int INSTALL_EXIT_RESTART_NEEDED = 3010;        // ERROR_SUCCESS_REBOOT_REQUIRED
inline constexpr int INSTALL_EXIT_FAILED = 1603;                // ERROR_INSTALL_FAILURE
inline constexpr int INSTALL_EXIT_ANOTHER_SETUP = 1618;         // ERROR_INSTALL_ALREADY_RUNNING
inline constexpr int INSTALL_EXIT_INVALID_COMMAND_LINE = 1639;  // ERROR_INVALID_COMMAND_LINE
// Conditions that pass, with codes of their own so that a tool can retry later or install the dependency
// first: system error numbers whose own text says what happened ("The requested resource is in use.", "One
// of the library files needed to run this application cannot be found."), and which no deployment tool or
// package manager reads as a success, a restart or "another installation is running" (0, 1641, 1707,
// 3010, 1618), nor as Windows Installer's "product unknown" or "already uninstalled" (1605, 1614).
inline constexpr int INSTALL_EXIT_APP_RUNNING = 170;       // ERROR_BUSY: QUARN GAME did not close in time
inline constexpr int INSTALL_EXIT_MISSING_RUNTIME = 1157;  // ERROR_DLL_NOT_FOUND: no Visual C++ runtime (x64)
// 1602 (cancelled by the user) is never given: there is no one to cancel.

enum class InstallEnd { Installed, Failed, LockHeld, InvalidCommandLine, AppRunning, MissingRuntime };

// msi_runs: every msiexec run of the install, in order; after a success, a 3010 or 1641 among them means
// Windows must restart to finish. failed_stage_last_run: after a failure, the last msiexec run of the
// stage that failed (none when that stage runs no msiexec); 1618 there means Windows Installer was busy
// with another installation.
int install_exit_code(InstallEnd end, const std::vector<RunResult>& msi_runs,
                      const std::optional<RunResult>& failed_stage_last_run = std::nullopt);

// The lines of a bilingual message that hold no letter outside ASCII, joined by spaces: the English of
// the stage's user messages, for a console.
std::string english_part(std::string_view message);

