#pragma once
// Who starts a program the setup means for the signed-in user (the application, Explorer). The setup runs
// as an administrator, and under over-the-shoulder elevation as another account altogether: a program it
// starts itself runs with that token, and an elevated program's file dialogs start anything as
// administrator. So only the desktop shell, which runs as the signed-in user, starts it; without a shell
// nothing is started, and the user is told how to start the application instead. Portable.
#include <string>
#include <string_view>

// How a start went, for its one log line.
enum class StartOutcome { ShellAsked, ShellFailed, NoShell };

// shell_found: a desktop shell answered (none runs, or it has no desktop: not found); shell_done: it did
// what it was asked.
StartOutcome start_outcome(bool shell_found, bool shell_done);
// Whether the program was handed to the shell; in every other outcome nothing was started.
bool handed_over(StartOutcome outcome);
// The line: `what` is "the application" or "Explorer", `detail` what the shell's failure was.
std::string start_line(StartOutcome outcome, std::string_view what, std::string_view detail);
