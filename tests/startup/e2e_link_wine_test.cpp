// The built setup with an installer that plants a link inside the installation while it runs (its helper
// makes one, as another user could in a folder every authenticated user may change), then exits with 0.
// The installer may have followed the link, so the run fails before its effect is judged and the
// installation is put back from its copy, going through no link; the folder the link leads to is left as it
// was. Wine's handles follow links, so the restore cannot remove the link itself there (it leaves an entry
// whose listing and handle disagree; Windows removes it as a link): the copy is kept, and once the link is
// gone the next start finishes the restore. Wine accepts the redirection guard and enforces nothing: with
// Windows 11's build planted the installer gets it, and the link check still catches the link.
#include "e2e_update_util.h"
#include "install_wine_util.h"
#include "tests/harness/unix_calls.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

// Where the planted link leads: shaped like an installation, so that a restore led there would act on it.
const fs::path kTarget = L"C:\\link-target";

Tree plant_target() {
    std::error_code ec;
    fs::remove_all(kTarget, ec);
    write_file(kTarget / L"keep.txt", "someone else's");
    write_file(kTarget / L"data" / L"save.dat", "someone else's save");
    write_file(kTarget / L"QUARN GAME.exe", "someone else's program");
    return tree_of(kTarget);
}

// The Windows build the prefix reports to programs started from now on.
class PlantedBuild {
public:
    explicit PlantedBuild(const std::string& build) : saved_(value_of(HKEY_LOCAL_MACHINE, kKey, "CurrentBuildNumber")) {
        set_values(HKEY_LOCAL_MACHINE, kKey, {{"CurrentBuildNumber", build}});
    }
    ~PlantedBuild() { set_values(HKEY_LOCAL_MACHINE, kKey, {{"CurrentBuildNumber", saved_.value_or("7601")}}); }
    PlantedBuild(const PlantedBuild&) = delete;
    PlantedBuild& operator=(const PlantedBuild&) = delete;

private:
    static constexpr const char* kKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    std::optional<std::string> saved_;
};

// The next start, once the link is gone: it puts back what the kept copy holds.
std::vector<std::string> next_start_after_removing(const fs::path& link) {
    EXPECT_TRUE(unix_calls::remove_link(link)) << path_text(link);
    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir="}), 0);
    return lines_starting(log_from(5), "restore: ");
}

TEST(LinkMadeWhileTheInstallerRan, FailsTheUpdateWhichIsPutBack) {
    const Tree target = plant_target();
    const Planted p = plant(L"C:\\Games\\Linked");
    const fs::path link = p.folder / L"linked";
    {
        const PlantedBuild windows11("22631");
        EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir=C:\\Games\\Linked"}), 0);
    }
    const auto log = log_from(5);
    EXPECT_TRUE(has_line(log,
                         "silent update: the installer is started with the redirection guard (Windows build 22631): it "
                         "follows no link a non-administrator made"))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(has_line(log, "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))"));
    const auto failed = lines_starting(log, "silent update: FAILED: ");
    ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(starts_with(failed[0], "silent update: FAILED: " + path_text(link) +
                                           " is a link (a reparse point), made while the installer ran; the previous "
                                           "installation could not be fully restored (" +
                                           path_text(link) + ": could not be removed); its copy is kept in "))
        << failed[0];
    EXPECT_FALSE(has_line(log, "legacy QuarnGame install cleaned up")) << "the run was kept";
    EXPECT_TRUE(tree_of(kTarget) == target) << "the folder the link leads to was touched";

    EXPECT_EQ(next_start_after_removing(link).back(), "restore: the previous installation was restored");
    expect_untouched(p);
    EXPECT_TRUE(tree_of(kTarget) == target) << "the folder the link leads to was touched";
}

TEST(LinkMadeWhileTheInstallerRan, FailsTheFirstInstallWhichIsTakenAway) {
    use_prefix_local_profile();
    remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
    const Tree target = plant_target();
    const fs::path folder = L"C:\\Games\\Linked new\\QUARN GAME";
    const fs::path link = folder / L"linked";

    // The prefix's own build (Windows 7's): no redirection guard, and the link check alone finds the link.
    const InstallRun run = run_setup(setup_exe(), {"--install", "--dir=" + path_text(folder)});
    EXPECT_EQ(run.code, 1603);
    EXPECT_TRUE(has_line(run.lines, "QUARN GAME: FAILED: " + path_text(link) +
                                        " is a link (a reparse point), made while the installer ran"))
        << ::testing::PrintToString(run.lines);
    const auto log = log_after_header();
    EXPECT_TRUE(has_line(log,
                         "app install: the installer is started without the redirection guard, which Windows build "
                         "7601 does not have; the installation is looked through for links after its run"))
        << ::testing::PrintToString(log);
    EXPECT_EQ(lines_starting(log, "app install: completed successfully").size(), 0u);
    EXPECT_TRUE(tree_of(kTarget) == target) << "the folder the link leads to was touched";

    EXPECT_EQ(next_start_after_removing(link).back(), "restore: the previous installation was restored");
    EXPECT_FALSE(present(folder));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
    EXPECT_TRUE(copies_left().empty());
    EXPECT_TRUE(tree_of(kTarget) == target) << "the folder the link leads to was touched";
}

}  // namespace
