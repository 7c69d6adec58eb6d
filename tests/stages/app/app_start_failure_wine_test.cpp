// The application stage with a carried "installer" that is not a program at all: the start fails.
#include "runtime/payloads/payloads.h"
#include "stages/app/app.h"
#include "tests/stages/stage_test_util.h"

TEST(AppInstallStartFailure, ReportedOnceWithTheSystemErrorAndTheFileRemoved) {
    const std::string folder = "C:\\Never Started\\QUARN GAME";
    const std::filesystem::path installer = working_file(L"QuarnGame-inner-setup.exe");
    EventProxy proxy = make_event_proxy();
    LogMark mark;
    install_app(folder, script_sink(proxy));

    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    // Whether it gets the redirection guard is said before it is started.
    EXPECT_TRUE(starts_with(lines[2], "app install: the installer is started with")) << lines[2];
    const std::string prefix = "app install: could not start NSIS installer: ";
    ASSERT_TRUE(starts_with(lines[3], prefix)) << lines[3];
    const std::string error = lines[3].substr(prefix.size());
    EXPECT_TRUE(contains(error, " (os error ")) << error;
    // The installer never ran: nothing to put back.
    EXPECT_EQ(lines[4], "app install: FAILED: the installer could not be started: " + error + "; nothing was changed");
    EXPECT_EQ(posted_scripts(proxy), (std::vector<std::string>{"window.__status('Installing files\xE2\x80\xA6')",
                                                               "window.__phase('error','" + escape_js(error) + "')"}));
    EXPECT_FALSE(path_exists(installer));
    EXPECT_FALSE(path_exists(path_from(folder)));
}
