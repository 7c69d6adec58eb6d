// A setup whose carried application installer exits with code 1: no registration, no clean-up, and the
// application already in the folder is still started.
#include <gtest/gtest.h>

#include "startup_wine_util.h"

namespace {

using namespace startup_test;

TEST(SilentUpdateEndToEnd, FailedInstallerChangesNothingButStillStartsTheApplication) {
    use_prefix_local_profile();
    const fs::path folder = L"C:\\Games\\QUARN GAME";
    copy_into(build_file("QUARN_STANDIN_APP"), folder / L"QUARN GAME.exe");
    write_file(folder / L"QuarnGame-Uninstall.exe", "uninstaller");
    const std::string quiet = "\"C:\\Games\\QUARN GAME\\QuarnGame-Uninstall.exe\" /S";
    set_values(HKEY_LOCAL_MACHINE, kNewEntry,
               {{"DisplayVersion", "3.3.2"}, {"UninstallString", "\"C:\\Games\\QUARN GAME\\QuarnGame-Uninstall.exe\""},
                {"QuietUninstallString", quiet}});
    write_file(L"C:\\Program Files\\QuarnGame\\QuarnGame.exe", "old app");
    set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", "C:\\Program Files\\QuarnGame"}});
    const fs::path shortcut = path_from(get_env("USERPROFILE").value_or("")) / L"Desktop" / L"QuarnGame.lnk";
    write_file(shortcut, "shortcut");

    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\QUARN GAME"}), 0);

    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 7u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5], "silent update -> C:\\Games\\QUARN GAME");
    EXPECT_EQ(log[6], "silent update: installer finished: Ok(ExitStatus(ExitStatus(1)))");
    // Nothing registered and nothing cleaned up.
    EXPECT_TRUE(present(folder / L"QuarnGame-Uninstall.exe"));
    EXPECT_FALSE(present(folder / L"uninstall.exe"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "QuietUninstallString"), quiet);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kOldEntry));
    EXPECT_TRUE(present(L"C:\\Program Files\\QuarnGame\\QuarnGame.exe"));
    EXPECT_TRUE(present(shortcut));
    // The working file is deleted all the same, and the application is started.
    EXPECT_FALSE(present(temp_folder() / L"QuarnGame-inner-setup.exe"));
    EXPECT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
}

}  // namespace
