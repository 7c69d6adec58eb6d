// The built setup updating an installation when the run ends before it is done (the setup ended, or the
// power lost), when another program holds the copy meanwhile, and when someone changes what the elevated
// setup acts on: a link in the installation before the run, a link on the way after the copy, an edited
// copy record, a copy folder swapped for another. The next start puts back only a run that did not finish
// and never a success; it acts only on what the setup's machine key says, and never through a link.
// Links are Unix symbolic links, which Wine lists as links (it cannot make junctions).
#include <gtest/gtest.h>

#include "e2e_update_util.h"
#include "tests/harness/unix_calls.h"

namespace {

using namespace startup_test;

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

// Another folder of someone's, which nothing the setup does may reach.
struct Victim {
    fs::path folder;
    Tree tree;
};

// Shaped like an installation and the folders around one, so that a restore led there would act on it.
Victim plant_victim(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    write_file(folder / L"keep.txt", "someone else's");
    write_file(folder / L"data" / L"save.dat", "someone else's save");
    write_file(folder / L"QUARN GAME" / L"keep.txt", "someone else's too");
    return {folder, tree_of(folder)};
}

void expect_untouched(const Victim& v) {
    EXPECT_TRUE(tree_of(v.folder) == v.tree) << path_text(v.folder) << " was touched";
}

// The next start, given no folder it could use: it only deals with what the run before left. Its log.
std::vector<std::string> next_start() {
    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir="}), 0);
    return log_from(5);
}

std::vector<std::string> restore_lines(const std::vector<std::string>& log) { return lines_starting(log, "restore: "); }

TEST(Interrupted, SetupThatDiedMidUpdateIsUndoneAtTheNextStart) {
    const struct {
        const char* name;
        bool end_installer;  // the power went: the installer ends too; otherwise it ends with the setup
    } cases[] = {{"the setup was ended", false}, {"the power went", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Planted p = plant(L"C:\\Games\\Crashed");
        const std::uintmax_t old_size = fs::file_size(p.folder / L"QUARN GAME.exe");
        OwnedHandle setup = start_program(setup_exe(), {"--update", "--dir=C:\\Games\\Crashed"});
        OwnedHandle installer;
        ASSERT_TRUE(once_installer_writes(setup, p.folder / L"QUARN GAME.exe", old_size, [&](HANDLE running) {
            DuplicateHandle(GetCurrentProcess(), running, GetCurrentProcess(), installer.put(), 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            // Held still, it cannot finish by itself: only the end of the setup can end it.
            hold_threads(GetProcessId(running), true);
            TerminateProcess(setup.get(), 1);
            if (c.end_installer) TerminateProcess(running, 1);
        })) << "the installer was not caught writing";
        ASSERT_EQ(WaitForSingleObject(setup.get(), 10000), WAIT_OBJECT_0);
        // No installer outlives the setup: it is not left to finish an update nobody checks.
        const bool ended_with_setup = WaitForSingleObject(installer.get(), 10000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended_with_setup) << "the installer outlived the setup";
        if (!ended_with_setup) TerminateProcess(installer.get(), 1);
        ASSERT_FALSE(copies_left().empty()) << "no copy was left to restore from";

        const auto log = next_start();
        ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
        // The ended run held the lock when it ended.
        EXPECT_EQ(log[0], "setup lock: the run before ended without letting go of it (it was ended or crashed)");
        EXPECT_TRUE(starts_with(log[1], "restore: an earlier run did not finish: its installer (process ") &&
                    ends_with(log[1],
                              ") was still running when the setup ended, and was ended with it; the installation "
                              "may be half-written"))
            << log[1];
        EXPECT_TRUE(starts_with(log[2],
                                "restore: a run that did not finish left a copy of the installation in "
                                "C:\\Games\\Crashed ("))
            << log[2];
        EXPECT_EQ(log[3], "restore: the previous installation was restored");
        EXPECT_EQ(log[4], "silent update -> ");
        expect_untouched(p);
    }
}

// A scanner or backup tool holds the copy's record while a successful update discards the copy: the copy
// stays a while, but the update is never taken back.
TEST(Interrupted, CopyHeldDuringTheDiscardOfASuccessfulUpdateIsNeverPutBack) {
    const Planted p = plant(L"C:\\Games\\Scanned");
    OwnedHandle record;
    long code = -1;
    ASSERT_TRUE(run_setup_acting_at(
        {"--update", "--dir=C:\\Games\\Scanned"}, "silent update: the installation in ",
        [&](HANDLE) {
            record = own_file(CreateFileW((copy_named_in_log() / L"record.txt").c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        },
        code));
    ASSERT_TRUE(record) << "the copy's record could not be held";
    const fs::path copy = copy_named_in_log();
    EXPECT_EQ(code, 0);
    const auto run = log_from(5);
    ASSERT_GE(run.size(), 2u);
    EXPECT_EQ(run[run.size() - 2], "legacy QuarnGame install cleaned up");
    EXPECT_EQ(run.back(), SHELL_STARTED);
    expect_updated(p);
    EXPECT_FALSE(copies_left().empty()) << "the held copy could not go, yet it went";
    record.reset();

    const auto log = next_start();
    EXPECT_EQ(restore_lines(log),
              std::vector<std::string>{"restore: a copy of the installation left by an earlier run (" +
                                       path_text(copy) + ") is not needed and was removed"});
    expect_updated(p);
    EXPECT_TRUE(copies_left().empty());
}

// The setup ends right after its installer succeeded, before it judged or registered the update: the next
// start finds the update in place, keeps it and does what the run did not get to. The run is held in its
// registration by an attrib that does not return (run on an old installer's hidden uninstaller), so that
// it cannot finish before it is ended.
TEST(Interrupted, SetupEndedRightAfterTheInstallersSuccessIsKept) {
    const Planted p = plant(L"C:\\Games\\Succeeded");
    ASSERT_TRUE(replace_system_tool("attrib", build_file("QUARN_STANDIN_TOOL")));
    const fs::path hangs = path_from(system_folder()) / L"attrib-hangs.txt";
    write_file(hangs, "");
    write_file(p.folder / L"_uninstall.exe", "old uninstaller");
    long code = -1;
    ASSERT_TRUE(run_setup_acting_at(
        {"--update", "--dir=C:\\Games\\Succeeded"}, "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))",
        [](HANDLE setup) { TerminateProcess(setup, 1); }, code));
    EXPECT_EQ(code, 1);
    ASSERT_FALSE(copies_left().empty());
    const fs::path copy = copy_named_in_log();
    DeleteFileW(hangs.c_str());

    const auto log = next_start();
    // The ended run held the lock when it ended.
    ASSERT_GE(log.size(), 3u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "setup lock: the run before ended without letting go of it (it was ended or crashed)");
    // Ended before the run judged the update, or just after: kept either way.
    EXPECT_TRUE(starts_with(log[1], "restore: an earlier run that updated C:\\Games\\Succeeded ") &&
                ends_with(log[1], ": it is kept, and its copy (" + path_text(copy) + ") is removed"))
        << log[1];
    EXPECT_EQ(log[2], "legacy QuarnGame install cleaned up");
    expect_updated(p);
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\Games\\Succeeded\\uninstall.exe\"");
    EXPECT_FALSE(present(p.folder / L"_uninstall.exe"));
    EXPECT_TRUE(copies_left().empty());
}

// The elevated installer would follow a link inside the installation wherever it leads: the run is refused
// before anything is changed.
TEST(Interrupted, LinkInsideTheInstallationRefusesTheRun) {
    const Victim victim = plant_victim(L"C:\\Victim\\Inside");
    Planted p = plant(L"C:\\Games\\Linked");
    ASSERT_TRUE(unix_calls::make_link(p.folder / L"data" / L"extra", victim.folder));
    p.tree = tree_of(p.folder);

    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir=C:\\Games\\Linked"}), 0);

    EXPECT_EQ(log_from(5), (std::vector<std::string>{
                               "silent update -> C:\\Games\\Linked",
                               "silent update: FAILED: C:\\Games\\Linked\\data\\extra is a link (a reparse point), "
                               "which the installer would follow; nothing was changed",
                               SHELL_STARTED}));
    expect_untouched(p);
    expect_untouched(victim);
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{"C:\\Games\\Linked\\QUARN GAME.exe"});
    unix_calls::remove_link(p.folder / L"data" / L"extra");
}

// After the copy, a link takes the place of a folder the restore goes through: inside the installation, the
// installation folder itself, or a folder above it. Inside, the restore removes the link as a link (Wine,
// whose handles follow links, cannot, and the restore says so); the installation folder itself or a folder
// above stops it. Either way nothing outside is touched, and the copy is kept for a later start.
TEST(Interrupted, LinkPlantedOnTheWayAfterTheCopyStopsTheRestore) {
    const struct {
        const char* name;
        const wchar_t* install;
        const wchar_t* replaced;  // the folder a link takes the place of
        const wchar_t* victim;    // where the link leads
        const char* failed;       // how the restore's FAILED line begins
        // The folder is moved aside inside the installation, where it is no part of what the copy holds: the
        // restore takes it away.
        bool moved_inside;
    } cases[] = {
        {"a folder inside", L"C:\\Way1\\QUARN GAME", L"C:\\Way1\\QUARN GAME\\data", L"C:\\Victim\\Way1",
         "restore: FAILED: the previous installation could not be fully restored (C:\\Way1\\QUARN GAME\\data: could "
         "not be removed); its copy is kept in ",
         true},
        {"the installation folder", L"C:\\Way2\\QUARN GAME", L"C:\\Way2\\QUARN GAME", L"C:\\Victim\\Way2",
         "restore: FAILED: C:\\Way2\\QUARN GAME is a link (a reparse point), which is never followed; nothing was "
         "put back; its copy is kept in ",
         false},
        {"a folder above it", L"C:\\Way3\\QUARN GAME", L"C:\\Way3", L"C:\\Victim\\Way3",
         "restore: FAILED: C:\\Way3\\QUARN GAME is not the folder it was (another folder, or a link to one, took its "
         "place); nothing was put back; its copy is kept in ",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Planted p = plant(c.install);
        const Victim victim = plant_victim(c.victim);
        const fs::path copy = update_cut_short(p);
        const fs::path moved = fs::path(c.replaced).native() + L".moved";
        ASSERT_TRUE(MoveFileW(c.replaced, moved.c_str()));
        ASSERT_TRUE(unix_calls::make_link(c.replaced, c.victim));

        const auto log = next_start();
        const auto lines = restore_lines(log);
        ASSERT_FALSE(lines.empty()) << ::testing::PrintToString(log);
        EXPECT_EQ(lines.back(), c.failed + path_text(copy));
        expect_untouched(victim);
        EXPECT_TRUE(path_exists(copy / L"record.txt")) << "the copy was not kept";

        // Once the link is gone, a later start puts the installation back.
        ASSERT_TRUE(unix_calls::remove_link(c.replaced));
        if (c.moved_inside)
            EXPECT_FALSE(path_exists(moved)) << "what is no part of the installation was left";
        else
            ASSERT_TRUE(MoveFileW(moved.c_str(), c.replaced));
        EXPECT_EQ(restore_lines(next_start()).back(), "restore: the previous installation was restored");
        expect_untouched(p);
    }
}

// What the restore acts on comes from the setup's machine key only: a copy record someone edited, or a
// copy folder someone put in the place of the setup's, is refused, and nothing is put back from it.
TEST(Interrupted, EditedRecordOrSwappedCopyIsRefused) {
    const struct {
        const char* name;
        bool swap;  // the whole folder is another one; otherwise only its record was edited
        const char* refusal;
    } cases[] = {
        {"an edited record", false, "its record was changed"},
        {"a swapped copy folder", true, "is not the folder it was (another folder, or a link to one, took its place)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Victim victim = plant_victim(L"C:\\Victim\\Record");
        const Planted p = plant(L"C:\\Games\\Recorded");
        const fs::path copy = update_cut_short(p);
        // The record now names the victim as a folder the run made, so that a restore would delete it.
        std::string record = read_file(copy / L"record.txt");
        const std::string folder_line = "folder\tC:\\Games\\Recorded\n";
        ASSERT_NE(record.find(folder_line), std::string::npos) << record;
        record.replace(record.find(folder_line), folder_line.size(), "folder\t" + path_text(victim.folder) + "\n");
        record.replace(record.find("folder existed\t1"), 16, "folder existed\t0");
        const fs::path moved = copy.native() + L".moved";
        if (c.swap) {
            ASSERT_TRUE(MoveFileW(copy.c_str(), moved.c_str()));
            fs::create_directories(copy);
        }
        write_file(copy / L"record.txt", record);

        const auto lines = restore_lines(next_start());
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(starts_with(lines.back(), "restore: FAILED: the copy cannot be trusted: ") &&
                    contains(lines.back(), c.refusal) &&
                    ends_with(lines.back(), "; nothing was put back, and the copy is no longer kept"))
            << lines.back();
        expect_untouched(victim);
        EXPECT_TRUE(path_exists(p.folder / L"QUARN GAME.exe"));
        std::error_code ec;
        fs::remove_all(moved, ec);
        fs::remove_all(copy, ec);
    }
}

// The setup's key, as the running setup last wrote it ("" when there is none).
std::string run_in_key() {
    return value_of(HKEY_LOCAL_MACHINE, "Software\\QUARN GAME Setup", "PreviousCopy").value_or("");
}

// A run that is still alive: held still while it copies the installation aside, or once the copy is whole
// and its installer is about to start. A second start meets its record (the recovery child: a setup would
// wait for the run's lock first). The record names the live setup, so the start waits for it to end instead
// of taking it for a dead run's: meanwhile it neither removes the copy nor puts anything back. Once the run
// has ended (here: it was ended), what it left is dealt with as any dead run's.
TEST(Interrupted, ASecondStartMeetingALiveRunsRecordWaitsForIt) {
    const struct {
        const char* name;
        const char* step;
        int extra_files;  // so many small files make the copy last long enough to be caught
    } cases[] = {{"copying", "step\tcopy\tdoing\n", 3000}, {"copied", "step\tinstaller\tdoing\n", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planted p = plant(L"C:\\Games\\Alive");
        for (int i = 0; i < c.extra_files; ++i)
            write_file(p.folder / L"many" / (L"file" + std::to_wstring(i) + L".txt"), "a small file");
        p.tree = tree_of(p.folder);
        // Only this run's log can name a copy.
        DeleteFileW((path_from(get_env("LOCALAPPDATA").value_or("")) / L"QuarnGame\\logs\\setup\\setup.log").c_str());
        OwnedHandle setup = start_program(setup_exe(), {"--update", "--dir=C:\\Games\\Alive"});
        bool caught = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!caught && still_running(setup) && std::chrono::steady_clock::now() < end) {
            // The copy's step is in the key only; the copied one is also told in the log.
            caught = contains(run_in_key(), c.step) ||
                     (std::string_view(c.name) == "copied" && !copy_named_in_log().empty());
            if (caught) hold_threads(GetProcessId(setup.get()), true);
        }
        ASSERT_TRUE(caught) << "the run was not caught " << c.name;
        const std::string record = run_in_key();
        ASSERT_TRUE(contains(record, c.step)) << record;
        const std::string copy_line = "\ncopy\t";
        const std::size_t at = record.find(copy_line);
        ASSERT_NE(at, std::string::npos) << record;
        const fs::path copy =
            path_from(record.substr(at + copy_line.size(), record.find('\n', at + 1) - at - copy_line.size()));

        const fs::path report = unique_temp_folder("quarn-recovery") / L"report.txt";
        OwnedHandle second = start_program(build_file("QUARN_RECOVERY_CHILD"), {path_text(report)});
        Sleep(3000);
        EXPECT_TRUE(still_running(second)) << "it did not wait for the live run";
        EXPECT_TRUE(path_exists(copy)) << "the live run's copy was removed";
        EXPECT_EQ(run_in_key(), record) << "the live run's record was changed";
        EXPECT_TRUE(tree_of(p.folder) == p.tree) << "the live run's installation was changed";

        TerminateProcess(setup.get(), 1);
        ASSERT_EQ(WaitForSingleObject(setup.get(), 10000), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(second.get(), 120000), WAIT_OBJECT_0);
        EXPECT_EQ(read_file(report), "returned\n");
        // Ended before its installer ran: the installation is as it was, and the copy is gone.
        expect_untouched(p);
    }
}

}  // namespace
