// A successful installer that leaves a helper of its own running (one that finishes its work after the
// installer has ended): the setup lets it go, so it runs on after the setup has ended, and the log names
// it. Everything else the setup starts ends with the setup.
#include <gtest/gtest.h>

#include "startup_wine_util.h"

namespace {

using namespace startup_test;

TEST(InstallerHelper, AHelperLeftBySuccessfulInstallerOutlivesTheSetup) {
    use_prefix_local_profile();
    const fs::path folder = L"C:\\Games\\Helper";
    plant_installation(folder);

    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\Helper"}), 0);

    const auto log = setup_log_messages();
    EXPECT_TRUE(has_line(log, "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))"))
        << ::testing::PrintToString(log);
    // Wine's own desktop process may be named beside it: Wine starts it from the first program that needs a
    // desktop, inside that program's job.
    const auto let_go = lines_starting(log, "QuarnGame-inner-setup: ended, leaving ");
    ASSERT_EQ(let_go.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(contains(let_go[0], "installer-helper.exe (pid ")) << let_go[0];
    EXPECT_TRUE(ends_with(let_go[0], "); let go")) << let_go[0];
    EXPECT_EQ(fs::file_size(folder / L"QUARN GAME.exe"), 4u) << "the update did not take";

    // The setup has ended; the helper it let go still runs.
    OwnedHandle helper = find_process(L"installer-helper.exe");
    ASSERT_TRUE(helper) << "the installer's helper did not outlive the setup";
    EXPECT_TRUE(still_running(helper));
    TerminateProcess(helper.get(), 0);
}

}  // namespace
