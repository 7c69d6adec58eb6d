// clean_legacy_install against Wine's real registry, file system and processes, with a stand-in taskkill
// that records any start (none is wanted: old copies are ended from a process snapshot). Runs in a fresh
// prefix.
#include <gtest/gtest.h>

#include "runtime/log/setup_log.h"
#include "stages/app/legacy_cleanup.h"
#include "tests/harness/unix_calls.h"
#include "tests/startup/startup_wine_util.h"

namespace {

using namespace startup_test;

// The old shortcut in each of its four places, as the system names them: the Start menu of all users and
// of this user, the desktop of all users and of this user.
std::vector<fs::path> shortcut_places() {
    std::vector<fs::path> out;
    for (const KNOWNFOLDERID* id : {&FOLDERID_CommonPrograms, &FOLDERID_Programs, &FOLDERID_PublicDesktop, &FOLDERID_Desktop})
        out.push_back(known_folder_path(*id) / L"QuarnGame.lnk");
    return out;
}

fs::path profile() { return known_folder_path(FOLDERID_Profile); }

class LegacyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        use_prefix_local_profile();
        ASSERT_TRUE(replace_system_tool("taskkill", build_file("QUARN_STANDIN_TOOL")));
        open_setup_log();
    }
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) remove_key(root, kOldEntry);
        remove_key(HKEY_LOCAL_MACHINE, kOldWowEntry);
        remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
        std::error_code ec;
        for (const fs::path& d : {fs::path(L"C:\\Program Files\\QuarnGame"), fs::path(L"C:\\Shared"),
                                  fs::path(L"C:\\Other"), fs::path(L"C:\\Games"), fs::path(L"C:\\Program Files\\Other"),
                                  fs::path(L"C:\\Elsewhere"), profile() / L"Games"})
            fs::remove_all(d, ec);
        for (const auto& s : shortcut_places()) DeleteFileW(s.c_str());
    }
};

TEST_F(LegacyTest, RemovesOldEntriesFoldersAndShortcutsButNeverSharedFolders) {
    const fs::path old_dir = L"C:\\Program Files\\QuarnGame";
    // Old copies running, from the old folder and from anywhere else, and the new application beside them.
    copy_into(build_file("QUARN_STANDIN_APP"), old_dir / L"QuarnGame.exe");
    copy_into(build_file("QUARN_STANDIN_APP"), L"C:\\Elsewhere\\old\\quarngame.exe");
    copy_into(build_file("QUARN_STANDIN_APP"), L"C:\\Elsewhere\\new\\QUARN GAME.exe");
    OwnedHandle old_copy = start_program(old_dir / L"QuarnGame.exe", {"--linger-ms", "120000"});
    OwnedHandle other_old_copy = start_program(L"C:\\Elsewhere\\old\\quarngame.exe", {"--linger-ms", "120000"});
    OwnedHandle new_app = start_program(L"C:\\Elsewhere\\new\\QUARN GAME.exe", {"--linger-ms", "120000"});
    for (const wchar_t* started :
         {L"C:\\Program Files\\QuarnGame\\quarn-game-started.txt", L"C:\\Elsewhere\\old\\quarn-game-started.txt",
          L"C:\\Elsewhere\\new\\quarn-game-started.txt"})
        ASSERT_TRUE(wait_for_file(started)) << path_text(started);
    write_file(old_dir / L"data\\save.dat", "old data");
    write_file(old_dir / L"readme.txt", "read-only");
    SetFileAttributesW((old_dir / L"readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // An old install placed straight into a shared folder: its neighbours must survive.
    write_file(L"C:\\Shared\\QuarnGame.exe", "old app");
    write_file(L"C:\\Shared\\other-game\\game.exe", "someone else's");
    write_file(L"C:\\Shared\\notes.txt", "keep me");
    // A folder named by an entry but without the old executable is left alone.
    write_file(L"C:\\Other\\QuarnGame\\keep.txt", "keep me");
    set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", "\"C:\\Program Files\\QuarnGame\\\""}});
    set_values(HKEY_LOCAL_MACHINE, kOldEntry + std::string("\\Sub"), {{"x", "y"}});
    set_values(HKEY_LOCAL_MACHINE, kOldWowEntry, {{"InstallLocation", "C:\\Shared"}});
    set_values(HKEY_CURRENT_USER, kOldEntry, {{"InstallLocation", "C:\\Other\\QuarnGame"}});
    set_values(HKEY_LOCAL_MACHINE, kNewEntry, {{"InstallLocation", "C:\\Games\\QUARN GAME"}});
    for (const auto& s : shortcut_places()) write_file(s, "shortcut");
    const fs::path other_shortcut = shortcut_places()[3].parent_path() / L"Other.lnk";
    write_file(other_shortcut, "someone else's");
    const fs::path calls = tool_calls_file(system_folder(), "taskkill");
    DeleteFileW(calls.c_str());

    clean_legacy_install("C:\\Games\\QUARN GAME");

    // Every old copy was ended, and had ended before the clean-up went on; the new application runs on.
    for (const OwnedHandle* p : {&old_copy, &other_old_copy}) {
        EXPECT_EQ(WaitForSingleObject(p->get(), 0), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(p->get(), &code);
        EXPECT_EQ(code, 1u);
    }
    EXPECT_TRUE(still_running(new_app));
    for (const OwnedHandle* p : {&old_copy, &other_old_copy, &new_app}) {
        TerminateProcess(p->get(), 0);
        WaitForSingleObject(p->get(), 10000);
    }
    // No program was started for it.
    EXPECT_FALSE(present(calls));

    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kOldEntry));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kOldWowEntry));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kOldEntry));
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
    EXPECT_FALSE(present(old_dir));
    EXPECT_FALSE(present(L"C:\\Shared\\QuarnGame.exe"));
    EXPECT_EQ(read_file(L"C:\\Shared\\notes.txt"), "keep me");
    EXPECT_TRUE(present(L"C:\\Shared\\other-game\\game.exe"));
    EXPECT_TRUE(present(L"C:\\Other\\QuarnGame\\keep.txt"));
    for (const auto& s : shortcut_places()) EXPECT_FALSE(present(s)) << path_text(s);
    EXPECT_TRUE(present(other_shortcut));
    DeleteFileW(other_shortcut.c_str());
    const auto log = setup_log_messages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "legacy QuarnGame install cleaned up");
}

TEST_F(LegacyTest, InstallingIntoTheOldFolderKeepsTheNewFiles) {
    struct Case {
        const char* install;
        fs::path new_exe;
    };
    const std::vector<Case> cases = {
        {"c:\\program files\\quarngame", L"C:\\Program Files\\QuarnGame\\QUARN GAME.exe"},
        {"C:/Program Files/QuarnGame/QUARN GAME/", L"C:\\Program Files\\QuarnGame\\QUARN GAME\\QUARN GAME.exe"},
    };
    for (const auto& c : cases) {
        clear();
        write_file(L"C:\\Program Files\\QuarnGame\\QuarnGame.exe", "old app");
        write_file(c.new_exe, "new app");
        set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", "C:\\Program Files\\QuarnGame"}});

        clean_legacy_install(c.install);

        EXPECT_FALSE(present(L"C:\\Program Files\\QuarnGame\\QuarnGame.exe")) << c.install;
        EXPECT_EQ(read_file(c.new_exe), "new app") << c.install;
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kOldEntry)) << c.install;
    }
}

// The same folder written another way is still the install folder, on either side of the comparison:
// the old entry may name it one way and the setup be given it another.
TEST_F(LegacyTest, AnotherSpellingOfTheInstallFolderKeepsTheNewFiles) {
    const std::string old_dir = "C:\\Games\\QuarnGame";
    fs::create_directories(path_from(old_dir));
    wchar_t short_buf[MAX_PATH];
    const DWORD short_len = GetShortPathNameW(path_from(old_dir).c_str(), short_buf, MAX_PATH);
    ASSERT_GT(short_len, 0u);
    ASSERT_LT(short_len, static_cast<DWORD>(MAX_PATH));
    const std::string short_name = narrow(std::wstring_view(short_buf, short_len));
    // Wine makes up 8.3 names for long ones; the row below only proves something when it differs.
    EXPECT_NE(to_lower_full(short_name), to_lower_full(old_dir)) << "no short name under this Wine";
    // The same folder by another drive letter, as subst gives one. Wine 8 accepts DefineDosDeviceW but
    // does not resolve file paths through the drive it defines; its Z: drive maps the Unix root, so the
    // folder's Unix path on Z: is such a second drive.
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    ASSERT_TRUE(unix_name);
    char* games_unix = unix_name(L"C:\\Games");
    ASSERT_TRUE(games_unix);
    const std::string other_drive = "Z:" + replace_all(games_unix, "/", "\\") + "\\QuarnGame";
    HeapFree(GetProcessHeap(), 0, games_unix);
    ASSERT_TRUE(present(path_from(other_drive))) << other_drive;

    struct Case {
        const char* name;
        std::string entry_location;  // the old entry's InstallLocation
        std::string install;         // the folder the setup was given
        fs::path new_exe;
    };
    const fs::path in_place = L"C:\\Games\\QuarnGame\\QUARN GAME.exe";
    const fs::path nested = L"C:\\Games\\QuarnGame\\QUARN GAME\\QUARN GAME.exe";
    std::vector<Case> cases;
    const std::pair<const char*, std::string> aliases[] = {
        {"dot-dot", "C:\\Games\\X\\..\\QuarnGame"}, {"trailing dot", old_dir + "."},
        {"verbatim prefix", "\\\\?\\" + old_dir},   {"short name", short_name},
        {"another drive letter", other_drive},
    };
    for (const auto& [name, alias] : aliases) {
        cases.push_back({name, old_dir, alias, in_place});
        cases.push_back({name, alias, old_dir, in_place});
        cases.push_back({name, old_dir, alias + "\\QUARN GAME", nested});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": entry " + c.entry_location + ", install " + c.install);
        std::error_code ec;
        fs::remove_all(path_from(old_dir), ec);
        write_file(path_from(old_dir) / L"QuarnGame.exe", "old app");
        write_file(path_from(old_dir) / L"data.dat", "kept");
        write_file(c.new_exe, "new app");
        set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", c.entry_location}});

        clean_legacy_install(c.install);

        EXPECT_EQ(read_file(c.new_exe), "new app");
        EXPECT_EQ(read_file(path_from(old_dir) / L"data.dat"), "kept");
        EXPECT_FALSE(present(path_from(old_dir) / L"QuarnGame.exe"));
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kOldEntry));
    }

    // And an old folder that is not the install folder still goes, by any spelling.
    for (const auto& [name, alias] : aliases) {
        SCOPED_TRACE(name);
        write_file(path_from(old_dir) / L"QuarnGame.exe", "old app");
        set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", alias}});
        clean_legacy_install("C:\\Games\\QUARN GAME");
        EXPECT_FALSE(present(path_from(old_dir)));
    }
}

// "C:\" loses its separator when the entry is read; the bare "C:" would be the current folder on C:.
TEST_F(LegacyTest, AnOldInstallInADriveRootIsLookedForInTheRoot) {
    const fs::path here = unique_temp_folder("legacy-current");
    const fs::path unrelated = here / L"QuarnGame.exe";
    wchar_t saved[MAX_PATH];
    const DWORD saved_len = GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(here.c_str()));
    for (const char* location : {"C:\\", "\"C:\\\"", "C:"}) {
        SCOPED_TRACE(location);
        write_file(L"C:\\QuarnGame.exe", "old app");
        write_file(unrelated, "someone else's program");
        write_file(L"C:\\Shared.txt", "keep me");
        set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", location}});

        clean_legacy_install("C:\\Games\\QUARN GAME");

        EXPECT_FALSE(present(L"C:\\QuarnGame.exe"));
        EXPECT_EQ(read_file(unrelated), "someone else's program");
        EXPECT_EQ(read_file(L"C:\\Shared.txt"), "keep me");
    }
    SetCurrentDirectoryW(std::wstring(saved, saved_len).c_str());
    DeleteFileW(L"C:\\Shared.txt");
}

// An entry an ordinary user can write names a link, in the user's own profile or on the way there:
// nothing is followed through it, not even to delete the old executable in what it points to.
TEST_F(LegacyTest, AFolderNamedByALinkIsLeftAsItIs) {
    const fs::path victim = L"C:\\Other\\Victim";
    write_file(victim / L"QuarnGame.exe", "someone else's file of that name");
    write_file(victim / L"data.txt", "someone else's");
    fs::create_directories(profile() / L"Games");
    const struct {
        fs::path link;   // made as a link to the victim
        fs::path named;  // what the entry names
    } rows[] = {
        {profile() / L"Games\\Link", profile() / L"Games\\Link"},
        {profile() / L"Games\\QuarnGame", profile() / L"Games\\QuarnGame"},
        {profile() / L"Games\\Way", profile() / L"Games\\Way\\..\\Way"},
    };
    write_file(victim / L"QuarnGame" / L"QuarnGame.exe", "someone else's too");
    for (const auto& r : rows) {
        SCOPED_TRACE(path_text(r.named));
        ASSERT_TRUE(unix_calls::make_link(r.link, victim));
        set_values(HKEY_CURRENT_USER, kOldEntry, {{"InstallLocation", path_text(r.named)}});

        clean_legacy_install("C:\\Games\\QUARN GAME");

        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kOldEntry));
        EXPECT_EQ(read_file(victim / L"QuarnGame.exe"), "someone else's file of that name");
        EXPECT_EQ(read_file(victim / L"data.txt"), "someone else's");
        unix_calls::remove_link(r.link);
    }
    // A link on the way to the folder the entry names: the folder below it is not reached either.
    ASSERT_TRUE(unix_calls::make_link(profile() / L"Games\\Way", victim));
    set_values(HKEY_CURRENT_USER, kOldEntry, {{"InstallLocation", path_text(profile() / L"Games\\Way\\QuarnGame")}});
    clean_legacy_install("C:\\Games\\QUARN GAME");
    EXPECT_EQ(read_file(victim / L"QuarnGame" / L"QuarnGame.exe"), "someone else's too");
    unix_calls::remove_link(profile() / L"Games\\Way");
}

// The user's own hive may name only what lies in the user's own profile: an old entry there naming any
// other folder is deleted, and the folder it names is kept whole, its old executable too. The machine's
// entries name folders anywhere.
TEST_F(LegacyTest, TheUsersEntryRemovesOnlyInsideTheProfile) {
    const fs::path inside = profile() / L"Games\\QuarnGame";
    const struct {
        const char* name;
        fs::path named;
        bool removed;
    } rows[] = {
        {"inside the profile", inside, true},
        {"inside, spelled another way", profile() / L"Games\\X\\..\\QuarnGame\\", true},
        {"inside, in another case", path_from(to_lower_full(path_text(inside))), true},
        {"under Program Files", L"C:\\Program Files\\Other\\QuarnGame", false},
        {"a shared folder", L"C:\\Games\\QuarnGame", false},
        {"the profile itself", profile(), false},
        {"a neighbour of the profile", profile().native() + L"-other\\QuarnGame", false},
        {"climbing out of the profile", profile() / L"..\\..\\Games\\QuarnGame", false},
        {"a relative folder", L"QuarnGame", false},
    };
    const fs::path here = unique_temp_folder("legacy-user-entry");
    wchar_t saved[MAX_PATH];
    const DWORD saved_len = GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(here.c_str()));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path folder = fs::weakly_canonical(fs::absolute(r.named));
        write_file(folder / L"QuarnGame.exe", "old app");
        write_file(folder / L"data.dat", "old data");
        set_values(HKEY_CURRENT_USER, kOldEntry, {{"InstallLocation", path_text(r.named)}});

        clean_legacy_install("C:\\Games\\QUARN GAME");

        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kOldEntry));
        EXPECT_EQ(present(folder / L"QuarnGame.exe"), !r.removed);
        EXPECT_EQ(present(folder / L"data.dat"), !r.removed);
        std::error_code ec;
        if (folder != profile()) fs::remove_all(folder, ec);
        DeleteFileW((folder / L"QuarnGame.exe").c_str());
        DeleteFileW((folder / L"data.dat").c_str());
    }
    SetCurrentDirectoryW(std::wstring(saved, saved_len).c_str());
    fs::remove_all(profile().native() + L"-other");
    // The same folder outside the profile, named by the machine's entry, goes.
    write_file(L"C:\\Games\\QuarnGame\\QuarnGame.exe", "old app");
    set_values(HKEY_LOCAL_MACHINE, kOldEntry, {{"InstallLocation", "C:\\Games\\QuarnGame"}});
    clean_legacy_install("C:\\Games\\QUARN GAME");
    EXPECT_FALSE(present(L"C:\\Games\\QuarnGame"));
}

// A shortcut place the system names no folder for is skipped; the other three are still handled.
TEST_F(LegacyTest, NoAllUsersDesktopSkipsOnlyThatPlace) {
    const auto places = shortcut_places();
    for (const auto& s : places) write_file(s, "shortcut");
    {
        ShellFolderScope none(HKEY_LOCAL_MACHINE, L"Common Desktop", L"");
        ASSERT_EQ(known_folder_path(FOLDERID_PublicDesktop), fs::path());
        clean_legacy_install("C:\\Games\\QUARN GAME");
    }
    EXPECT_FALSE(present(places[0]));
    EXPECT_FALSE(present(places[1]));
    EXPECT_TRUE(present(places[2]));
    EXPECT_FALSE(present(places[3]));
}

}  // namespace
