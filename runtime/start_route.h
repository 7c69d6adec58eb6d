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
// Why a program is not started without a shell; empty when it may be.
std::string not_started_reason(const StartFacts& facts, std::string_view place_problem);

// The one log line of each way a start went; `what` is "the application" or "Explorer".
std::string shell_started_line(std::string_view what);
std::string shell_failed_line(std::string_view what, std::string_view error);
std::string elevated_start_line(std::string_view what, std::string_view path);
std::string elevated_start_failed_line(std::string_view what, std::string_view path, std::string_view error);
std::string not_started_line(std::string_view what, std::string_view reason);
