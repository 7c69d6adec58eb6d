// The built setup updating an installation under the faults users' machines have: a disk that fills while
// the installer writes, one too full to start, an installer ended half-way, the application still
// running, its exe held open, a read-only folder, odd --dir= forms and --update alone with the application
// installed elsewhere. (A run that ends before it is done: e2e_interrupted_wine_test.cpp.) Whatever happens, the
// installation the user had is there afterwards, byte for byte, with its uninstall entry, or the update is complete.
// Drives: D: a small disk of its own (tmpfs), W: a plain folder and R: the same folder read-only.
#include <gtest/gtest.h>

#include "e2e_update_util.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

std::uint64_t free_on(const wchar_t* root) {
    ULARGE_INTEGER free{};
    GetDiskFreeSpaceExW(root, &free, nullptr, nullptr);
    return free.QuadPart;
}

// Fills the drive until at most `leave` bytes are free; the file is deleted when the filler goes.
class Filler {
public:
    Filler(const wchar_t* root, std::uint64_t leave) : path_(fs::path(root) / L"filler.bin") {
        OwnedHandle f = own_file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const std::string chunk(64 << 10, 'f');
        while (f && free_on(root) > leave) {
            DWORD n = 0;
            if (!WriteFile(f.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) || n == 0) break;
        }
    }
    ~Filler() { DeleteFileW(path_.c_str()); }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;

private:
    fs::path path_;
};

TEST(UpdateSafety, DiskThatFillsDuringTheUpdateLeavesTheInstallationAsItWas) {
    const Planted p = plant(L"D:\\QUARN GAME");
    std::unique_ptr<Filler> filler;
    long code = -1;
    // The room check has passed and the copy is made: now the disk fills, leaving a little for the
    // application's own trace once the update is undone.
    ASSERT_TRUE(run_setup_acting_at(
        {"--update", "--dir=D:\\QUARN GAME"}, "silent update: the installation in ",
        [&](HANDLE) { filler = std::make_unique<Filler>(L"D:\\", 1 << 20); }, code));
    EXPECT_EQ(code, 0);
    const auto log = log_from(5);
    ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "silent update -> D:\\QUARN GAME");
    // D:'s root lets everyone take what it holds (a tmpfs root is open to all): the copy went beside the
    // working folders on C:, and came back by copying, into the room the check kept for it.
    EXPECT_TRUE(contains(log[1], " were copied to C:\\")) << log[1];
    EXPECT_EQ(log[2], UNGUARDED);
    // The installer met the full disk half-way through the application's exe.
    EXPECT_EQ(log[3], "silent update: installer finished: Ok(ExitStatus(ExitStatus(2)))");
    EXPECT_EQ(log[4],
              "silent update: FAILED: the installer exited with code 2; the previous installation was restored");
    EXPECT_EQ(log[5], SHELL_STARTED);
    expect_untouched(p);
    // The application, the same as before, started once.
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{"D:\\QUARN GAME\\QUARN GAME.exe"});
}

TEST(UpdateSafety, DiskTooFullToStartTouchesNothing) {
    const Planted p = plant(L"D:\\QUARN GAME");
    // Less than twice the installation: no room for the copy beside it.
    const Filler filler(L"D:\\", 4 << 20);
    const std::uint64_t free = free_on(L"D:\\");
    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir=D:\\QUARN GAME"}), 0);
    std::uint64_t bytes = 0;
    for (const auto& [path, file] : p.tree) bytes += file.first.size();
    const auto mb_up = [](std::uint64_t b) { return std::to_string((b + (1 << 20) - 1) >> 20); };
    EXPECT_EQ(log_from(5), (std::vector<std::string>{"silent update -> D:\\QUARN GAME",
                                                     "silent update: FAILED: not enough free space on drive D: (" +
                                                         mb_up(2 * bytes) + " MB needed, " +
                                                         std::to_string(free >> 20) + " MB free); nothing was changed",
                                                     SHELL_STARTED}));
    expect_untouched(p);
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{"D:\\QUARN GAME\\QUARN GAME.exe"});
}

TEST(UpdateSafety, InstallerEndedMidCopyLeavesTheInstallationAsItWas) {
    const Planted p = plant(L"C:\\Games\\Ended");
    const fs::path exe = p.folder / L"QUARN GAME.exe";
    const std::uintmax_t old_size = fs::file_size(exe);
    OwnedHandle setup = start_program(setup_exe(), {"--update", "--dir=C:\\Games\\Ended"});
    // Ended as Windows ends a program.
    ASSERT_TRUE(once_installer_writes(setup, exe, old_size, [](HANDLE installer) { TerminateProcess(installer, 1); }))
        << "the installer was not caught writing";
    ASSERT_EQ(WaitForSingleObject(setup.get(), 120000), WAIT_OBJECT_0);
    const auto log = log_from(5);
    ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[2], UNGUARDED);
    EXPECT_EQ(log[3], "silent update: installer finished: Ok(ExitStatus(ExitStatus(1)))");
    EXPECT_EQ(log[4],
              "silent update: FAILED: the installer exited with code 1; the previous installation was restored");
    EXPECT_EQ(log[5], SHELL_STARTED);
    expect_untouched(p);
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{"C:\\Games\\Ended\\QUARN GAME.exe"});
}

TEST(UpdateSafety, ApplicationStillRunningIsNotUpdatedNorStartedAgain) {
    const Planted p = plant(L"C:\\Games\\Running");
    // The wait sees it running through its 40 looks, then gives up.
    OwnedHandle app = start_program(p.folder / L"QUARN GAME.exe", {"--linger-ms", "120000"});
    ASSERT_EQ(wait_for_starts(1).size(), 1u);
    const Tree running = tree_of(p.folder);

    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir=C:\\Games\\Running"}), 0);

    EXPECT_EQ(log_from(5), (std::vector<std::string>{
                               "silent update -> C:\\Games\\Running",
                               "silent update: FAILED: QUARN GAME is running from C:\\Games\\Running\\QUARN GAME.exe "
                               "after the wait; the installer was not run; nothing was changed"}));
    EXPECT_TRUE(tree_of(p.folder) == running);
    EXPECT_TRUE(key_values(HKEY_LOCAL_MACHINE, kNewEntry) == p.entry);
    EXPECT_TRUE(still_running(app)) << "the application was ended";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(app_starts().size(), 1u) << "a second copy was started";
    TerminateProcess(app.get(), 0);
}

TEST(UpdateSafety, ExeHeldOpenIsNeverReportedAsUpdated) {
    const struct {
        const char* name;
        DWORD share;
        const char* failed;
        std::size_t starts;  // a program held without sharing cannot be started
    } cases[] = {
        // Readable: the copy is made, the installer cannot write the exe, skips it and exits with 0.
        {"held against writing", FILE_SHARE_READ,
         "silent update: FAILED: the installer exited with code 0 but did not write QUARN GAME.exe (it may be in use, "
         "or the folder may be read-only); the previous installation was restored",
         1},
        // Not even readable: no copy can be made, so the installer never runs.
        {"held without any sharing", 0, "silent update: FAILED: the installation could not be copied aside: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Planted p = plant(L"C:\\Games\\Held");
        const fs::path exe = p.folder / L"QUARN GAME.exe";
        long code = -1;
        {
            const OwnedHandle held =
                own_file(CreateFileW(exe.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
            code = run_program(setup_exe(), {"--update", "--dir=C:\\Games\\Held"});
        }
        EXPECT_EQ(code, 0);
        const auto log = log_from(5);
        ASSERT_GE(log.size(), 2u);
        EXPECT_TRUE(starts_with(log[log.size() - 2], c.failed)) << log[log.size() - 2];
        // Handed to the shell all the same; one held without sharing then cannot run.
        EXPECT_EQ(log.back(), SHELL_STARTED);
        EXPECT_FALSE(has_line(log, "legacy QuarnGame install cleaned up"));
        expect_untouched(p);
        EXPECT_EQ(wait_for_starts(c.starts, std::chrono::seconds(c.starts ? 20 : 3)),
                  std::vector<std::string>(c.starts, "C:\\Games\\Held\\QUARN GAME.exe"));
    }
}

TEST(UpdateSafety, ReadOnlyFolderIsNeverReportedAsUpdated) {
    // W: and R: are one folder; R: is read-only. The installation is planted through W:.
    Planted p = plant(L"W:\\QUARN GAME");
    set_values(HKEY_LOCAL_MACHINE, kNewEntry, {{"InstallLocation", "R:\\QUARN GAME"}});
    p.entry = key_values(HKEY_LOCAL_MACHINE, kNewEntry);

    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir=R:\\QUARN GAME"}), 0);

    const auto log = log_from(5);
    ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[5], SHELL_STARTED);
    // The copy could not go on the read-only drive: it went beside the working folders.
    EXPECT_TRUE(starts_with(log[1], "silent update: the installation in R:\\QUARN GAME (")) << log[1];
    EXPECT_TRUE(contains(log[1], " were copied to C:\\")) << log[1];
    EXPECT_EQ(log[2], UNGUARDED);
    EXPECT_EQ(log[3], "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))");
    EXPECT_EQ(log[4],
              "silent update: FAILED: the installer exited with code 0 but did not write QUARN GAME.exe (it may be in "
              "use, or the folder may be read-only); the previous installation was restored");
    expect_untouched(p);
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{"R:\\QUARN GAME\\QUARN GAME.exe"});
}

TEST(UpdateSafety, OddFolderFormsNeverOrphanTheInstallation) {
    const fs::path real = L"C:\\Games\\QUARN GAME";
    write_file(L"C:\\Games\\notes.txt", "a file, not a folder");
    // Programs of that name wherever a refused form could lead a start: the current folder (a bare name),
    // a folder below it (a relative one), a PATH folder (the program search), the root of C:.
    const fs::path cwd = L"C:\\Planted\\cwd";
    for (const fs::path& planted : {cwd / L"QUARN GAME.exe", cwd / L"Games\\QUARN GAME\\QUARN GAME.exe",
                                    fs::path(L"C:\\Planted\\path\\QUARN GAME.exe"), fs::path(L"C:\\QUARN GAME.exe")})
        copy_into(build_file("QUARN_STANDIN_APP"), planted);
    wchar_t old_cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old_cwd);
    const std::string old_path = get_env("PATH").value_or("");
    ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
    ASSERT_TRUE(set_env("PATH", "C:\\Planted\\path;" + old_path));
    // A full path is read as full once, at start (the log says what it became); any other form is
    // refused as given, never read against the current folder.
    const struct {
        const char* dir;
        const char* failed;         // nullptr: the form names the real folder, which is updated
        const char* full = nullptr;  // the folder the log names, when not the one given
    } cases[] = {
        {"--dir=Games\\QUARN GAME",
         "the folder \"Games\\\\QUARN GAME\" cannot be used: it is not a full path on a drive letter"},
        {"--dir=C:\\", "the folder \"C:\\\\\" cannot be used: it is a drive root"},
        {"--dir=Q:\\QUARN GAME", "the folder \"Q:\\\\QUARN GAME\" cannot be used: drive Q: was not found"},
        {"--dir=\\\\server\\share\\QUARN GAME",
         "the folder \"\\\\\\\\server\\\\share\\\\QUARN GAME\" cannot be used: it is a network folder"},
        {"--dir=", "the folder \"\" cannot be used: no folder was given"},
        {"--dir=C:\\Games\\notes.txt",
         "the folder \"C:\\\\Games\\\\notes.txt\" cannot be used: a file has its name or the name of a folder above "
         "it"},
        {"--dir=C:/Games/QUARN GAME", nullptr, "C:\\Games\\QUARN GAME"},
        {"--dir=C:\\Games\\QUARN GAME\"", nullptr, "C:\\Games\\QUARN GAME"},
        {"--dir=C:\\Games\\QUARN GAME ", nullptr, "C:\\Games\\QUARN GAME"},
        {"--dir=C:\\Games\\Other\\..\\.\\QUARN GAME.", nullptr, "C:\\Games\\QUARN GAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const Planted p = plant(real);
        EXPECT_EQ(run_program(setup_exe(), {"--update", c.dir}), 0);
        EXPECT_FALSE(present(L"C:\\Program Files\\QUARN GAME")) << "a second copy was installed";
        const auto log = log_from(5);
        ASSERT_GE(log.size(), 2u) << ::testing::PrintToString(log);
        EXPECT_EQ(log[0], "silent update -> " + (c.full ? std::string(c.full) : std::string(c.dir).substr(6)));
        if (c.failed) {
            EXPECT_EQ(log, (std::vector<std::string>{
                               log[0], "silent update: FAILED: " + std::string(c.failed) + "; nothing was changed"}));
            expect_untouched(p);
            // Nothing runs from a folder that cannot be used, nor by a bare or relative name.
            EXPECT_EQ(wait_for_starts(1, std::chrono::seconds(3)), std::vector<std::string>{});
            continue;
        }
        // The installer's own folder, recorded as it is, and the application started again from it.
        EXPECT_EQ(log[log.size() - 2], "legacy QuarnGame install cleaned up");
        EXPECT_EQ(log.back(), SHELL_STARTED);
        EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
        EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "InstallLocation"), path_text(real));
        EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"),
                  "\"" + path_text(real) + "\\uninstall.exe\"");
        EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{path_text(real / L"QUARN GAME.exe")});
        EXPECT_TRUE(copies_left().empty());
    }
    SetCurrentDirectoryW(old_cwd);
    set_env("PATH", old_path);
}

TEST(UpdateSafety, UpdateAloneUpdatesTheMachinesRegisteredInstallation) {
    const Planted p = plant(L"C:\\Elsewhere\\QUARN GAME");
    // A user's own entry is no installation of the machine's: it is never followed.
    set_values(HKEY_CURRENT_USER, kOldEntry, {{"DisplayVersion", "1.0.0"}, {"InstallLocation", "C:\\Users\\Public"}});

    EXPECT_EQ(run_program(setup_exe(), {"--update"}), 0);

    const auto log = log_from(5);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "silent update -> C:\\Elsewhere\\QUARN GAME");
    EXPECT_EQ(log[log.size() - 2], "legacy QuarnGame install cleaned up");
    EXPECT_EQ(log.back(), SHELL_STARTED);
    EXPECT_FALSE(present(L"C:\\Program Files\\QUARN GAME"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"),
              "\"C:\\Elsewhere\\QUARN GAME\\uninstall.exe\"");
    EXPECT_EQ(fs::file_size(p.folder / L"QUARN GAME.exe"), 8u << 20);
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{"C:\\Elsewhere\\QUARN GAME\\QUARN GAME.exe"});

    // With only the user's entry, the default folder.
    remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
    set_values(HKEY_CURRENT_USER, kOldEntry,
               {{"DisplayVersion", "1.0.0"}, {"InstallLocation", "C:\\Elsewhere\\QUARN GAME"}});
    EXPECT_EQ(run_program(setup_exe(), {"--update"}), 0);
    EXPECT_EQ(log_from(5).at(0), "silent update -> C:\\Program Files\\QUARN GAME");
    remove_key(HKEY_CURRENT_USER, kOldEntry);
    std::error_code ec;
    fs::remove_all(L"C:\\Program Files\\QUARN GAME", ec);
}

}  // namespace
