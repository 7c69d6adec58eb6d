#include "runtime/start_route.h"

#include "runtime/text.h"

StartRoute start_route(const StartFacts& facts) {
    if (facts.desktop_shell) return StartRoute::DesktopShell;
    if (facts.as_system || facts.session_zero || !facts.admin_only_place) return StartRoute::NotStarted;
    return StartRoute::ElevatedFromAdminPlace;
}

std::string_view not_started_reason(const StartFacts& facts, std::string_view place_problem) {
    if (start_route(facts) != StartRoute::NotStarted) return {};
    if (facts.as_system) return "the setup runs as SYSTEM";
    if (facts.session_zero) return "the setup runs in session 0";
    return place_problem.empty() ? "its place could not be checked" : place_problem;
}

std::string start_line(StartOutcome outcome, std::string_view what, std::string_view path, std::string_view detail) {
    switch (outcome) {
        case StartOutcome::ShellAsked: return concat({"asked the desktop shell to start ", what});
        case StartOutcome::ShellFailed: return concat({"the desktop shell could not start ", what, ": ", detail});
        case StartOutcome::Elevated:
            return concat({"no desktop shell: started ", what, " as administrator from ", path,
                           ", which only administrators can change"});
        case StartOutcome::ElevatedFailed:
            return concat({"no desktop shell: ", what, " could not be started from ", path, ": ", detail});
        case StartOutcome::NotStarted: return concat({"no desktop shell: ", what, " was not started: ", detail});
    }
    return {};
}
