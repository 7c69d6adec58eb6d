// The application stage (the wizard's install job) under the faults of an update: a folder the installer
// cannot use, the application running, an installer that fails after writing everything, a disk without
// room, a file another program holds for a moment. The page gets the failure, and the folder and the
// uninstall entry are as they were. Runs with an installer that exits with code 2 once it has written all
// its files and its entry, and with drive D:, a small filesystem of its own.
#include <thread>

#include "runtime/payloads/payloads.h"
#include "stages/app/app.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/copy_aside.h"
#include "stages/app/run_runner.h"
#include "tests/stages/stage_test_util.h"
#include "tests/startup/startup_wine_util.h"

namespace {

using namespace startup_test;

std::string error_script(const std::string& text) { return "window.__phase('error','" + escape_js(text) + "')"; }

TEST(AppInstallSafety, FolderCheckAnswersThePageAndTheJobRefusesTheSame) {
    write_file(L"C:\\Games\\notes.txt", "a file");
    const struct {
        const char* folder;
        const char* refusal;  // nullptr: usable
    } cases[] = {
        {"C:\\Games\\QUARN GAME", nullptr},
        {"C:/Games/QUARN GAME\" ", nullptr},
        {"", "Choose a folder to install into."},
        {"Games\\QUARN GAME", "Enter a full folder path, such as C:\\Games\\QUARN GAME."},
        {"\\\\server\\share\\QUARN GAME", "Network folders cannot be used. Choose a folder on this computer."},
        {"Q:\\QUARN GAME", "Drive Q: was not found."},
        {"C:\\", "Choose a folder inside the drive, not the drive itself."},
        {"C:\\Games\\notes.txt", "A file has this name. Choose a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EventProxy proxy = make_event_proxy();
        run_folder_check(c.folder, script_sink(proxy));
        EXPECT_EQ(posted_scripts(proxy),
                  std::vector<std::string>{folder_check_script(!c.refusal, c.refusal ? c.refusal : "")});
        if (!c.refusal) continue;
        LogMark mark;
        install_app(c.folder, script_sink(proxy));
        EXPECT_EQ(posted_scripts(proxy), std::vector<std::string>{error_script(c.refusal)});
        const auto lines = mark.lines();
        ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(starts_with(lines[1], "app install: FAILED: the folder ") &&
                    ends_with(lines[1], "; nothing was changed"))
            << lines[1];
    }
    EXPECT_FALSE(present(L"C:\\Program Files\\QUARN GAME"));
}

TEST(AppInstallSafety, RunningApplicationIsReportedAndLeftAlone) {
    const fs::path folder = L"C:\\Games\\Running";
    plant_installation(folder);
    OwnedHandle app = start_program(folder / L"QUARN GAME.exe", {"--linger-ms", "120000"});
    ASSERT_TRUE(wait_for_file(folder / L"quarn-game-started.txt"));
    const auto tree = tree_of(folder);
    EventProxy proxy = make_event_proxy();
    LogMark mark;
    install_app(path_text(folder), script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy),
              std::vector<std::string>{error_script("QUARN GAME is running. Close it and press Try again.")});
    EXPECT_EQ(mark.lines().back(),
              "app install: FAILED: QUARN GAME is running from C:\\Games\\Running\\QUARN GAME.exe; "
              "nothing was changed");
    EXPECT_TRUE(tree_of(folder) == tree);
    EXPECT_TRUE(still_running(app)) << "the application was ended";
    TerminateProcess(app.get(), 0);
}

TEST(AppInstallSafety, InstallerThatFailsAfterWritingLeavesTheFolderAsItWas) {
    const struct {
        const char* name;
        const wchar_t* folder;
        bool installed;  // an earlier version is there
        bool user_file;  // the user keeps a file of their own in the folder
        const char* aftermath;
    } cases[] = {
        {"update", L"C:\\Games\\Update", true, false, "the previous installation was restored"},
        {"first install into a new folder", L"C:\\Games\\New\\QUARN GAME", false, false,
         "what the installer added was removed"},
        {"first install into a folder with the user's files", L"C:\\Games\\Kept", false, true,
         "what the installer added was removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
        if (c.installed) plant_installation(c.folder);
        if (c.user_file) write_file(fs::path(c.folder) / L"notes.txt", "mine");
        const auto tree = tree_of(c.folder);
        const auto entry = key_values(HKEY_LOCAL_MACHINE, kNewEntry);
        EventProxy proxy = make_event_proxy();
        LogMark mark;
        install_app(path_text(c.folder), script_sink(proxy));
        const auto scripts = posted_scripts(proxy);
        ASSERT_FALSE(scripts.empty());
        EXPECT_EQ(scripts.back(), "window.__phase('error','Installer exited with code 2.')");
        EXPECT_EQ(mark.lines().back(),
                  "app install: FAILED: the installer exited with code 2; " + std::string(c.aftermath));
        EXPECT_EQ(present(c.folder), c.installed || c.user_file);
        EXPECT_TRUE(tree_of(c.folder) == tree) << "the folder is not as it was";
        EXPECT_TRUE(key_values(HKEY_LOCAL_MACHINE, kNewEntry) == entry) << "the uninstall entry is not as it was";
        EXPECT_FALSE(path_exists(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"fresh-install"));
        EXPECT_TRUE(copies_left().empty());
    }
}

// Another program holds a file for a moment without letting it be deleted, as a virus scanner does with what
// was just written: the copy still goes once the file is let go, and so does what a failed first install added.
TEST(AppInstallSafety, FileHeldForAMomentIsRemovedOnceLetGo) {
    const struct {
        const char* name;
        const wchar_t* folder;
        bool restore;  // a failed first install is undone; otherwise the copy of an installation is discarded
    } cases[] = {
        {"copy discarded", L"C:\\Games\\Held", false},
        {"first install undone", L"C:\\Games\\Held new", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = c.folder;
        if (!c.restore) plant_installation(folder);
        remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
        auto surveyed = survey_installation(path_text(folder));
        ASSERT_TRUE(surveyed) << surveyed.error().cause;
        OwnedHandle h;
        std::thread holder;
        // The installer's step: it ran and failed (a first install, undone), or it never started (the copy
        // of an installation is discarded). Meanwhile a file is held.
        const InstallerStep installer = [&](RunState& state) -> InstallerOutcome {
            if (c.restore) {  // what the installer wrote
                write_file(folder / L"QUARN GAME.exe", "new");
                write_file(folder / L"quarn-game-data.pak", "new");
            }
            const fs::path copy_folder = path_from(state.copy.path);
            const fs::path held = c.restore ? folder / L"QUARN GAME.exe" : copy_folder / L"files" / L"QUARN GAME.exe";
            // Goes in the removal's first pass, whatever else stays: once it is gone, the file may be let go.
            const fs::path first_pass = c.restore ? folder / L"quarn-game-data.pak" : copy_folder / L"record.txt";
            h = own_file(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
            EXPECT_TRUE(h);
            holder = std::thread([&h, first_pass] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (path_exists(first_pass) && std::chrono::steady_clock::now() < end) Sleep(5);
                h.reset();
            });
            return {c.restore, RunFailure{"the installer failed", {}}};
        };
        const GuardedEnd end = run_guarded(*surveyed, "app install: ", installer);
        EXPECT_FALSE(end.success);
        EXPECT_EQ(end.aftermath, c.restore ? Aftermath::AddedRemoved : Aftermath::NothingChanged);
        if (holder.joinable()) holder.join();
        EXPECT_EQ(present(folder), !c.restore);
        EXPECT_TRUE(copies_left().empty());
    }
}

TEST(AppInstallSafety, DiskWithoutRoomIsReportedBeforeAnythingIsWritten) {
    const std::uint64_t installer = payload_bytes(PayloadId::AppInstaller).size();
    // Room for less than four installers on D:, the installed size of a first install.
    const fs::path filler = L"D:\\filler.bin";
    {
        OwnedHandle f = own_file(CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const std::string chunk(64 << 10, 'f');
        ULARGE_INTEGER free{};
        while (GetDiskFreeSpaceExW(L"D:\\", &free, nullptr, nullptr) && free.QuadPart > 3 * installer) {
            DWORD n = 0;
            ASSERT_TRUE(WriteFile(f.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) && n);
        }
    }
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"D:\\", &free, nullptr, nullptr));
    const std::string text = "Not enough free space on drive D: (" +
                             std::to_string((4 * installer + (1 << 20) - 1) >> 20) + " MB needed, " +
                             std::to_string(free.QuadPart >> 20) + " MB free).";
    EventProxy proxy = make_event_proxy();
    LogMark mark;
    install_app("D:\\QUARN GAME", script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy), std::vector<std::string>{error_script(text)});
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "app install: FAILED: n" + text.substr(1, text.size() - 2) + "; nothing was changed");
    EXPECT_FALSE(present(L"D:\\QUARN GAME"));
    EXPECT_TRUE(copies_left().empty());
    DeleteFileW(filler.c_str());
}

}  // namespace
