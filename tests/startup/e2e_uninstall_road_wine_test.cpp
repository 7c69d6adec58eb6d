// The silent removal on the road of a Windows machine (the test build, told it is not under Wine), with
// WireSock and the driver installed from the carried packages by Wine's own msiexec in a fresh prefix:
// each goes only when this setup installed it (its ProductCode recorded in the setup's machine key at
// install time); a WireSock that was there before stays, and --keep-vpn keeps both. The MSI logs of a
// --log= run lie beside its log.
#include "install_wine_util.h"

namespace {

using namespace startup_test;

constexpr const char* kSetupKey = "Software\\QUARN GAME Setup";
constexpr const char* kClientCode = "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}";
constexpr const char* kDriverCode = "{9A7B3C21-5D4E-4F60-8B1A-3E2D1C0B9A81}";
constexpr const char* kDriverService = "SYSTEM\\CurrentControlSet\\Services\\ndisrd";
const fs::path kDefault = L"C:\\Program Files\\QUARN GAME";

std::string client_entry() { return std::string(kUninstallRoot) + kClientCode; }
std::string driver_entry() { return std::string(kUninstallRoot) + kDriverCode; }

fs::path setup_exe() { return build_file("QUARN_SETUP_TESTHOOKS"); }

long msiexec(const std::vector<std::string>& args) {
    return run_program(L"C:\\windows\\system32\\msiexec.exe", args);
}

TEST(UninstallRoad, WireSockAndTheDriverGoOnlyWhenThisSetupInstalledThem) {
    use_prefix_local_profile();
    register_vc_runtime();
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");

    // WireSock installed by someone else before the setup: it is reused, and not recorded.
    ASSERT_EQ(msiexec({"/i", path_text(build_file("QUARN_WIRESOCK_MSI")), "/qn"}), 0);
    ASSERT_TRUE(key_exists(HKEY_LOCAL_MACHINE, client_entry()));
    // The carried package's client program is a stand-in that is no program, and is not signed as the
    // real one is: a signed program takes its place (Wine's trust check answers Valid for it).
    ASSERT_TRUE(CopyFileW((path_from(get_env("QUARN_CLIENT_PROGRAMS").value_or("")) / L"signed-client.exe").c_str(),
                          L"C:\\Program Files\\WireSock VPN Client\\bin\\wiresock-client.exe", FALSE));
    InstallRun run = run_setup(setup_exe(), {"--install"});
    ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(has_line(run.lines, "WireSock VPN Client: 1.2.37.1 is in place and is used as it is"));
    EXPECT_TRUE(has_line(run.lines, "Windows Packet Filter driver: Installed."));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "WireSockProductCode"), std::nullopt);
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "PacketFilterProductCode"), kDriverCode);

    run = run_setup(setup_exe(), {"--uninstall"});
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(has_line(run.lines, "WireSock VPN Client: kept: this setup did not install it"));
    EXPECT_TRUE(has_line(run.lines, std::string("Windows Packet Filter driver: removed (") + kDriverCode + ")"));
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, client_entry())) << "the user's own WireSock was removed";
    EXPECT_TRUE(present(L"C:\\Program Files\\WireSock VPN Client\\bin\\wiresock-client.exe"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kDriverService));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, driver_entry()));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "PacketFilterProductCode"), std::nullopt);
    EXPECT_FALSE(present(kDefault / L"QUARN GAME.exe"));

    // Now none there: the setup installs both and records both; its MSI logs lie beside the --log= file.
    ASSERT_EQ(msiexec({"/x", kClientCode, "/qn"}), 0);
    ASSERT_FALSE(key_exists(HKEY_LOCAL_MACHINE, client_entry()));
    const fs::path log = L"C:\\deploy\\quarn.log";
    run = run_setup(setup_exe(), {"--install", "--log=" + path_text(log)});
    ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(has_line(run.lines, "WireSock VPN Client: installed (1.2.37.1)"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "WireSockProductCode"), kClientCode);
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "PacketFilterProductCode"), kDriverCode);
    EXPECT_TRUE(present(L"C:\\deploy\\msi-wiresock-install.log"));
    EXPECT_TRUE(present(L"C:\\deploy\\msi-wpf.log"));
    EXPECT_TRUE(has_line(log_messages(read_file(log)), std::string("wiresock: recorded as installed by this setup (") +
                                                           kClientCode + ")"));

    // --keep-vpn keeps both, and their record with them.
    run = run_setup(setup_exe(), {"--uninstall", "--keep-vpn"});
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(has_line(run.lines, "WireSock VPN Client: kept (--keep-vpn)"));
    EXPECT_TRUE(has_line(run.lines, "Windows Packet Filter driver: kept (--keep-vpn)"));
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, client_entry()));
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kDriverService));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "WireSockProductCode"), kClientCode);

    // Without it both go, the application being gone already; their MSI logs beside the log again.
    run = run_setup(setup_exe(), {"--uninstall", "--log=" + path_text(log)});
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "QUARN GAME Setup 3.3.3: unattended uninstall, options: --log=C:\\deploy\\quarn.log",
                             "QUARN GAME: not installed; nothing to remove",
                             std::string("WireSock VPN Client: removed (") + kClientCode + ")",
                             std::string("Windows Packet Filter driver: removed (") + kDriverCode + ")",
                             "setup log: C:\\deploy\\quarn.log",
                             "exit code: 0",
                         }));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, client_entry()));
    EXPECT_FALSE(present(L"C:\\Program Files\\WireSock VPN Client\\bin\\wiresock-client.exe"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kDriverService));
    EXPECT_TRUE(present(L"C:\\deploy\\msi-wiresock-remove.log"));
    EXPECT_FALSE(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "WireSockProductCode").has_value());
    EXPECT_FALSE(value_of(HKEY_LOCAL_MACHINE, kSetupKey, "PacketFilterProductCode").has_value());
    EXPECT_TRUE(copies_left().empty());
}

}  // namespace
