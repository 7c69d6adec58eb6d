#pragma once
// Who starts a program the setup means for the signed-in user (the application, Explorer). The setup runs
// as an administrator, and under over-the-shoulder elevation as another account altogether: a program it
// starts itself runs with that token. The desktop shell runs as the signed-in user, so the program is
// handed to it. Without a shell the program runs elevated only from a place no ordinary user can change,
// and never as SYSTEM or in session 0, where nobody it is meant for would see it. Portable.
#include <string>
#include <string_view>

enum class StartRoute { DesktopShell, ElevatedFromAdminPlace, NotStarted };

struct StartFacts {
    bool desktop_shell = false;  // the interactive user's desktop shell answered
    bool as_system = false;      // the setup runs as the SYSTEM account
    bool session_zero = false;   // the setup runs in the services' session
    // The program's file and folder, and the folder's place in its parent, only SYSTEM, administrators
    // and TrustedInstaller can change. Only weighed without a shell.
    bool admin_only_place = false;
};

StartRoute start_route(const StartFacts& facts);
// Why a program is not started without a shell (place_problem when its place is the reason); empty when
// it may be.
std::string_view not_started_reason(const StartFacts& facts, std::string_view place_problem);

// How a start went, for its one log line.
enum class StartOutcome { ShellAsked, ShellFailed, Elevated, ElevatedFailed, NotStarted };
// The line: `what` is "the application" or "Explorer", `path` the program, `detail` the error or reason.
std::string start_line(StartOutcome outcome, std::string_view what, std::string_view path, std::string_view detail);
