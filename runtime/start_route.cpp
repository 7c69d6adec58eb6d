#include "runtime/start_route.h"

StartRoute start_route(const StartFacts& facts) {
    if (facts.desktop_shell) return StartRoute::DesktopShell;
    if (facts.as_system || facts.session_zero || !facts.admin_only_place) return StartRoute::NotStarted;
    return StartRoute::ElevatedFromAdminPlace;
}

std::string not_started_reason(const StartFacts& facts, std::string_view place_problem) {
    if (start_route(facts) != StartRoute::NotStarted) return {};
    if (facts.as_system) return "the setup runs as SYSTEM";
    if (facts.session_zero) return "the setup runs in session 0";
    return std::string(place_problem.empty() ? "its place could not be checked" : place_problem);
}

std::string shell_started_line(std::string_view what) {
    return "asked the desktop shell to start " + std::string(what);
}

std::string shell_failed_line(std::string_view what, std::string_view error) {
    return "the desktop shell could not start " + std::string(what) + ": " + std::string(error);
}

std::string elevated_start_line(std::string_view what, std::string_view path) {
    return "no desktop shell: started " + std::string(what) + " as administrator from " + std::string(path) +
           ", which only administrators can change";
}

std::string elevated_start_failed_line(std::string_view what, std::string_view path, std::string_view error) {
    return "no desktop shell: " + std::string(what) + " could not be started from " + std::string(path) + ": " +
           std::string(error);
}

std::string not_started_line(std::string_view what, std::string_view reason) {
    return "no desktop shell: " + std::string(what) + " was not started: " + std::string(reason);
}
