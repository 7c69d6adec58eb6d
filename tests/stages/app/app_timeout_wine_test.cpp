// The application stage with an installer that does not finish and has started a helper: at the
// installer's limit (shortened here to seconds, enough for a loaded machine to start the helper) both
// are ended, the page hears why, and nothing is recorded as installed.
#include <chrono>

#include "runtime/payloads/payloads.h"
#include "stages/app/app.h"
#include "stages/app/app_install_plan.h"
#include "tests/stages/stage_test_util.h"

TEST(AppInstallLimit, AnInstallerPastItsLimitIsEndedWithItsHelperAndTheRunFails) {
    const char* entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";
    const std::string folder = "C:\\Games\\QUARN GAME";
    // 30s: at 15s a loaded machine once ended the helper before it had left its trace.
    EnvScope limit("QUARN_TEST_INSTALLER_LIMIT_MS", "30000");
    EventProxy proxy = make_event_proxy();
    LogMark mark;
    const auto start = std::chrono::steady_clock::now();
    install_app(folder, script_sink(proxy));
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_GE(took, std::chrono::seconds(30));
    EXPECT_LT(took, std::chrono::seconds(105));
    const auto scripts = posted_scripts(proxy);
    ASSERT_GE(scripts.size(), 3u);
    EXPECT_EQ(scripts.front(), "window.__status('Installing files\xE2\x80\xA6')");
    EXPECT_EQ(scripts.back(),
              "window.__phase('error','The installer did not finish within 30 minutes and was stopped.')");
    for (std::size_t i = 1; i + 1 < scripts.size(); ++i)
        EXPECT_TRUE(starts_with(scripts[i], "window.__progress(")) << scripts[i];
    // Logged when it strikes; then what the run added goes (a first install) and the run is reported.
    const auto lines = mark.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(
        lines[lines.size() - 2],
        "app install: NSIS installer timed out after 30s (stuck / no response), ended with everything it started");
    EXPECT_EQ(lines.back(),
              "app install: FAILED: the installer timed out after 30s (stuck / no response); what the "
              "installer added was removed");

    // The helper had started; neither it nor the installer runs on, and the installer's file is gone.
    EXPECT_TRUE(path_exists(L"C:\\installer-helper\\quarn-game-started.txt"));
    EXPECT_EQ(processes_named(L"installer-helper.exe"), 0);
    EXPECT_EQ(processes_named(L"QuarnGame-inner-setup.exe"), 0);
    EXPECT_FALSE(path_exists(working_file(L"QuarnGame-inner-setup.exe")));
    // Nothing recorded as installed or tidied.
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_FALSE(mark.has("legacy QuarnGame install cleaned up"));
    EXPECT_FALSE(path_exists(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"fresh-install"));
}
