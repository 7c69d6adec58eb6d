// The application stage with an installer variant that exits with code 2.
#include "runtime/payloads/payloads.h"
#include "stages/app/app.h"
#include "tests/stages/stage_test_util.h"

TEST(AppInstallFailure, ExitCodeTwoIsReportedAndNothingIsTidied) {
    const char* entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";
    const std::string folder = "C:\\Games Folder\\QUARN GAME";
    const std::filesystem::path dir = path_from(folder);
    std::filesystem::create_directories(dir);
    write_file(dir / L"QuarnGame-Uninstall.exe", "kept uninstaller");
    {
        // An entry as an earlier install left it; the registration step would rewrite it.
        HKEY raw = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(entry).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &raw, nullptr),
                  ERROR_SUCCESS);
        RegKey key(raw);
        ASSERT_EQ(set_string(key, "UninstallString", "\"C:\\Old\\QuarnGame-Uninstall.exe\""), ERROR_SUCCESS);
        ASSERT_EQ(set_string(key, "QuietUninstallString", "quiet"), ERROR_SUCCESS);
    }
    EventProxy proxy = make_event_proxy();
    LogMark mark;
    install_app(folder, script_sink(proxy));

    const auto scripts = posted_scripts(proxy);
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_EQ(scripts.front(), "window.__status('Installing files\xE2\x80\xA6')");
    EXPECT_EQ(scripts.back(), "window.__phase('error','Installer exited with code 2.')");
    for (std::size_t i = 1; i + 1 < scripts.size(); ++i)
        EXPECT_TRUE(starts_with(scripts[i], "window.__progress(")) << scripts[i];
    const auto lines = mark.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "app install: NSIS exit code 2");
    // No application was in the folder: what the run added went, the uninstaller kept there stays.
    EXPECT_EQ(lines.back(),
              "app install: FAILED: the installer exited with code 2; what the installer added was removed");
    EXPECT_FALSE(mark.has("legacy QuarnGame install cleaned up"));
    EXPECT_FALSE(path_exists(working_file(L"QuarnGame-inner-setup.exe")));

    auto key = open_key(HKEY_LOCAL_MACHINE, entry, KEY_READ);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(read_string(*key, "UninstallString").value(), "\"C:\\Old\\QuarnGame-Uninstall.exe\"");
    EXPECT_EQ(read_string(*key, "QuietUninstallString").value(), "quiet");
    EXPECT_TRUE(path_exists(dir / L"QuarnGame-Uninstall.exe"));
    EXPECT_FALSE(path_exists(dir / L"uninstall.exe"));
    EXPECT_FALSE(path_exists(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"fresh-install"));
}
