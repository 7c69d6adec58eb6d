// The application stage end to end with the stand-in NSIS installer, in a fresh prefix.
#include <cstdio>

#include "runtime/payloads/payloads.h"
#include "stages/app/app.h"
#include "stages/app/app_install_plan.h"
#include "tests/stages/stage_test_util.h"

namespace {

const char* ENTRY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";

std::filesystem::path marker() { return known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"fresh-install"; }
std::filesystem::path installer_file() { return working_file(L"QuarnGame-inner-setup.exe"); }

// The page calls of one run, split into the status call, the progress values and the final call.
struct Calls {
    std::vector<std::string> all;
    std::vector<int> progress;
    std::vector<std::string> other;
};

Calls split_calls(std::vector<std::string> scripts) {
    Calls c{scripts, {}, {}};
    for (const auto& s : scripts) {
        int v = 0;
        if (std::sscanf(s.c_str(), "window.__progress(%d)", &v) == 1 &&
            s == "window.__progress(" + std::to_string(v) + ")")
            c.progress.push_back(v);
        else
            c.other.push_back(s);
    }
    return c;
}

class AppInstall : public ::testing::Test {
protected:
    void SetUp() override {
        delete_tree(HKEY_LOCAL_MACHINE, ENTRY);
        std::error_code ec;
        std::filesystem::remove(marker(), ec);
    }
    EventProxy proxy = make_event_proxy();
};

}  // namespace

TEST_F(AppInstall, FreshFolderWithSpacesInstallsRegistersAndMarks) {
    const std::string folder = "C:\\Games Folder\\QUARN GAME";
    // The marker goes into the account's LocalAppData as the system names it, not where the environment says.
    const std::filesystem::path planted = unique_temp_folder("quarn-planted-local");
    EnvScope local("LOCALAPPDATA", path_text(planted));
    LogMark mark;
    install_app(folder, script_sink(proxy));
    EXPECT_TRUE(std::filesystem::is_empty(planted));
    const Calls calls = split_calls(posted_scripts(proxy));
    EXPECT_EQ(calls.other, (std::vector<std::string>{"window.__status('Installing files\xE2\x80\xA6')",
                                                     "window.__phase('finish')"}));
    ASSERT_FALSE(calls.all.empty());
    EXPECT_EQ(calls.all.front(), "window.__status('Installing files\xE2\x80\xA6')");
    EXPECT_EQ(calls.all.back(), "window.__phase('finish')");
    // Whatever the installer's run time, the values are the first ones of the fixed sequence.
    EXPECT_EQ(calls.progress, app_progress_values(calls.progress.size()));
    std::string seen;
    for (int v : calls.progress) seen += std::to_string(v) + " ";
    std::printf("progress seen: %s\n", seen.c_str());

    const auto lines = mark.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "app install starting -> " + folder);
    EXPECT_EQ(lines[1], "app install: NSIS payload written (" +
                            std::to_string(payload_bytes(PayloadId::AppInstaller).size()) + " bytes) to " +
                            path_text(installer_file()));
    EXPECT_EQ(lines.back(), "app install: completed successfully (fresh: true)");
    EXPECT_FALSE(path_exists(installer_file()));

    const std::filesystem::path dir = path_from(folder);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / L"QUARN GAME.exe"));
    EXPECT_EQ(read_file(marker()), "1");
    // The tidy-up of the installation record: the entry points at the kept uninstaller.
    auto key = open_key(HKEY_LOCAL_MACHINE, ENTRY, KEY_READ);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(read_string(*key, "UninstallString").value(), "\"" + folder + "\\uninstall.exe\"");
    EXPECT_FALSE(read_string(*key, "QuietUninstallString").has_value());
    EXPECT_EQ(read_string(*key, "DisplayVersion").value(), "3.3.3");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / L"uninstall.exe"));
    EXPECT_FALSE(path_exists(dir / L"QuarnGame-Uninstall.exe"));
    EXPECT_TRUE(mark.has("legacy QuarnGame install cleaned up"));
}

TEST_F(AppInstall, FolderWithTheOldExecutableIsNoFirstInstall) {
    const std::string folder = "C:\\Old Games\\QUARN GAME";
    std::filesystem::create_directories(path_from(folder));
    write_file(path_from(folder) / L"QuarnGame.exe", "old");
    LogMark mark;
    install_app(folder, script_sink(proxy));
    const auto scripts = posted_scripts(proxy);
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), "window.__phase('finish')");
    EXPECT_EQ(mark.lines().back(), "app install: completed successfully (fresh: false)");
    EXPECT_FALSE(path_exists(marker()));
    EXPECT_TRUE(std::filesystem::is_regular_file(path_from(folder) / L"QUARN GAME.exe"));
}

// Without a usable LocalAppData a first install still finishes, but leaves no marker anywhere.
TEST_F(AppInstall, FreshInstallWithoutAUsableLocalAppDataWritesNoMarker) {
    const std::filesystem::path base = unique_temp_folder("quarn-local");
    // A lone surrogate: read lossily it would name a look-alike folder with U+FFFD in it.
    const std::wstring invalid = base.native() + L"\\bad\xD800";
    const std::filesystem::path look_alike = base / L"bad\xFFFD";
    struct Row {
        const char* name;
        const wchar_t* value;  // what the system names as the account's LocalAppData
    };
    const Row rows[] = {{"none", L""}, {"not valid text", invalid.c_str()}, {"relative", L"QuarnGame"}};
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        delete_tree(HKEY_LOCAL_MACHINE, ENTRY);
        const std::string folder = "C:\\No Local " + std::to_string(++n) + "\\QUARN GAME";
        LogMark mark;
        {
            ShellFolderScope local(HKEY_CURRENT_USER, L"Local AppData", r.value);
            install_app(folder, script_sink(proxy));
        }
        const auto scripts = posted_scripts(proxy);
        ASSERT_FALSE(scripts.empty());
        EXPECT_EQ(scripts.back(), "window.__phase('finish')");
        EXPECT_EQ(mark.lines().back(), "app install: completed successfully (fresh: true)");
        EXPECT_FALSE(path_exists(marker()));
        EXPECT_FALSE(path_exists(look_alike));
        EXPECT_FALSE(path_exists(path_from("QuarnGame")));
    }
}

TEST_F(AppInstall, UnwritableTemporaryFolderReportsTheUnpackFailure) {
    UnwritableTemp blocked;
    // No folder could be made, so the line names the file alone.
    const std::string target = "QuarnGame-inner-setup.exe";
    LogMark mark;
    install_app("C:\\Blocked\\QUARN GAME", script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy),
              std::vector<std::string>{"window.__phase('error','Could not unpack the installer.')"});
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "app install starting -> C:\\Blocked\\QUARN GAME");
    const std::string prefix = "app install: could not unpack NSIS payload to " + target + ": ";
    EXPECT_TRUE(starts_with(lines[1], prefix) && ends_with(lines[1], ")")) << lines[1];
    EXPECT_TRUE(contains(lines[1], "(os error ")) << lines[1];
    EXPECT_TRUE(starts_with(lines[2], "app install: FAILED: the installer could not be unpacked: ") &&
                ends_with(lines[2], "; nothing was changed"))
        << lines[2];
    EXPECT_FALSE(path_exists(path_from("C:\\Blocked\\QUARN GAME")));
}

// The installer cannot write the application's exe (it is held open against writing), skips it and exits
// with 0: the page hears that nothing was updated, and the installation and its entry are as they were.
TEST_F(AppInstall, ExeTheInstallerCouldNotWriteIsNoSuccess) {
    const std::filesystem::path dir = L"C:\\Held Games\\QUARN GAME";
    std::filesystem::create_directories(dir);
    write_file(dir / L"QUARN GAME.exe", std::string(1 << 20, 'x'));
    write_file(dir / L"uninstall.exe", "old uninstaller");
    {
        const RegKey key = create_key(HKEY_LOCAL_MACHINE, ENTRY);
        ASSERT_EQ(set_string(key, "DisplayVersion", "3.3.2"), ERROR_SUCCESS);
        ASSERT_EQ(set_string(key, "InstallLocation", path_text(dir)), ERROR_SUCCESS);
    }
    LogMark mark;
    {
        const OwnedHandle held = own_file(CreateFileW((dir / L"QUARN GAME.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                      nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        install_app(path_text(dir), script_sink(proxy));
    }
    const auto scripts = posted_scripts(proxy);
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(),
              "window.__phase('error','The installer could not write QUARN GAME.exe: it may be in use, "
              "or the folder may be read-only.')");
    EXPECT_EQ(mark.lines().back(),
              "app install: FAILED: the installer exited with code 0 but did not write QUARN GAME.exe (it may be in "
              "use, or the folder may be read-only); the previous installation was restored");
    EXPECT_FALSE(mark.has("legacy QuarnGame install cleaned up"));
    EXPECT_EQ(read_file(dir / L"QUARN GAME.exe"), std::string(1 << 20, 'x'));
    EXPECT_EQ(read_file(dir / L"uninstall.exe"), "old uninstaller");
    EXPECT_FALSE(path_exists(dir / L"quarn-game-data.pak"));
    EXPECT_FALSE(path_exists(dir / L"QuarnGame-Uninstall.exe"));
    auto key = open_key(HKEY_LOCAL_MACHINE, ENTRY, KEY_READ);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(read_string(*key, "DisplayVersion").value(), "3.3.2");
    EXPECT_FALSE(read_string(*key, "UninstallString").has_value());
    EXPECT_FALSE(path_exists(marker()));
}
