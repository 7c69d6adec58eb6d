// The unattended install on the road of a Windows machine (the test build of the setup, told it is not
// under Wine): WireSock and the driver installed from the carried packages by Wine's own msiexec, in a
// fresh prefix. First without the driver, then once more: WireSock is reused and the driver installed.
#include "install_wine_util.h"

namespace {

using namespace startup_test;

constexpr const char* kClientEntry =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}";
constexpr const char* kDriverService = "SYSTEM\\CurrentControlSet\\Services\\ndisrd";

TEST(UnattendedInstallRoad, WireSockThenTheDriverAsOnWindows) {
    use_prefix_local_profile();
    register_vc_runtime();
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");
    const fs::path setup = build_file("QUARN_SETUP_TESTHOOKS");

    const InstallRun first = run_setup(setup, {"--install", "--no-driver"});
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.windows, 0);
    ASSERT_EQ(first.lines.size(), 7u) << ::testing::PrintToString(first.lines);
    EXPECT_EQ(first.lines[1], "prerequisites: the Visual C++ runtime (x64) is installed");
    EXPECT_EQ(first.lines[2], "WireSock VPN Client: installed (1.2.37.1)");
    EXPECT_EQ(first.lines[3], "Windows Packet Filter driver: skipped (--no-driver)");
    EXPECT_EQ(first.lines[4], "QUARN GAME: 3.3.3 is installed in C:\\Program Files\\QUARN GAME");
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kClientEntry, "DisplayName"), "WireSock VPN Client x64");
    EXPECT_TRUE(present(L"C:\\Program Files\\WireSock VPN Client\\bin\\wiresock-client.exe"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kDriverService));
    auto log = log_after_header();
    EXPECT_FALSE(has_line(log, "running under Wine / CrossOver: the WireSock driver step is skipped"));
    EXPECT_TRUE(has_line(log, "wiresock check: installed=false version= action=install"));
    EXPECT_TRUE(has_line(log, "wiresock: exit 0 treated as success"));
    EXPECT_TRUE(lines_starting(log, "packet filter").empty()) << "the driver stage ran";
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");

    // The carried package's client program is a stand-in that is no program, and is not signed as the
    // real one is: a signed program takes its place (Wine's trust check answers Valid for it).
    ASSERT_TRUE(CopyFileW((path_from(get_env("QUARN_CLIENT_PROGRAMS").value_or("")) / L"signed-client.exe").c_str(),
                          L"C:\\Program Files\\WireSock VPN Client\\bin\\wiresock-client.exe", FALSE));
    const InstallRun second = run_setup(setup, {"--install"});
    EXPECT_EQ(second.code, 0);
    ASSERT_EQ(second.lines.size(), 7u) << ::testing::PrintToString(second.lines);
    EXPECT_EQ(second.lines[2], "WireSock VPN Client: 1.2.37.1 is in place and is used as it is");
    EXPECT_EQ(second.lines[3], "Windows Packet Filter driver: Installed.");
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kDriverService));
    log = log_after_header();
    EXPECT_TRUE(has_line(log, "wiresock check: installed=true version=1.2.37.1 action=use"));
    EXPECT_TRUE(has_line(log, "packet filter: msiexec -> Ok(0), service present: true"));
    EXPECT_TRUE(has_line(log, "app install: completed successfully (fresh: false)"));
    EXPECT_TRUE(app_starts().empty());
}

}  // namespace
