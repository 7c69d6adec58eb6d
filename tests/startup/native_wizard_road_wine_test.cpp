// The native wizard on the road of a Windows machine without WebView2 (the test build of the setup, told it
// is not under Wine): the Visual C++ runtime is checked, the missing WebView2 runtime brings the offer, and
// the wizard installs WireSock and the driver by Wine's own msiexec, then QUARN GAME, in a fresh prefix.
// Then once more: an update, with the check box off.
#include "native_wizard_wine_util.h"

namespace {

using namespace native_test;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

constexpr const char* kClientEntry =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}";
constexpr const char* kDriverService = "SYSTEM\\CurrentControlSet\\Services\\ndisrd";
const fs::path kDefault = L"C:\\Program Files\\QUARN GAME";

fs::path setup_exe() { return build_file("QUARN_SETUP_TESTHOOKS"); }

// Offer, first view, Install or Update, the done view: the run's own dialogs up to Finish.
HWND install_to_done(const RunningSetup& setup, const std::string& go, const std::string& done_text) {
    const HWND offer = wait_text(setup, offer_text(HelpTopic::Webview2));
    if (!offer) return nullptr;
    press(offer, OFFER_NATIVE);
    const HWND first = wait_text(setup, "Install folder:\nC:\\Program Files\\QUARN GAME");
    if (!first) return nullptr;
    const auto buttons = controls_of(first);
    EXPECT_EQ(button_of(buttons, NATIVE_GO) ? button_of(buttons, NATIVE_GO)->text : "", go);
    press(first, NATIVE_GO);
    return wait_text(setup, done_text, std::chrono::seconds(300));
}

TEST(NativeWizardRoad, AFreshInstallThenAnUpdateAsOnWindows) {
    use_prefix_local_profile();
    register_vc_runtime();
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");

    RunningSetup setup = start_setup(setup_exe());
    HWND done = install_to_done(setup, "Install", "QUARN GAME is installed");
    ASSERT_NE(done, nullptr);
    press(done, NATIVE_FINISH);
    EXPECT_EQ(wait_exit(setup), 0);

    // Everything the wizard installs is there and recorded, and QUARN GAME was started as asked.
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kClientEntry, "DisplayName"), "WireSock VPN Client x64");
    EXPECT_TRUE(present(L"C:\\Program Files\\WireSock VPN Client\\bin\\wiresock-client.exe"));
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kDriverService));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "InstallLocation"), path_text(kDefault));
    EXPECT_TRUE(present(kDefault / L"uninstall.exe"));
    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{path_text(kDefault / L"QUARN GAME.exe")});
    auto log = setup_log_messages();
    EXPECT_TRUE(has_line(log, "WebView2 Runtime is missing: setup does not start"));
    EXPECT_FALSE(has_line(log, "running under Wine / CrossOver: the WireSock driver step is skipped"));
    EXPECT_TRUE(has_line(log, "wiresock check: installed=false version= action=install"));
    auto lines = native_lines();
    for (const char* line : {"wizard (native): chosen in place of the web view (help topic webview2)",
                             "wizard (native): WireSock VPN Client: installed (1.2.37.1)",
                             "wizard (native): Windows Packet Filter driver: Installed.",
                             "wizard (native): QUARN GAME: 3.3.3 is installed in C:\\Program Files\\QUARN GAME",
                             "wizard (native): finish (launch app: true)"})
        EXPECT_TRUE(has_line(lines, line)) << line << "\n" << ::testing::PrintToString(lines);

    // The update: WireSock is in place, the check box is turned off, nothing is started. The carried
    // package's client program is a stand-in that is no program, and is not signed as the real one is: a
    // signed program takes its place (Wine's trust check answers Valid for it).
    ASSERT_TRUE(CopyFileW((path_from(get_env("QUARN_CLIENT_PROGRAMS").value_or("")) / L"signed-client.exe").c_str(),
                          L"C:\\Program Files\\WireSock VPN Client\\bin\\wiresock-client.exe", FALSE));
    setup = start_setup(setup_exe());
    done = install_to_done(setup, "Update", "QUARN GAME is updated");
    ASSERT_NE(done, nullptr);
    PostMessageW(done, TDM_CLICK_VERIFICATION, FALSE, 0);
    press(done, NATIVE_FINISH);
    EXPECT_EQ(wait_exit(setup), 0);
    lines = native_lines();
    EXPECT_TRUE(has_line(lines, "wizard (native): language: en, an installed copy: Update"));
    EXPECT_TRUE(has_line(lines, "wizard (native): WireSock VPN Client: 1.2.37.1 is in place and is used as it is"));
    EXPECT_EQ(lines.back(), "wizard (native): finish (launch app: false)");
    EXPECT_TRUE(has_line(setup_log_messages(), "app install: completed successfully (fresh: false)"));
    EXPECT_EQ(app_starts().size(), 1u);
}

}  // namespace
