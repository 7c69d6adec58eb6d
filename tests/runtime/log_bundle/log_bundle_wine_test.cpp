// The log bundle job in a fresh prefix, with a recording stand-in in place of explorer. With it Wine has no
// desktop shell (its desktop is explorer too), so the saved file is not shown in Explorer: whatever the
// setup started itself would run as administrator. The shell's route is shell_start_wine_test.cpp's.
#include <chrono>
#include <ctime>
#include <thread>

#include "runtime/log_bundle/log_bundle.h"
#include "runtime/log_bundle/log_bundle_content.h"
#include "tests/stages/stage_test_util.h"

namespace {

std::string bundle_name_at(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return log_bundle_file_name(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec);
}

std::string header(const std::filesystem::path& p) { return "\n\n===== " + path_text(p) + " =====\n"; }

class LogBundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(replace_system_tool("explorer", test_program_folder() / L"quarn_standin_recorder.exe"));
        const auto dir = path_from(log_folder());
        write_file(dir / L"msi-wpf.log", "wpf line\r\n");
        // "purge é\r\n" as Windows Installer writes it in UTF-16 with a byte-order mark.
        write_file(dir / L"msi-wiresock-purge-0.log", std::string("\xFF\xFEp\0u\0r\0g\0e\0 \0\xE9\0\r\0\n\0", 20));
        write_file(dir / L"notes.txt", "not a log\n");
        write_file(dir / L"MSI-x.LOG", "upper case\n");
        std::filesystem::create_directories(dir / L"msi-old.log");
    }

    void SetUp() override {
        LogMark open_the_log;
        record_ = unique_temp_folder("quarn-explorer") / L"explorer.txt";
        set_machine_variable("QUARN_RECORD_FILE", path_text(record_));
        home_ = unique_temp_folder("quarn-home");
    }

    // Runs the job and checks everything that does not depend on the destination; returns the path.
    std::string run_and_check(const std::filesystem::path& destination) {
        EventProxy proxy = make_event_proxy();
        LogMark mark;
        const std::time_t before = std::time(nullptr);
        run_log_bundle(script_sink(proxy));
        const std::time_t after = std::time(nullptr);

        std::vector<std::filesystem::path> made;
        for (const auto& e : std::filesystem::directory_iterator(destination))
            if (starts_with(path_text(e.path().filename()), "QUARN-GAME-setup-log-")) made.push_back(e.path());
        EXPECT_EQ(made.size(), 1u);
        if (made.size() != 1) return {};
        const std::string saved = path_text(made[0]);
        const std::string name = path_text(made[0].filename());
        EXPECT_TRUE(name == bundle_name_at(before) || name == bundle_name_at(after)) << name;

        EXPECT_EQ(posted_scripts(proxy),
                  std::vector<std::string>{"window.__logSaved(true,'" + escape_js(saved) + "')"});
        const auto lines = mark.lines();
        EXPECT_EQ(lines, (std::vector<std::string>{"log bundle written: " + saved,
                                                   "no desktop shell: Explorer was not started (the setup starts "
                                                   "nothing itself: it would run as administrator)"}));

        // The setup log first, as far as it went when the job read it.
        const std::string content = read_file(made[0]);
        const auto dir = path_from(log_folder());
        const std::string first = header(setup_log_path());
        const std::string old = header(dir / L"msi-old.log");
        EXPECT_TRUE(starts_with(content, first));
        const std::size_t old_at = content.find(old);
        EXPECT_NE(old_at, std::string::npos);
        if (old_at == std::string::npos) return saved;
        const std::string setup_part = content.substr(first.size(), old_at - first.size());
        EXPECT_TRUE(contains(setup_part, "QUARN GAME Setup v3.3.3"));
        EXPECT_TRUE(starts_with(read_file(setup_log_path()), setup_part));
        // Then the MSI logs in path order; the folder cannot be read, notes.txt and MSI-x.LOG stay out.
        const std::string purge = header(dir / L"msi-wiresock-purge-0.log");
        const std::string tail = content.substr(old_at);
        const std::size_t purge_at = tail.find(")\n" + purge);
        EXPECT_NE(purge_at, std::string::npos) << tail;
        if (purge_at == std::string::npos) return saved;
        const std::string unreadable = tail.substr(old.size(), purge_at + 2 - old.size());
        EXPECT_TRUE(starts_with(unreadable, "(could not read: ") && contains(unreadable, " (os error ")) << unreadable;
        EXPECT_EQ(tail.substr(purge_at + 2),
                  purge + "purge \xC3\xA9\r\n" + header(dir / L"msi-wpf.log") + "wpf line\r\n");

        // Explorer was not started: the stand-in would have recorded its start by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(read_file(record_), "");
        return saved;
    }

    std::filesystem::path record_, home_;
};

}  // namespace

// The desktop is the one the system names for the account; a profile the environment names, with a
// desktop of its own, is not looked at.
TEST_F(LogBundle, GoesToTheDesktopWhenThereIsOne) {
    std::filesystem::create_directories(home_ / L"Desktop");
    const std::filesystem::path planted = unique_temp_folder("quarn-planted-profile");
    std::filesystem::create_directories(planted / L"Desktop");
    std::filesystem::create_directories(planted / L"OneDrive" / L"Desktop");
    ShellFolderScope desktop(HKEY_CURRENT_USER, L"Desktop", (home_ / L"Desktop").native());
    EnvScope profile("USERPROFILE", path_text(planted));
    run_and_check(home_ / L"Desktop");
    EXPECT_TRUE(std::filesystem::is_empty(planted / L"Desktop"));
    EXPECT_TRUE(std::filesystem::is_empty(planted / L"OneDrive" / L"Desktop"));
}

// OneDrive's backup moves the desktop by redirecting the known folder: the bundle follows it there.
TEST_F(LogBundle, GoesToTheOneDriveDesktopWhenTheDesktopIsRedirectedThere) {
    std::filesystem::create_directories(home_ / L"Desktop");
    std::filesystem::create_directories(home_ / L"OneDrive" / L"Desktop");
    ShellFolderScope desktop(HKEY_CURRENT_USER, L"Desktop", (home_ / L"OneDrive" / L"Desktop").native());
    run_and_check(home_ / L"OneDrive" / L"Desktop");
    EXPECT_TRUE(std::filesystem::is_empty(home_ / L"Desktop"));
}

TEST_F(LogBundle, GoesToTheLogFolderWithoutADesktop) {
    write_file(home_ / L"Desktop", "a file, not a folder");
    for (const std::wstring& desktop : {(home_ / L"Desktop").native(), std::wstring()}) {
        SCOPED_TRACE(narrow(desktop.empty() ? L"(none)" : desktop));
        ShellFolderScope scope(HKEY_CURRENT_USER, L"Desktop", desktop);
        std::filesystem::remove(record_);
        const std::string saved = run_and_check(log_folder());
        if (!saved.empty()) std::filesystem::remove(path_from(saved));
    }
}

TEST_F(LogBundle, EveryDestinationFailingIsReportedToThePage) {
    ShellFolderScope no_desktop(HKEY_CURRENT_USER, L"Desktop", L"");
    // Folders standing where the bundle file would go, for every second the job might take.
    const std::time_t now = std::time(nullptr);
    std::vector<std::filesystem::path> blockers;
    for (int s = 0; s < 15; ++s) {
        blockers.push_back(log_folder() / path_from(bundle_name_at(now + s)));
        std::filesystem::create_directories(blockers.back());
    }
    EventProxy proxy = make_event_proxy();
    LogMark mark;
    run_log_bundle(script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy),
              std::vector<std::string>{"window.__logSaved(false,'could not write the log file')"});
    EXPECT_FALSE(mark.has("log bundle written: "));
    EXPECT_EQ(mark.count_starting("log bundle written"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(read_file(record_), "");
    for (const auto& b : blockers) std::filesystem::remove(b);
}

// The run before's log and the lines of runs that did not go on come right after the setup log.
TEST_F(LogBundle, GathersThePreviousRunAndTheSkippedRuns) {
    ShellFolderScope no_desktop(HKEY_CURRENT_USER, L"Desktop", L"");
    const std::filesystem::path previous = path_from(previous_setup_log_path());
    const std::filesystem::path skipped = path_from(skipped_runs_log_path());
    write_file(previous, "the run before\n");
    write_file(skipped, "[2026-01-31 14:05:09.042] silent update -> C:\\X: not run\n");
    const auto saved = write_log_bundle();
    std::filesystem::remove(previous);
    std::filesystem::remove(skipped);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const std::string content = read_file(path_from(*saved));
    std::filesystem::remove(path_from(*saved));
    EXPECT_TRUE(starts_with(content, header(setup_log_path())));
    EXPECT_TRUE(contains(content, header(previous) + "the run before\n" + header(skipped) +
                                      "[2026-01-31 14:05:09.042] silent update -> C:\\X: not run\n" +
                                      header(path_from(log_folder()) / L"msi-old.log")))
        << content;
}
