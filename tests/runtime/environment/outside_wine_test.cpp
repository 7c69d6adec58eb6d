// The gate for what the setup takes from outside, in a prefix of its own: a user's environment moves none
// of the folders the setup writes in (the log, the lock, the saved bundle); the search path gives only
// folders on local fixed disks; the web view's variables the user brought go, and nothing else does; the
// shipped build reads no test setting (outside_hooks_wine_test.cpp is the test build's side).
#include <chrono>
#include <map>

#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/log_bundle/log_bundle.h"
#include "runtime/processes/run_lock.h"
#include "tests/harness/unix_calls.h"
#include "tests/stages/stage_test_util.h"

namespace {

namespace fs = std::filesystem;

// Every variable a user's environment could bring to move a folder, planted with folders of its own.
const std::vector<std::pair<const char*, const char*>> kPlanted = {
    {"LOCALAPPDATA", "C:\\planted\\local"},
    {"APPDATA", "C:\\planted\\roaming"},
    {"USERPROFILE", "C:\\planted\\profile"},
    {"HOMEDRIVE", "C:"},
    {"HOMEPATH", "\\planted\\home"},
    {"ProgramFiles", "C:\\planted\\program files"},
    {"ProgramW6432", "C:\\planted\\program files"},
    {"ProgramData", "C:\\planted\\data"},
    {"ALLUSERSPROFILE", "C:\\planted\\data"},
    {"PUBLIC", "C:\\planted\\public"},
    {"SystemDrive", "D:"},
    {"USERNAME", "planted-user"},
};

std::map<std::string, std::optional<std::string>> folders_read() {
    std::map<std::string, std::optional<std::string>> out;
    out["LocalAppData"] = user_folder(UserFolder::LocalAppData);
    out["Desktop"] = user_folder(UserFolder::Desktop);
    out["Programs"] = user_folder(UserFolder::Programs);
    out["Profile"] = user_folder(UserFolder::Profile);
    out["ProgramFiles"] = machine_folder(MachineFolder::ProgramFiles);
    out["ProgramData"] = machine_folder(MachineFolder::ProgramData);
    out["CommonPrograms"] = machine_folder(MachineFolder::CommonPrograms);
    out["PublicDesktop"] = machine_folder(MachineFolder::PublicDesktop);
    return out;
}

std::vector<std::wstring> environment_block() {
    std::vector<std::wstring> out;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) out.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    return out;
}

}  // namespace

// Each folder the setup writes, deletes or makes in comes from the system, which a planted environment
// does not move: the log's folder, the run lock's, the saved log bundle's.
TEST(Gate, APlantedEnvironmentMovesNoFolder) {
    ASSERT_TRUE(in_own_prefix());
    const auto before = folders_read();
    for (const auto& [name, value] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(value.has_value());
        EXPECT_FALSE(starts_with(to_lower_full(*value), "c:\\planted"));
    }
    // The gate reads them where the shell does: its answers are the shell's own.
    const std::map<std::string, const KNOWNFOLDERID*> ids = {
        {"LocalAppData", &FOLDERID_LocalAppData},     {"Desktop", &FOLDERID_Desktop},
        {"Programs", &FOLDERID_Programs},             {"Profile", &FOLDERID_Profile},
        {"ProgramFiles", &FOLDERID_ProgramFiles},     {"ProgramData", &FOLDERID_ProgramData},
        {"CommonPrograms", &FOLDERID_CommonPrograms}, {"PublicDesktop", &FOLDERID_PublicDesktop},
    };
    for (const auto& [name, id] : ids) EXPECT_EQ(*before.at(name), path_text(known_folder_path(*id))) << name;
    const std::string account = user_name_for_log();
    EXPECT_FALSE(account.empty());

    std::vector<std::unique_ptr<EnvScope>> planted;
    for (const auto& [name, value] : kPlanted) planted.push_back(std::make_unique<EnvScope>(name, value));
    EXPECT_EQ(folders_read(), before);
    EXPECT_EQ(user_name_for_log(), account);

    // The log is opened here for the first time, so its folder is chosen now.
    open_setup_log();
    EXPECT_EQ(log_folder(), *before.at("LocalAppData") + "\\QuarnGame\\logs\\setup");
    EXPECT_TRUE(contains(read_file(path_from(setup_log_path())), "user       : " + account + "\n"));

    const RunLockTake lock = take_run_lock(std::chrono::milliseconds(0));
    EXPECT_TRUE(lock.held);
    EXPECT_TRUE(path_exists(path_from(*before.at("ProgramFiles")) / L"QUARN GAME Setup" / RUN_LOCK_FILE_NAME));
    release_run_lock();

    const auto saved = write_log_bundle();
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(path_from(*saved).parent_path(), path_from(*before.at("Desktop")));
    fs::remove(path_from(*saved));

    // Nothing was made where the planted variables point.
    EXPECT_FALSE(path_exists(L"C:\\planted"));
}

// A known folder the system names in a way the setup cannot use as a full path is no folder: the user's
// hive (User Shell Folders) is the user's to write, and a relative or unexpanded name would resolve
// against whatever folder is current.
TEST(Gate, AUserFolderThatIsNoFullPathIsNone) {
    const std::wstring lone_surrogate = L"C:\\bad\xD800";
    for (const std::wstring& value :
         {std::wstring(L""), std::wstring(L"relative\\local"), std::wstring(L"%QUARN_NO_SUCH_VARIABLE%\\x"),
          std::wstring(L"C:local"), std::wstring(L"\\rooted\\local"), lone_surrogate}) {
        SCOPED_TRACE(narrow(value));
        ShellFolderScope scope(HKEY_CURRENT_USER, L"Local AppData", value);
        EXPECT_EQ(user_folder(UserFolder::LocalAppData), std::nullopt);
    }
    ShellFolderScope scope(HKEY_CURRENT_USER, L"Local AppData", L"D:\\Elsewhere\\Local");
    EXPECT_EQ(user_folder(UserFolder::LocalAppData), std::optional<std::string>("D:\\Elsewhere\\Local"));
}

// A folder value's names are the system's own values, as the shell expands them; the environment's
// values of the same names are not asked.
TEST(Gate, NamesInAFolderValueAreTheSystemsOwn) {
    EnvScope profile("USERPROFILE", "C:\\planted\\profile");
    EnvScope data("ProgramData", "C:\\planted\\data");
    EnvScope drive("SystemDrive", "Q:");
    EnvScope other("QUARN_GATE_FOLDER", "C:\\planted\\other");
    const std::string profile_folder = path_text(known_folder_path(FOLDERID_Profile));
    {
        ShellFolderScope scope(HKEY_CURRENT_USER, L"Local AppData", L"%USERPROFILE%\\Elsewhere");
        EXPECT_EQ(user_folder(UserFolder::LocalAppData), std::optional<std::string>(profile_folder + "\\Elsewhere"));
        EXPECT_EQ(path_text(known_folder_path(FOLDERID_LocalAppData)), profile_folder + "\\Elsewhere");
    }
    {
        ShellFolderScope scope(HKEY_LOCAL_MACHINE, L"Common Programs", L"%SystemDrive%\\Start");
        EXPECT_EQ(machine_folder(MachineFolder::CommonPrograms),
                  std::optional<std::string>(path_text(known_folder_path(FOLDERID_Windows)).substr(0, 2) + "\\Start"));
    }
    // A name only the environment gives names no folder.
    ShellFolderScope scope(HKEY_CURRENT_USER, L"Desktop", L"%QUARN_GATE_FOLDER%\\Desktop");
    EXPECT_EQ(user_folder(UserFolder::Desktop), std::nullopt);
    EXPECT_FALSE(path_exists(L"C:\\planted"));
}

TEST(Gate, TheShippedBuildReadsNoTestSetting) {
    EnvScope bound("QUARN_TEST_GATE_BOUND", "5");
    EnvScope not_wine("QUARN_TEST_NOT_WINE", "1");
    EXPECT_EQ(test_setting("GATE_BOUND"), std::nullopt);
    EXPECT_EQ(test_setting("NOT_WINE"), std::nullopt);
    EXPECT_EQ(setup_bound("GATE_BOUND", std::chrono::milliseconds(7000)), std::chrono::milliseconds(7000));
    EXPECT_TRUE(running_under_wine());
}

// The sing-box probe runs what it finds there: only folders named by a full path on a local fixed disk.
TEST(Gate, TheSearchPathKeepsOnlyLocalFixedDrives) {
    const std::string unix_root = unix_calls::unix_path(L"C:\\");
    ASSERT_FALSE(unix_root.empty());
    ASSERT_TRUE(define_wine_drive(L'q', DRIVE_CDROM, unix_root));
    ASSERT_TRUE(define_wine_drive(L'r', DRIVE_REMOTE, unix_root));
    ASSERT_TRUE(define_wine_drive(L's', DRIVE_REMOVABLE, unix_root));
    ASSERT_EQ(GetDriveTypeW(L"Y:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    EnvScope path("PATH", "C:\\windows\\system32;\"C:\\Net Tools\\\";rel;.;;C:rel;\\rooted;\\\\nas\\bin;"
                          "\\\\?\\C:\\verbatim;\\\\?\\UNC\\nas\\bin;\\\\.\\C:\\device;Q:\\cd;R:\\mapped;s:\\stick;"
                          "Y:\\none;c:/forward/slashes;Z:\\host");
    EXPECT_EQ(search_path_entries(),
              (std::vector<std::string>{"C:\\windows\\system32", "C:\\Net Tools\\", "c:/forward/slashes", "Z:\\host"}));
    EnvScope none("PATH", std::nullopt);
    EXPECT_EQ(search_path_entries(), std::vector<std::string>{});
}

// Browser switches and folders the user's environment gives the web view go at start; nothing else does.
TEST(Gate, OnlyTheWebViewsVariablesAreDropped) {
    const std::vector<std::pair<const char*, const char*>> dropped = {
        {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--browser-subprocess-path=C:\\x.exe"},
        {"webview2_user_data_folder", "C:\\users\\Public\\data"},
        {"WebView2_Browser_Executable_Folder", "C:\\users\\Public\\EdgeWebView"},
        {"WEBVIEW2_", "empty rest of the name"},
    };
    const std::vector<std::pair<const char*, const char*>> kept = {
        {"WEBVIEW2", "no underscore"},
        {"XWEBVIEW2_A", "another prefix"},
        {"QUARN_GATE_VALUE", "WEBVIEW2_X=1"},
        {"WEBVIEW_2", "not the prefix"},
    };
    std::vector<std::unique_ptr<EnvScope>> scopes;
    for (const auto& [name, value] : kept) scopes.push_back(std::make_unique<EnvScope>(name, value));
    const std::vector<std::wstring> before = environment_block();
    for (const auto& [name, value] : dropped) ASSERT_TRUE(set_env(name, value));

    drop_user_webview2_variables();

    EXPECT_EQ(environment_block(), before);
    for (const auto& [name, value] : dropped) EXPECT_EQ(get_env(name), std::nullopt) << name;
    // The setup's own, set after, stays.
    ASSERT_TRUE(set_own_variable("WEBVIEW2_DEFAULT_BACKGROUND_COLOR", "0"));
    EXPECT_EQ(get_env("WEBVIEW2_DEFAULT_BACKGROUND_COLOR"), std::optional<std::string>("0"));
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
}
