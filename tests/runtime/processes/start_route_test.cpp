// Who starts a program meant for the signed-in user: the desktop shell, or nobody. Wine has one account,
// always an administrator, and cannot show a token's elevation, so the rule is tested here; the Wine tests
// show both routes (shell_start_wine_test.cpp, start_without_shell_wine_test.cpp beside this file).
#include <gtest/gtest.h>

#include "runtime/processes/start_route.h"

namespace {

TEST(StartRoute, OnlyTheDesktopShellStartsAnything) {
    const struct {
        const char* name;
        bool found, done;
        StartOutcome outcome;
        bool handed_over;
        const char* line;
    } cases[] = {
        {"a signed-in user's desktop", true, true, StartOutcome::ShellAsked, true,
         "asked the desktop shell to start the application"},
        {"a shell that would not", true, false, StartOutcome::ShellFailed, false,
         "the desktop shell could not start the application: it did not answer within 30s"},
        // Never elevated instead, wherever the program lies: its file dialogs would start anything as
        // administrator on that user's desktop.
        {"no shell", false, false, StartOutcome::NoShell, false,
         "no desktop shell: the application was not started (the setup starts nothing itself: it would run as "
         "administrator)"},
        {"no shell, whatever else is said", false, true, StartOutcome::NoShell, false,
         "no desktop shell: the application was not started (the setup starts nothing itself: it would run as "
         "administrator)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StartOutcome outcome = start_outcome(c.found, c.done);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(handed_over(outcome), c.handed_over);
        EXPECT_EQ(start_line(outcome, "the application", "it did not answer within 30s"), c.line);
    }
}

}  // namespace
