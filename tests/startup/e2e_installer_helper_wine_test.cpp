// A successful installer that leaves a helper of its own running (one that finishes its work after the
// installer has ended): the setup lets it go, so it runs on after the setup has ended, and the log names
// it. Everything else the setup starts ends with the setup. And the setup ended while it waits for that
// helper, after the installer itself ended with 0: the update is kept.
#include <gtest/gtest.h>

#include "e2e_update_util.h"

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

// Once the installer has ended, the setup waits a while for what it left running: ended then (a crash, End
// task, the power), the run was already a success the setup had recorded. The next start keeps it, and with
// it what the user did meanwhile.
TEST(InstallerHelper, ASetupEndedWhileItWaitsForTheHelperKeepsTheUpdate) {
    const Planted p = plant(L"C:\\Games\\Helper Ended");
    OwnedHandle setup = start_program(setup_exe(), {"--update", "--dir=C:\\Games\\Helper Ended"});
    OwnedHandle installer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!installer && still_running(setup) && std::chrono::steady_clock::now() < end)
        installer = find_process(L"QuarnGame-inner-setup.exe");
    ASSERT_TRUE(installer) << "the installer was not seen";
    ASSERT_EQ(WaitForSingleObject(installer.get(), 120000), WAIT_OBJECT_0);
    // The setup's key says how the installer ended before the setup waits for what it left; a setup that
    // waits first has nothing in its key to keep the update by, and is ended there.
    bool recorded = false, waited = false;
    while (!recorded && !waited && still_running(setup)) {
        recorded = contains(value_of(HKEY_LOCAL_MACHINE, "Software\\QUARN GAME Setup", "PreviousCopy").value_or(""),
                            "\nexit code\t0\n");
        waited = !lines_starting(setup_log_messages(), "QuarnGame-inner-setup: ended, leaving ").empty();
    }
    ASSERT_TRUE(still_running(setup)) << "the setup did not wait for the helper";
    TerminateProcess(setup.get(), 1);
    ASSERT_EQ(WaitForSingleObject(setup.get(), 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(recorded) << "the setup waited for the helper before it recorded the installer's end";
    // The user plays meanwhile.
    SetFileAttributesW((p.folder / L"data" / L"save.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
    write_file(p.folder / L"data" / L"save.dat", "the player's progress, one level on");

    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir="}), 0);
    const auto restore = lines_starting(log_from(5), "restore: ");
    ASSERT_FALSE(restore.empty());
    EXPECT_TRUE(starts_with(restore[0], "restore: an earlier run that updated C:\\Games\\Helper Ended ") &&
                contains(restore[0], ": it is kept, and its copy ("))
        << ::testing::PrintToString(restore);
    EXPECT_EQ(read_file(p.folder / L"QUARN GAME.exe"), "slow") << "the update was taken back";
    EXPECT_EQ(read_file(p.folder / L"data" / L"save.dat"), "the player's progress, one level on");
    EXPECT_TRUE(copies_left().empty());
    if (OwnedHandle helper = find_process(L"installer-helper.exe")) TerminateProcess(helper.get(), 0);
}

}  // namespace
