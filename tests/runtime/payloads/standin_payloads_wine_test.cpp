// The stand-in installers honour the contracts the stages rely on, with Wine's real msiexec and NSIS.
#include <gtest/gtest.h>

#include "runtime/environment/env.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/process.h"
#include "runtime/registry/registry.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace {

std::int32_t msiexec(const std::vector<std::string>& args) {
    auto rc = run_and_wait(path_text(system_tool_path("msiexec")), args, std::chrono::minutes(5));
    EXPECT_TRUE(rc.has_value()) << rc.error();
    return rc ? *rc : -1;
}

std::int32_t run_raw(const std::string& exe, const std::string& command_line) {
    auto child = spawn_raw(exe, command_line, 0);
    EXPECT_TRUE(child.has_value()) << child.error();
    if (!child) return -1;
    WaitForSingleObject(child->process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child->process.get(), &code);
    return static_cast<std::int32_t>(code);
}

}  // namespace

TEST(StandIns, WireSockPackageInstallsItsTracesAndRemovesThem) {
    // Wine's real msiexec installs from the written package while it is held read-only.
    auto written = write_payload(PayloadId::WireSockMsi);
    ASSERT_TRUE(written.has_value()) << written.error().text;
    const auto pkg = written->path;
    const char* entry =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}";
    const std::filesystem::path folder = L"C:\\Program Files\\WireSock VPN Client";

    ASSERT_EQ(msiexec({"/i", path_text(pkg), "/qn", "/norestart"}), 0);
    auto key = open_key(HKEY_LOCAL_MACHINE, entry, KEY_READ);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*read_string(*key, "DisplayName"), "WireSock VPN Client x64");
    EXPECT_EQ(*read_string(*key, "DisplayVersion"), "1.2.37.1");
    auto location = open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\NTKernelResources\\WinpkFilterForVPNClient", KEY_READ);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(*read_string(*location, "InstallLocation"), "C:\\Program Files\\WireSock VPN Client\\");
    for (const wchar_t* f : {L"bin\\wiresock-client.exe", L"drivers\\ndiswgc.sys", L"drivers\\win10\\ndiswgc.sys"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / f)) << narrow(f);
    EXPECT_NE(std::filesystem::file_size(folder / L"drivers\\ndiswgc.sys"),
              std::filesystem::file_size(folder / L"drivers\\win10\\ndiswgc.sys"));

    ASSERT_EQ(msiexec({"/x", "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}", "/qn", "/norestart"}), 0);
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\NTKernelResources\\WinpkFilterForVPNClient"));
    EXPECT_FALSE(std::filesystem::exists(folder / L"bin\\wiresock-client.exe"));
}

TEST(StandIns, PacketFilterPackageCreatesAndDeletesTheServiceKey) {
    auto written = write_payload(PayloadId::PacketFilterMsi);
    ASSERT_TRUE(written.has_value()) << written.error().text;
    const auto pkg = written->path;
    const char* service = "SYSTEM\\CurrentControlSet\\Services\\ndisrd";
    ASSERT_FALSE(key_exists(HKEY_LOCAL_MACHINE, service));
    ASSERT_EQ(msiexec({"/i", path_text(pkg), "/qn", "/norestart"}), 0);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, service));
    ASSERT_EQ(msiexec({"/x", path_text(pkg), "/qn", "/norestart"}), 0);
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, service));
}

TEST(StandIns, ApplicationInstallerHonoursSilentAndFolderSwitches) {
    // The written installer starts while it is held read-only.
    auto written = write_payload(PayloadId::AppInstaller);
    ASSERT_TRUE(written.has_value()) << written.error().text;
    const auto setup = written->path;
    const std::string folder = "C:\\Games Folder\\QUARN GAME";
    // /D= stands unquoted at the end of the raw command line, spaces and all.
    ASSERT_EQ(run_raw(path_text(setup), "\"" + path_text(setup) + "\" /S /D=" + folder), 0);
    const std::filesystem::path dir = path_from(folder);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / L"QUARN GAME.exe"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / L"QuarnGame-Uninstall.exe"));
    const char* entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";
    auto key = open_key(HKEY_LOCAL_MACHINE, entry, KEY_READ);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*read_string(*key, "DisplayVersion"), "3.3.3");
    EXPECT_EQ(*read_string(*key, "InstallLocation"), folder);
    EXPECT_EQ(*read_string(*key, "UninstallString"), "\"" + folder + "\\QuarnGame-Uninstall.exe\"");
    EXPECT_EQ(*read_string(*key, "QuietUninstallString"), "\"" + folder + "\\QuarnGame-Uninstall.exe\" /S");

    // The stand-in application leaves its trace when started.
    ASSERT_EQ(run_raw(path_text(dir / L"QUARN GAME.exe"), "\"QUARN GAME.exe\""), 0);
    EXPECT_EQ(read_file(dir / L"quarn-game-started.txt"), "started\n");

    // _?= keeps the uninstaller in place so it can be waited for.
    const std::string uninstaller = path_text(dir / L"QuarnGame-Uninstall.exe");
    ASSERT_EQ(run_raw(uninstaller, "\"" + uninstaller + "\" /S _?=" + folder), 0);
    EXPECT_FALSE(open_key(HKEY_LOCAL_MACHINE, entry, KEY_READ).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / L"QUARN GAME.exe"));
}
