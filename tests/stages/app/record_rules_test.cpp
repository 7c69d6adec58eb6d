#include <gtest/gtest.h>

#include "runtime/text/path_rules.h"
#include "stages/app/record_rules.h"

namespace {

// An absent value (nullopt) and an empty one are separate inputs, yet both must make the lookup
// fall back to the uninstall string.
struct FolderCase {
    const char* name;
    std::optional<std::string> install_location;
    std::optional<std::string> uninstall_string;
    std::string expected;
};

TEST(RecordRulesTest, FolderFromEntryValues) {
    const std::vector<FolderCase> cases = {
        {"plain location", "C:\\Games\\QUARN GAME", std::nullopt, "C:\\Games\\QUARN GAME"},
        {"quoted location with trailing backslash", "\"C:\\Games\\QUARN GAME\\\"", std::nullopt,
         "C:\\Games\\QUARN GAME"},
        {"several trailing backslashes", "C:\\Games\\QUARN GAME\\\\\\", std::nullopt, "C:\\Games\\QUARN GAME"},
        {"several quotes at both ends", "\"\"C:\\X\"\"", std::nullopt, "C:\\X"},
        {"quote inside stays", "C:\\a\"b", std::nullopt, "C:\\a\"b"},
        {"location wins over uninstall string", "C:\\Loc", "\"C:\\Other\\uninstall.exe\"", "C:\\Loc"},
        {"empty location falls back", "", "\"C:\\Games\\QUARN GAME\\uninstall.exe\"", "C:\\Games\\QUARN GAME"},
        {"missing location falls back, quoted with /S", std::nullopt, "\"C:\\Games\\QUARN GAME\\uninstall.exe\" /S",
         "C:\\Games\\QUARN GAME"},
        {"unquoted uninstall string", std::nullopt, "C:\\Old\\QuarnGame\\uninst.exe", "C:\\Old\\QuarnGame"},
        {"unquoted with a switch", std::nullopt, "C:\\Games\\Q\\uninstall.exe /S", "C:\\Games\\Q"},
        {"uninstall string in a drive root", std::nullopt, "C:\\uninstall.exe", "C:"},
        {"bare file name has no parent", std::nullopt, "uninstall.exe", ""},
        {"drive root alone has no parent", std::nullopt, "C:\\", ""},
        {"neither value", std::nullopt, std::nullopt, ""},
        {"both empty", "", "", ""},
        {"only quotes", "\"\"", std::nullopt, ""},
        {"forward slashes only", std::nullopt, "\"C:/Games/QUARN GAME/uninstall.exe\"", "C:/Games/QUARN GAME"},
        {"forward slashes, quoted with /S", std::nullopt, "\"C:/Games/QUARN GAME/uninstall.exe\" /S",
         "C:/Games/QUARN GAME"},
        {"forward slashes, unquoted with /S", std::nullopt, "C:/Games/Q/uninstall.exe /S", "C:/Games/Q"},
        {"forward slashes in a drive root", std::nullopt, "\"C:/uninstall.exe\"", "C:/"},
        {"forward slashes, bare file name", std::nullopt, "\"uninstall.exe\" /S", ""},
        {"a backslash anywhere: backslashes separate", std::nullopt, "\"C:/Games/Q\\uninstall.exe\"", "C:/Games/Q"},
        {"unexpanded variable is kept", "%ProgramFiles%\\QUARN GAME", std::nullopt, "%ProgramFiles%\\QUARN GAME"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_folder(c.install_location, c.uninstall_string), c.expected) << c.name;
    }
}

// Only the last path component counts, and its case must match: "D:/Games/QuarnGame" changes,
// "C:\QuarnGame\Sub" and "C:\QuarnGame2" do not.
TEST(RecordRulesTest, OldOneWordFolderIsRenamedExactlyWhenSpelledExactly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Program Files\\QuarnGame", "C:\\Program Files\\QUARN GAME"},
        {"D:/Games/QuarnGame", "D:/Games/QUARN GAME"},
        {"C:\\Program Files\\quarngame", "C:\\Program Files\\quarngame"},
        {"C:\\Program Files\\QUARNGAME", "C:\\Program Files\\QUARNGAME"},
        {"C:\\QuarnGame\\Sub", "C:\\QuarnGame\\Sub"},
        {"C:\\QuarnGame2", "C:\\QuarnGame2"},
        {"QuarnGame", "QUARN GAME"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(renamed_legacy_folder(in), out) << in;
}

// The folder is joined as it stands, so a trailing backslash yields a doubled one before
// uninstall.exe; Windows reads repeated separators inside a path as one.
TEST(RecordRulesTest, UninstallerCommandKeepsFolderAsGiven) {
    EXPECT_EQ(uninstaller_command("C:\\Program Files\\QUARN GAME"), "\"C:\\Program Files\\QUARN GAME\\uninstall.exe\"");
    EXPECT_EQ(uninstaller_command("C:\\Games\\QUARN GAME\\"), "\"C:\\Games\\QUARN GAME\\\\uninstall.exe\"");
}

TEST(RecordRulesTest, AbsolutePaths) {
    for (const char* p : {"C:\\Games", "c:/games", "C:\\", "\\\\nas\\games", "//nas/games", "\\\\?\\C:\\Games"})
        EXPECT_TRUE(is_absolute_path(p)) << p;
    // "C:Games" depends on the current folder of drive C: and "\Games" on the current drive, so
    // neither names a fixed place.
    for (const char* p : {"", "Games", ".\\Games", "C:Games", "C:", "\\Games", "/Games", "bin\\tools"})
        EXPECT_FALSE(is_absolute_path(p)) << p;
}

}  // namespace
