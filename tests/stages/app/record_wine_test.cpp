// find_installation and register_uninstaller against Wine's real registry and file system. Runs in a
// fresh prefix: it writes the machine's uninstall entries.
#include <gtest/gtest.h>

#include "stages/app/install_record.h"
#include "tests/startup/startup_wine_util.h"

namespace {

using namespace startup_test;

struct EntryRef {
    HKEY root;
    std::string path;
};

// Planted::entry indexes this list, so its order is part of the tables below: 0 is the current
// entry, 1 the old one, 2 its 32-bit view and 3 the old one under the user's root. Moving a row
// would silently plant values under another key. An entry added here is also removed by
// RecordTest::clear.
const std::vector<EntryRef> kAllEntries = {
    {HKEY_LOCAL_MACHINE, kNewEntry},
    {HKEY_LOCAL_MACHINE, kOldEntry},
    {HKEY_LOCAL_MACHINE, kOldWowEntry},
    {HKEY_CURRENT_USER, kOldEntry},
};

// Clears both before and after each test, so leftovers from an aborted run cannot be found as an
// installation, and a test stopped by an ASSERT leaves nothing for the next one.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const auto& e : kAllEntries) remove_key(e.root, e.path);
        std::error_code ec;
        // The error_code overload keeps a failed delete from throwing out of the fixture.
        fs::remove_all(L"C:\\rec", ec);
    }
};

// One entry to write before a lookup. The type applies to all of its values together, so the
// REG_EXPAND_SZ row stores its DisplayVersion that way too.
struct Planted {
    int entry;  // index into kAllEntries
    std::vector<std::pair<std::string, std::string>> values;
    DWORD type = REG_SZ;
};

// A row's folders matter as much as its entries, because an entry whose folder is not on disk is
// passed over. An expected nullopt means that no entry may qualify.
struct FindCase {
    const char* name;
    std::vector<const wchar_t*> folders;  // created before the lookup
    std::vector<Planted> entries;
    std::optional<InstallRecord> expected;
};

// An entry qualifies only with a non-empty version and an existing folder; otherwise the search
// moves on, as from entry 0 to entry 3 when C:\rec\Gone is missing. The one-word row creates only
// C:\rec\QuarnGame yet expects C:\rec\QUARN GAME, so the folder must be checked under its recorded
// name before it is renamed. %SystemRoot% would name an existing folder if it were expanded, so
// nullopt there shows that it was taken literally.
TEST_F(RecordTest, FindInstallationFollowsTheEntryRules) {
    const std::vector<FindCase> cases = {
        {"nothing registered", {}, {}, std::nullopt},
        {"current entry",
         {L"C:\\rec\\QUARN GAME"},
         {{0, {{"DisplayVersion", "3.3.3"}, {"InstallLocation", "C:\\rec\\QUARN GAME"}}}},
         InstallRecord{"3.3.3", "C:\\rec\\QUARN GAME"}},
        {"entry 1 without a version falls through to entry 2",
         {L"C:\\rec\\A", L"C:\\rec\\B"},
         {{0, {{"InstallLocation", "C:\\rec\\A"}}},
          {1, {{"DisplayVersion", "2.1"}, {"InstallLocation", "C:\\rec\\B"}}}},
         InstallRecord{"2.1", "C:\\rec\\B"}},
        {"quoted location with a trailing backslash",
         {L"C:\\rec\\QUARN GAME"},
         {{0, {{"DisplayVersion", "3.3.3"}, {"InstallLocation", "\"C:\\rec\\QUARN GAME\\\""}}}},
         InstallRecord{"3.3.3", "C:\\rec\\QUARN GAME"}},
        {"uninstall string with a switch stands in for the location",
         {L"C:\\rec\\QUARN GAME"},
         {{0, {{"DisplayVersion", "3.3.3"}, {"UninstallString", "\"C:\\rec\\QUARN GAME\\uninstall.exe\" /S"}}}},
         InstallRecord{"3.3.3", "C:\\rec\\QUARN GAME"}},
        {"old one-word folder is reported under the new name",
         {L"C:\\rec\\QuarnGame"},
         {{1, {{"DisplayVersion", "1.9"}, {"InstallLocation", "C:\\rec\\QuarnGame"}}}},
         InstallRecord{"1.9", "C:\\rec\\QUARN GAME"}},
        {"other spelling is kept",
         {L"C:\\rec\\quarngame"},
         {{1, {{"DisplayVersion", "1.9"}, {"InstallLocation", "C:\\rec\\quarngame"}}}},
         InstallRecord{"1.9", "C:\\rec\\quarngame"}},
        {"missing folder is skipped for the next entry",
         {L"C:\\rec\\User"},
         {{0, {{"DisplayVersion", "3.3.3"}, {"InstallLocation", "C:\\rec\\Gone"}}},
          {3, {{"DisplayVersion", "1.0"}, {"InstallLocation", "C:\\rec\\User"}}}},
         InstallRecord{"1.0", "C:\\rec\\User"}},
        {"32-bit view entry",
         {L"C:\\rec\\Wow"},
         {{2, {{"DisplayVersion", "1.5"}, {"InstallLocation", "C:\\rec\\Wow\\"}}}},
         InstallRecord{"1.5", "C:\\rec\\Wow"}},
        {"expandable location is not expanded",
         {},
         {{0, {{"DisplayVersion", "3.3.3"}, {"InstallLocation", "%SystemRoot%"}}, REG_EXPAND_SZ}},
         std::nullopt},
        {"empty version never qualifies",
         {L"C:\\rec\\QUARN GAME"},
         {{0, {{"DisplayVersion", ""}, {"InstallLocation", "C:\\rec\\QUARN GAME"}}}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole table, so each row has to drop the entries and folders of
        // the row before it.
        clear();
        for (const wchar_t* f : c.folders) fs::create_directories(f);
        for (const auto& p : c.entries)
            set_values(kAllEntries[p.entry].root, kAllEntries[p.entry].path, p.values, p.type);
        const auto got = find_installation();
        // This has to be an ASSERT: once both sides agree, a found record also means that
        // c.expected holds one, and the dereferences below are valid.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->version, c.expected->version) << c.name;
            EXPECT_EQ(got->folder, c.expected->folder) << c.name;
        }
    }
}

class RegisterTest : public RecordTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(replace_system_tool("attrib", build_file("QUARN_STANDIN_TOOL"))); }
    const fs::path dir = L"C:\\rec\\QUARN GAME";
    const fs::path engine_dir = known_folder_path(FOLDERID_ProgramData) / L"QUARN GAME";
};

TEST_F(RegisterTest, KeepsOneUninstallerAndPointsTheEntryAtIt) {
    write_file(dir / L"uninstall.exe", "previous uninstaller");
    write_file(dir / L"QuarnGame-Uninstall.exe", "fresh uninstaller");
    write_file(dir / L"_uninstall.exe", "hidden leftover");
    SetFileAttributesW((dir / L"_uninstall.exe").c_str(), FILE_ATTRIBUTE_HIDDEN);
    write_file(engine_dir / L"uninstall-engine.exe", "engine");
    set_values(HKEY_LOCAL_MACHINE, kNewEntry,
               {{"DisplayName", "QUARN GAME"},
                {"UninstallString", "\"C:\\rec\\QUARN GAME\\QuarnGame-Uninstall.exe\""},
                {"QuietUninstallString", "\"C:\\rec\\QUARN GAME\\QuarnGame-Uninstall.exe\" /S"}});
    const fs::path attrib_calls = tool_calls_file(system_folder(), "attrib");
    DeleteFileW(attrib_calls.c_str());
    // The engine folder is the machine's ProgramData's, as the system names it, not the environment's.
    const fs::path planted = L"C:\\Planted\\ProgramData";
    write_file(planted / L"QUARN GAME" / L"uninstall-engine.exe", "someone else's");
    SetEnvironmentVariableW(L"ProgramData", planted.c_str());

    register_uninstaller("C:\\rec\\QUARN GAME");

    SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData");
    EXPECT_EQ(read_file(planted / L"QUARN GAME" / L"uninstall-engine.exe"), "someone else's");
    fs::remove_all(L"C:\\Planted");
    EXPECT_EQ(read_file(dir / L"uninstall.exe"), "fresh uninstaller");
    EXPECT_FALSE(present(dir / L"QuarnGame-Uninstall.exe"));
    EXPECT_FALSE(present(dir / L"_uninstall.exe"));
    EXPECT_FALSE(present(engine_dir));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\rec\\QUARN GAME\\uninstall.exe\"");
    EXPECT_FALSE(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "QuietUninstallString"));
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayName"), "QUARN GAME");
    // attrib ran from the system folder, once, with the hidden file's full path.
    const std::string expected_call = "C:\\windows\\system32\\attrib.exe -H \"C:\\rec\\QUARN GAME\\_uninstall.exe\"";
    EXPECT_EQ(split_lines(read_file(attrib_calls)), std::vector<std::string>{expected_call});
}

TEST_F(RegisterTest, PassesOverWhatIsMissing) {
    // Only the kept uninstaller, no quiet value, an engine folder that still holds something else, and
    // a folder given with a trailing backslash.
    write_file(dir / L"uninstall.exe", "kept uninstaller");
    write_file(engine_dir / L"uninstall-engine.exe", "engine");
    write_file(engine_dir / L"other.dat", "keep");
    set_values(HKEY_LOCAL_MACHINE, kNewEntry, {{"UninstallString", "old"}});

    register_uninstaller("C:\\rec\\QUARN GAME\\");

    // The doubled backslash comes from the folder being joined as given, trailing separator
    // included.
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), "\"C:\\rec\\QUARN GAME\\\\uninstall.exe\"");
    // The engine file goes but its folder stays, because other.dat is still in it.
    EXPECT_FALSE(present(engine_dir / L"uninstall-engine.exe"));
    EXPECT_TRUE(present(engine_dir / L"other.dat"));
    fs::remove_all(engine_dir);

    // Without the entry nothing is created.
    remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
    // uninstall.exe is still in place here, so the missing entry is the only thing that can hold
    // the registration back.
    register_uninstaller("C:\\rec\\QUARN GAME");
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
}

// The fresh uninstaller held open without delete sharing (as an antivirus scanning it does) cannot be
// moved: no uninstaller is lost and the entry keeps naming the one that is there. Without any
// uninstaller the entry is not pointed at a missing file either.
TEST_F(RegisterTest, NeverPointsTheEntryAtAMissingUninstaller) {
    // These are the values the installer itself wrote. They must come through every case
    // unchanged, so they are kept here for both planting and checking.
    const std::string installer_command = "\"C:\\rec\\QUARN GAME\\QuarnGame-Uninstall.exe\"";
    const std::string installer_quiet = installer_command + " /S";
    struct Case {
        const char* name;
        // nullptr means that no uninstall.exe is written, and the check afterwards is then that
        // none has appeared.
        const char* previous;  // content of an earlier uninstall.exe, or nullptr
        bool fresh;            // QuarnGame-Uninstall.exe written by the installer, held open
    };
    const Case cases[] = {
        {"fresh one held open, an earlier one present", "previous uninstaller", true},
        {"fresh one held open, no earlier one", nullptr, true},
        {"no uninstaller at all", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        fs::create_directories(dir);
        if (c.previous) write_file(dir / L"uninstall.exe", c.previous);
        if (c.fresh) write_file(dir / L"QuarnGame-Uninstall.exe", "fresh uninstaller");
        write_file(dir / L"_uninstall.exe", "hidden leftover");
        set_values(HKEY_LOCAL_MACHINE, kNewEntry,
                   {{"UninstallString", installer_command}, {"QuietUninstallString", installer_quiet}});
        // Declared outside the if so that the handle stays open across the register_uninstaller
        // call; inside it, the file would be released too early and could be moved.
        OwnedHandle held;
        if (c.fresh) {
            // Leaving out FILE_SHARE_DELETE is what makes a rename or delete of this file fail
            // while the handle is open. Reading and writing stay shared, so only the move is
            // blocked.
            held = own_file(CreateFileW((dir / L"QuarnGame-Uninstall.exe").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
            // Without the handle the file could be moved and the case would no longer test a held
            // file.
            ASSERT_TRUE(held);
        }

        register_uninstaller("C:\\rec\\QUARN GAME");
        // Released before the next round, whose clear() could not delete the file while it is
        // held.
        held.reset();

        if (c.previous) {
            EXPECT_EQ(read_file(dir / L"uninstall.exe"), c.previous);
        } else {
            EXPECT_FALSE(present(dir / L"uninstall.exe"));
        }
        if (c.fresh) {
            EXPECT_EQ(read_file(dir / L"QuarnGame-Uninstall.exe"), "fresh uninstaller");
        }
        // Both commands must stay even in the case without any uninstaller, since there is no file
        // to point them at instead.
        EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "UninstallString"), installer_command);
        EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "QuietUninstallString"), installer_quiet);
        // The other leftovers are still tidied.
        EXPECT_FALSE(present(dir / L"_uninstall.exe"));
    }
}

}  // namespace
