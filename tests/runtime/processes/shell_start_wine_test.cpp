// What the setup starts for the signed-in user, handed to the desktop shell: Wine's own desktop (the
// explorer /desktop process) answers the same calls as Windows' shell. The stand-in application records
// who started it. Wine has one account, an administrator, so the token being unelevated cannot show here;
// the route choice is a rule of its own (start_route_test.cpp).
#include <shlobj.h>

#include "runtime/log_bundle/log_bundle.h"
#include "runtime/processes/shell_start.h"
#include "tests/harness/unix_calls.h"
#include "tests/stages/stage_test_util.h"
#include "tests/startup/startup_wine_util.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

std::vector<std::string> parents() {
    return split_lines(read_file(path_from(*get_env("ProgramData")) / L"quarn-game-parents.txt"));
}

TEST(ShellStart, TheApplicationIsStartedByTheDesktopShell) {
    // A folder ordinary users could change: the shell starts it with the user's own token, not the setup's.
    const fs::path exe = L"C:\\Games\\QUARN GAME\\QUARN GAME.exe";
    copy_into(build_file("QUARN_STANDIN_APP"), exe);
    ASSERT_TRUE(unix_calls::chmod(exe.parent_path(), 0777));
    LogMark mark;
    EXPECT_TRUE(start_for_signed_in_user(path_text(exe), "", "the application"));
    EXPECT_EQ(mark.lines(), std::vector<std::string>{"asked the desktop shell to start the application"});
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{path_text(exe)});
    EXPECT_EQ(parents(), std::vector<std::string>{"explorer.exe"});
}

// Under over-the-shoulder elevation the setup's own profile is another account's: the saved log goes to the
// desktop of the user the shell runs as, where that person looks, and Explorer shows it as that user.
TEST(ShellStart, TheSavedLogGoesToTheShellUsersDesktop) {
    wchar_t* known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &known), S_OK);
    const fs::path desktop(known);
    CoTaskMemFree(known);
    EXPECT_EQ(shell_user_desktop(), std::optional<std::string>(path_text(desktop)));

    const fs::path admins = unique_temp_folder("quarn-other-profile");
    fs::create_directories(admins / L"Desktop");
    EnvScope profile("USERPROFILE", path_text(admins));
    EventProxy proxy = make_event_proxy();
    LogMark mark;
    const ExplorerWindows explorers;
    run_log_bundle(script_sink(proxy));
    const auto scripts = posted_scripts(proxy);
    ASSERT_EQ(scripts.size(), 1u);
    const std::string prefix = "window.__logSaved(true,'" + escape_js(path_text(desktop)) + "\\\\QUARN-GAME-setup-log-";
    EXPECT_TRUE(starts_with(scripts[0], prefix)) << scripts[0];
    EXPECT_TRUE(fs::is_empty(admins / L"Desktop"));
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(starts_with(lines[0], "log bundle written: " + path_text(desktop) + "\\")) << lines[0];
    EXPECT_EQ(lines[1], "asked the desktop shell to start Explorer");

    EXPECT_TRUE(explorers.end_the_new_one()) << "Explorer was not started";
}

}  // namespace
