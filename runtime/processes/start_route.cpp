// Who starts a program the setup means for the signed-in user (the application, Explorer).
#include "runtime/processes/start_route.h"

#include "runtime/text/text.h"

StartOutcome start_outcome(bool shell_found, bool shell_done) {
    if (!shell_found) return StartOutcome::NoShell;
    return shell_done ? StartOutcome::ShellAsked : StartOutcome::ShellFailed;
}

bool handed_over(StartOutcome outcome) { return outcome == StartOutcome::ShellAsked; }

std::string start_line(StartOutcome outcome, std::string_view what, std::string_view detail) {
    switch (outcome) {
        case StartOutcome::ShellAsked: return concat({"asked the desktop shell to start ", what});
        case StartOutcome::ShellFailed: return concat({"the desktop shell could not start ", what, ": ", detail});
        case StartOutcome::NoShell:
            return concat({"no desktop shell: ", what,
                           " was not started (the setup starts nothing itself: it would run as administrator)"});
    }
    return {};
}
