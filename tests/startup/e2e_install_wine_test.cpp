// The shipped setup's unattended install in a fresh prefix, run as a deployment tool runs it: under
// Wine the WireSock check takes the client as in place and the driver is skipped, as in the wizard; the
// application stage runs with every safety it has there. The console lines are read through a pipe
// (under Wine a windowed program started from a console is attached to it already, so the attaching
// itself cannot be shown here).
#include "install_wine_util.h"
#include "tests/harness/test_env.h"

namespace {

using namespace startup_test;

fs::path setup_exe() { return build_file("QUARN_SETUP_EXE"); }

const fs::path kDefault = L"C:\\Program Files\\QUARN GAME";
const fs::path kGames = L"C:\\Games\\QUARN GAME";

// No installation, no started application, no log: each case starts from the same clean machine.
void clean_machine() {
    use_prefix_local_profile();
    remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
    std::error_code ec;
    for (const fs::path& p : {kDefault, kGames}) {
        // The planted save is read-only, as a user's file may be.
        for (auto it = fs::recursive_directory_iterator(p, ec); it != fs::recursive_directory_iterator(); ++it)
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(p, ec);
        ASSERT_FALSE(present(p)) << path_text(p);
    }
    fs::remove(path_from(get_env("ProgramData").value_or("")) / L"quarn-game-starts.txt", ec);
    fs::remove(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"fresh-install", ec);
}

std::string log_path_line() {
    return "setup log: " +
           path_text(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame\\logs\\setup\\setup.log");
}

TEST(UnattendedInstall, CleanMachineInstallsWithoutAWindowAndStartsNothing) {
    clean_machine();
    const InstallRun run = run_setup(setup_exe(), {"--install"});

    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.windows, 0) << "the setup made a window";
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "QUARN GAME Setup 3.3.3: unattended install -> C:\\Program Files\\QUARN GAME (the "
                             "default folder), options: none",
                             "prerequisites: not checked under Wine",
                             "WireSock VPN Client: taken as in place under Wine",
                             "Windows Packet Filter driver: Not available on this system. QUARN GAME will use its "
                             "other routing method.",
                             "QUARN GAME: 3.3.3 is installed in C:\\Program Files\\QUARN GAME",
                             log_path_line(),
                             "exit code: 0",
                         }));
    // Installed and recorded as the wizard leaves it.
    EXPECT_TRUE(present(kDefault / L"QUARN GAME.exe"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"),
              "\"C:\\Program Files\\QUARN GAME\\uninstall.exe\"");
    EXPECT_EQ(read_file(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"fresh-install"), "1");
    EXPECT_TRUE(copies_left().empty());
    EXPECT_TRUE(working_folders_left().empty());
    // The log has the mode, its options and every stage, the stages' own lines among them.
    const auto log = log_after_header();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "unattended install -> C:\\Program Files\\QUARN GAME (the default folder), options: none");
    EXPECT_TRUE(has_line(log, "running under Wine / CrossOver: the WireSock driver step is skipped"));
    EXPECT_TRUE(has_line(log, "packet filter: skipped (not a native x64 Windows)"));
    EXPECT_TRUE(has_line(log, "app install: completed successfully (fresh: true)"));
    EXPECT_EQ(log.back(), "unattended install: exit code: 0");
    // Nothing is started without --launch.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(app_starts().empty());
}

TEST(UnattendedInstall, FolderDriverAndLaunchOptions) {
    clean_machine();
    const InstallRun run =
        run_setup(setup_exe(), {"--install", "--dir=C:\\Games\\QUARN GAME", "--no-driver", "--launch"});

    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.windows, 0);
    ASSERT_GE(run.lines.size(), 7u);
    EXPECT_EQ(run.lines[0],
              "QUARN GAME Setup 3.3.3: unattended install -> C:\\Games\\QUARN GAME (given by --dir=), options: "
              "--no-driver --launch");
    EXPECT_EQ(run.lines[3], "Windows Packet Filter driver: skipped (--no-driver)");
    EXPECT_EQ(run.lines[4], "QUARN GAME: 3.3.3 is installed in C:\\Games\\QUARN GAME");
    EXPECT_EQ(run.lines[5], "QUARN GAME: started");
    EXPECT_EQ(run.lines.back(), "exit code: 0");
    EXPECT_FALSE(has_line(log_after_header(), "packet filter: skipped (not a native x64 Windows)"))
        << "the driver stage ran";
    EXPECT_FALSE(present(kDefault));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\Games\\QUARN GAME\\uninstall.exe\"");
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{"C:\\Games\\QUARN GAME\\QUARN GAME.exe"});
}

TEST(UnattendedInstall, UpdatesTheInstalledFolderWithTheWizardsSafeties) {
    clean_machine();
    plant_installation(kGames);
    const std::string save = read_file(kGames / L"data" / L"save.dat");

    const InstallRun run = run_setup(setup_exe(), {"--install"});

    EXPECT_EQ(run.code, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0],
              "QUARN GAME Setup 3.3.3: unattended install -> C:\\Games\\QUARN GAME (the installed folder), options: "
              "none");
    const auto log = log_after_header();
    // Copied aside before the installer ran, and judged by its effect afterwards.
    const auto copied = lines_starting(log, "app install: the installation in C:\\Games\\QUARN GAME (");
    EXPECT_EQ(copied.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(has_line(log, "app install: completed successfully (fresh: false)"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    EXPECT_EQ(fs::file_size(kGames / L"QUARN GAME.exe"), 8u << 20);  // the carried installer's application
    EXPECT_EQ(read_file(kGames / L"data" / L"save.dat"), save);
    EXPECT_TRUE(copies_left().empty());
    EXPECT_FALSE(present(kDefault));
}

// An installer that cannot write the application's exe exits with 0: the effect check fails the run, the
// installation is put back, and the exit code says it failed.
TEST(UnattendedInstall, UpdateWithoutEffectIsRestoredAndFails) {
    clean_machine();
    plant_installation(kGames);
    const auto tree = tree_of(kGames);
    const auto entry = key_values(HKEY_LOCAL_MACHINE, kNewEntry);
    InstallRun run;
    {
        const OwnedHandle held = own_file(CreateFileW((kGames / L"QUARN GAME.exe").c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        run = run_setup(setup_exe(), {"--install", "--launch"});
    }
    EXPECT_EQ(run.code, 1603);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[run.lines.size() - 3],
              "QUARN GAME: FAILED: the installer exited with code 0 but did not write QUARN GAME.exe (it may be in "
              "use, or the folder may be read-only)");
    EXPECT_EQ(run.lines.back(), "exit code: 1603");
    const auto log = log_after_header();
    const auto failed = lines_starting(log, "app install: FAILED: ");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(ends_with(failed[0], "; the previous installation was restored")) << failed[0];
    EXPECT_EQ(log.back(), "unattended install: exit code: 1603");
    EXPECT_TRUE(tree_of(kGames) == tree);
    EXPECT_TRUE(key_values(HKEY_LOCAL_MACHINE, kNewEntry) == entry);
    EXPECT_TRUE(copies_left().empty());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(app_starts().empty()) << "a failed install started the application";
}

// A running application is met as the silent update meets it: a bounded wait (its 40 looks), then
// nothing is installed at all.
TEST(UnattendedInstall, RunningApplicationStopsItBeforeAnyStage) {
    clean_machine();
    plant_installation(kGames);
    const auto tree = tree_of(kGames);
    OwnedHandle app = start_program(kGames / L"QUARN GAME.exe", {"--linger-ms", "120000"});
    ASSERT_EQ(wait_for_starts(1).size(), 1u);

    const InstallRun run = run_setup(setup_exe(), {"--install"});

    // Not a failure to report: a code of its own, so that the tool tries again later.
    EXPECT_EQ(run.code, 170);
    EXPECT_EQ(run.lines.back(), "exit code: 170");
    EXPECT_TRUE(has_line(run.lines,
                         "QUARN GAME: FAILED: QUARN GAME is running from C:\\Games\\QUARN GAME\\QUARN GAME.exe after "
                         "the wait; nothing was installed"))
        << ::testing::PrintToString(run.lines);
    const auto log = log_after_header();
    EXPECT_TRUE(lines_starting(log, "app install").empty()) << "the application stage ran";
    EXPECT_TRUE(lines_starting(log, "packet filter").empty()) << "the driver stage ran";
    EXPECT_TRUE(tree_of(kGames) == tree);
    EXPECT_TRUE(still_running(app));
    TerminateProcess(app.get(), 0);
    WaitForSingleObject(app.get(), 10000);
}

// Each invalid command line: 1639 with its reason and the usage, and nothing else done (no lock taken,
// no log written, no window: the usage goes to the console it has). --help prints the usage and is 0.
TEST(UnattendedInstall, InvalidCommandLinesAndHelp) {
    clean_machine();
    const std::string log_before =
        read_file(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame\\logs\\setup\\setup.log");
    const struct {
        std::vector<std::string> args;
        long code;
        const char* first;
    } cases[] = {
        {{"--install", "--silently"}, 1639, "invalid command line: unknown option \"--silently\""},
        {{"--install", "--uninstall"}, 1639, "invalid command line: --install and --uninstall cannot be used together"},
        {{"/S", "/norestart"}, 1639, "invalid command line: unknown option \"/norestart\""},
        {{"setup"}, 1639, "invalid command line: unknown option \"setup\""},
        {{"--dir=C:\\Games\\QUARN GAME"}, 1639, "invalid command line: --dir= needs --install or --update"},
        {{"--install", "--dir=Games"},
         1639,
         "invalid command line: --dir=: the folder \"Games\" cannot be used: it is not a full path on a drive letter"},
        {{"--install", "--dir="},
         1639,
         "invalid command line: --dir=: the folder \"\" cannot be used: no folder was given"},
        {{"--install", "--dir=C:\\A", "--dir=C:\\B"}, 1639, "invalid command line: --dir= is given more than once"},
        {{"--help"}, 0, "QUARN GAME Setup 3.3.3"},
        {{"/?"}, 0, "QUARN GAME Setup 3.3.3"},
        {{"--install", "--help"}, 0, "QUARN GAME Setup 3.3.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const InstallRun run = run_setup(setup_exe(), c.args, 60000);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.windows, 0);
        ASSERT_GE(run.lines.size(), 10u);
        EXPECT_EQ(run.lines[0], c.first);
        EXPECT_TRUE(has_line(run.lines, "  --no-driver    leave out the optional Windows Packet Filter driver"));
        if (c.code != 0) {
            EXPECT_EQ(run.lines.back(), "exit code: 1639");
        }
    }
    EXPECT_EQ(read_file(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame\\logs\\setup\\setup.log"),
              log_before);
    EXPECT_FALSE(present(kDefault));
    EXPECT_FALSE(present(kGames));
}

}  // namespace
