// Who starts a program meant for the signed-in user. Wine has one account, always an administrator, and
// cannot show a token's elevation or another session, so the choice is tested here as a rule; the Wine
// tests show each route taken (tests/runtime/shell_start_wine_test.cpp, start_without_shell_wine_test.cpp).
#include <gtest/gtest.h>

#include "runtime/start_route.h"

namespace {

TEST(StartRoute, TheDesktopShellFirstElseElevatedOnlyFromAnAdminPlace) {
    constexpr auto Shell = StartRoute::DesktopShell;
    constexpr auto Elevated = StartRoute::ElevatedFromAdminPlace;
    constexpr auto None = StartRoute::NotStarted;
    const struct {
        const char* name;
        StartFacts facts;  // shell, SYSTEM, session 0, admin-only place
        StartRoute route;
        const char* reason;
    } cases[] = {
        {"a signed-in user's desktop", {true, false, false, false}, Shell, ""},
        {"a desktop, the program in an admin-only place", {true, false, false, true}, Shell, ""},
        // A shell answers only in an interactive session; should one answer anyway, it starts the program
        // with its own token, never the setup's.
        {"a shell beside a SYSTEM setup", {true, true, true, false}, Shell, ""},
        {"no shell, admin-only place", {false, false, false, true}, Elevated, ""},
        {"no shell, a place users can change", {false, false, false, false}, None, "other users can change it"},
        {"no shell, as SYSTEM", {false, true, false, true}, None, "the setup runs as SYSTEM"},
        {"no shell, in session 0", {false, false, true, true}, None, "the setup runs in session 0"},
        {"no shell, SYSTEM in session 0", {false, true, true, true}, None, "the setup runs as SYSTEM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(start_route(c.facts), c.route);
        EXPECT_EQ(not_started_reason(c.facts, "other users can change it"), c.reason);
    }
}

}  // namespace
