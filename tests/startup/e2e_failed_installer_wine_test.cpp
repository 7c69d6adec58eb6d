// Silent updates whose installer does not succeed: one that exits with code 1 and one that cannot be
// started get no registration and no clean-up, and the application already in the folder is still
// started; a working file that cannot be written ends the update before anything is started.
#include <gtest/gtest.h>

#include "runtime/text/os_error.h"
#include "startup_wine_util.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

TEST(SilentUpdateEndToEnd, FailedInstallerChangesNothingButStillStartsTheApplication) {
    use_prefix_local_profile();
    const fs::path folder = L"C:\\Games\\QUARN GAME";
    copy_into(build_file("QUARN_STANDIN_APP"), folder / L"QUARN GAME.exe");
    write_file(folder / L"QuarnGame-Uninstall.exe", "uninstaller");
    const std::string quiet = "\"C:\\Games\\QUARN GAME\\QuarnGame-Uninstall.exe\" /S";
    set_values(HKEY_LOCAL_MACHINE, kNewEntry,
               {{"DisplayVersion", "3.3.2"},
                {"UninstallString", "\"C:\\Games\\QUARN GAME\\QuarnGame-Uninstall.exe\""},
                {"QuietUninstallString", quiet}});
    write_file(L"C:\\Program Files\\QuarnGame\\QuarnGame.exe", "old app");
    set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", "C:\\Program Files\\QuarnGame"}});
    const fs::path shortcut = known_folder_path(FOLDERID_Desktop) / L"QuarnGame.lnk";
    write_file(shortcut, "shortcut");

    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\QUARN GAME"}), 0);

    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 11u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5], "silent update -> C:\\Games\\QUARN GAME");
    EXPECT_TRUE(starts_with(log[6], "silent update: the installation in C:\\Games\\QUARN GAME (")) << log[6];
    EXPECT_EQ(log[7], UNGUARDED);
    EXPECT_EQ(log[8], "silent update: installer finished: Ok(ExitStatus(ExitStatus(1)))");
    EXPECT_EQ(log[9],
              "silent update: FAILED: the installer exited with code 1; the previous installation was restored");
    EXPECT_EQ(log[10], "asked the desktop shell to start the application");
    EXPECT_TRUE(copies_left().empty());
    // Nothing registered and nothing cleaned up.
    EXPECT_TRUE(present(folder / L"QuarnGame-Uninstall.exe"));
    EXPECT_FALSE(present(folder / L"uninstall.exe"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "QuietUninstallString"), quiet);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kOldEntry));
    EXPECT_TRUE(present(L"C:\\Program Files\\QuarnGame\\QuarnGame.exe"));
    EXPECT_TRUE(present(shortcut));
    // The working file is deleted all the same, and the application is started.
    EXPECT_TRUE(working_folders_left().empty());  // the run's folder went with it
    EXPECT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
}

// The application already in folder, and a fresh uninstaller the setup would move if it registered.
void plant_installed_app(const fs::path& folder, const std::string& quiet) {
    copy_into(build_file("QUARN_STANDIN_APP"), folder / L"QUARN GAME.exe");
    write_file(folder / L"QuarnGame-Uninstall.exe", "uninstaller");
    set_values(HKEY_LOCAL_MACHINE, kNewEntry, {{"UninstallString", "old"}, {"QuietUninstallString", quiet}});
}

TEST(SilentUpdateEndToEnd, InstallerThatCannotStartIsLoggedAsAnErrorAndTheApplicationStillStarts) {
    use_prefix_local_profile();
    const fs::path folder = L"C:\\Games\\Cannot Start";
    const std::string quiet = "quiet, untouched";
    plant_installed_app(folder, quiet);

    EXPECT_EQ(run_program(build_file("QUARN_SETUP_EXE_NOT_EXE"), {"--update", "--dir=C:\\Games\\Cannot Start"}), 0);

    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 11u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5], "silent update -> C:\\Games\\Cannot Start");
    EXPECT_EQ(log[7], UNGUARDED);
    // Err, then the system's error text with its code, in parentheses.
    EXPECT_EQ(log[8], "silent update: installer finished: Err(" + os_error_text(ERROR_BAD_EXE_FORMAT) + ")");
    EXPECT_EQ(log[9], "silent update: FAILED: the installer could not be started: " +
                          os_error_text(ERROR_BAD_EXE_FORMAT) + "; nothing was changed");
    EXPECT_EQ(log[10], "asked the desktop shell to start the application");
    EXPECT_TRUE(copies_left().empty());
    EXPECT_TRUE(present(folder / L"QuarnGame-Uninstall.exe"));
    EXPECT_FALSE(present(folder / L"uninstall.exe"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "QuietUninstallString"), quiet);
    EXPECT_TRUE(working_folders_left().empty());  // the run's folder went with it
    EXPECT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
}

TEST(SilentUpdateEndToEnd, UnwritableWorkingFileEndsTheUpdateWithoutStartingTheApplication) {
    use_prefix_local_profile();
    const fs::path folder = L"C:\\Games\\No Unpack";
    const std::string quiet = "quiet, untouched";
    plant_installed_app(folder, quiet);
    // No temporary folder can take the working folder, so the installer cannot be written.
    long code = 0;
    {
        NoWorkingFolderPossible blocked;
        code = run_program(build_file("QUARN_SETUP_EXE"), {"--update", "--dir=C:\\Games\\No Unpack"});
    }
    EXPECT_EQ(code, 0);
    const auto log = setup_log_messages();
    ASSERT_EQ(log.size(), 9u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5], "silent update -> C:\\Games\\No Unpack");
    EXPECT_EQ(log[7], "silent update: could not unpack: " + os_error_text(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(log[8], "silent update: FAILED: the installer could not be unpacked: " +
                          os_error_text(ERROR_PATH_NOT_FOUND) + "; nothing was changed");
    EXPECT_TRUE(copies_left().empty());
    EXPECT_TRUE(present(folder / L"QuarnGame-Uninstall.exe"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "QuietUninstallString"), quiet);
    // A start would have happened before the setup ended; give the detached program time to show.
    EXPECT_FALSE(wait_for_file(folder / L"quarn-game-started.txt", std::chrono::seconds(4)))
        << "the application was started after a failed unpack";
}

}  // namespace
