#include <gtest/gtest.h>

#include "stages/app/legacy_rules.h"

namespace {

TEST(LegacyRulesTest, FolderComparisonMatchesWindowsPaths) {
    struct Case {
        const char* outer;
        const char* inner;
        bool contains;
    };
    const std::vector<Case> cases = {
        {"C:\\Program Files\\QuarnGame", "C:\\Program Files\\QuarnGame", true},
        {"C:\\Program Files\\QuarnGame", "c:\\program files\\quarngame", true},
        {"C:\\Program Files\\QuarnGame\\", "C:\\Program Files\\QuarnGame", true},
        {"C:/Program Files/QuarnGame", "C:\\Program Files\\QuarnGame\\", true},
        {"C:\\Program Files\\\\.\\QuarnGame", "C:\\Program Files\\QuarnGame", true},
        {"C:\\Program Files\\QuarnGame", "C:\\Program Files\\QuarnGame\\QUARN GAME", true},
        {"C:\\", "C:\\Games\\QUARN GAME", true},
        {"D:\\Игры", "d:\\игры\\QUARN GAME", true},
        {"C:\\Program Files\\QuarnGame\\QUARN GAME", "C:\\Program Files\\QuarnGame", false},
        {"C:\\Program Files\\Quarn", "C:\\Program Files\\QuarnGame", false},
        {"C:\\Program Files\\QuarnGame", "D:\\Program Files\\QuarnGame", false},
        {"C:\\Games\\QUARN GAME", "C:\\Games\\QUARN GAME2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder_contains(c.outer, c.inner), c.contains) << c.outer << " / " << c.inner;
    }
}

TEST(LegacyRulesTest, RootFolders) {
    for (const char* root : {"C:\\", "c:", "C:/", "\\\\server\\share", "\\\\server\\share\\", "\\", ""})
        EXPECT_TRUE(is_root_folder(root)) << root;
    for (const char* not_root : {"C:\\QuarnGame", "\\\\server\\share\\QuarnGame", "D:\\Games"})
        EXPECT_FALSE(is_root_folder(not_root)) << not_root;
}

// A drive root written without its separator is the root, never the current folder on that drive.
TEST(LegacyRulesTest, CandidateFolders) {
    struct Case {
        const char* location;
        const char* folder;
    };
    const Case cases[] = {
        {"C:", "C:\\"},
        {"d:", "d:\\"},
        {"C:\\", "C:\\"},
        {"C:Games", "C:Games"},
        {"C:\\QuarnGame", "C:\\QuarnGame"},
        {"1:", "1:"},
        {"", ""},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(candidate_folder(c.location), c.folder) << c.location;
}

TEST(LegacyRulesTest, CandidateDecisions) {
    using A = CandidateAction;
    struct Case {
        const char* name;
        const char* candidate;
        const char* install;
        bool old_exe;
        A expected;
    };
    const std::vector<Case> cases = {
        {"old folder with the old exe goes", "C:\\Program Files\\QuarnGame", "C:\\Games\\QUARN GAME", true,
         A::RemoveFolder},
        {"any letter case of the old name", "D:\\quarngame\\", "C:\\Games\\QUARN GAME", true, A::RemoveFolder},
        {"old folder without the old exe stays", "C:\\Program Files\\QuarnGame", "C:\\Games\\QUARN GAME", false,
         A::Leave},
        {"install folder itself keeps its files", "C:\\Program Files\\QuarnGame", "c:\\program files\\quarngame", true,
         A::DeleteOldExe},
        {"folder holding the install folder", "C:\\Program Files\\QuarnGame",
         "C:\\Program Files\\QuarnGame\\QUARN GAME", true, A::DeleteOldExe},
        {"install folder even without the exe", "C:\\Program Files\\QuarnGame", "C:\\Program Files\\QuarnGame", false,
         A::DeleteOldExe},
        // An old install put straight into a shared folder: only its executable goes.
        {"shared games folder", "D:\\Games", "C:\\Games\\QUARN GAME", true, A::DeleteOldExe},
        {"a desktop", "C:\\Users\\Public\\Desktop", "C:\\Games\\QUARN GAME", true, A::DeleteOldExe},
        {"a drive root", "D:\\", "C:\\Games\\QUARN GAME", true, A::DeleteOldExe},
        {"a share root", "\\\\nas\\QuarnGame", "C:\\Games\\QUARN GAME", true, A::DeleteOldExe},
        {"name only similar", "D:\\QuarnGame Backup", "C:\\Games\\QUARN GAME", true, A::DeleteOldExe},
        {"relative path is never removed", "QuarnGame", "C:\\Games\\QUARN GAME", true, A::DeleteOldExe},
        {"shared folder without the exe", "D:\\Games", "C:\\Games\\QUARN GAME", false, A::Leave},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(candidate_action(c.candidate, folder_contains(c.candidate, c.install), c.old_exe), c.expected)
            << c.name;
    }
    // Whatever the spelling, a folder the file system says holds the install folder only loses the old exe.
    EXPECT_EQ(candidate_action("C:\\Program Files\\QuarnGame", true, true), A::DeleteOldExe);
}

// What an entry in the user's own hive names is looked at only below the user's profile, one folder at a
// time from the profile down; the profile itself, anything beside it and anything relative is not.
TEST(LegacyRulesTest, TheUsersEntryNamesOnlyFoldersBelowTheProfile) {
    using Steps = std::optional<std::vector<std::string>>;
    const char* profile = "C:\\Users\\Ann";
    struct Case {
        const char* folder;
        Steps steps;
    };
    const std::vector<Case> cases = {
        {"C:\\Users\\Ann\\Games\\QuarnGame", Steps({"Games", "QuarnGame"})},
        {"c:/users/ann/AppData/Local/QuarnGame/", Steps({"AppData", "Local", "QuarnGame"})},
        {"C:\\Users\\Ann\\.\\QuarnGame", Steps({"QuarnGame"})},
        {"C:\\Users\\Ann", std::nullopt},
        {"C:\\Users\\Ann\\", std::nullopt},
        {"C:\\Users\\Anna\\QuarnGame", std::nullopt},
        {"C:\\Users\\QuarnGame", std::nullopt},
        {"C:\\Users\\Ann\\..\\Bob\\QuarnGame", std::nullopt},
        {"C:\\Users\\Ann\\Games\\..", std::nullopt},
        {"D:\\Users\\Ann\\QuarnGame", std::nullopt},
        {"C:\\Program Files\\QuarnGame", std::nullopt},
        {"\\\\nas\\Users\\Ann\\QuarnGame", std::nullopt},
        {"Users\\Ann\\QuarnGame", std::nullopt},
        {"C:Users\\Ann\\QuarnGame", std::nullopt},
        {"\\Users\\Ann\\QuarnGame", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(steps_below(c.folder, profile), c.steps) << c.folder;
    // No profile to compare with, or one that is no full path: nothing is below it.
    for (const char* none : {"", "Users\\Ann", "C:", "\\\\nas\\share"})
        EXPECT_EQ(steps_below("C:\\Users\\Ann\\QuarnGame", none), std::nullopt) << none;
    EXPECT_EQ(steps_below("C:\\QuarnGame", "C:\\"), Steps({"QuarnGame"}));
}

TEST(LegacyRulesTest, PathSpellings) {
    struct Case {
        const char* in;
        const char* stripped;
    };
    const std::vector<Case> cases = {
        {"\\\\?\\C:\\Program Files\\QuarnGame", "C:\\Program Files\\QuarnGame"},
        {"\\\\?\\unc\\nas\\games\\QuarnGame", "\\\\nas\\games\\QuarnGame"},
        {"\\\\.\\C:\\QuarnGame", "C:\\QuarnGame"},
        {"\\\\nas\\games", "\\\\nas\\games"},
        {"C:\\Program Files\\QuarnGame", "C:\\Program Files\\QuarnGame"},
        {"\\\\?", "\\\\?"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_verbatim_prefix(c.in), c.stripped) << c.in;

    EXPECT_EQ(folder_and_ancestors("C:\\Program Files\\QuarnGame\\QUARN GAME\\"),
              (std::vector<std::string>{"C:\\Program Files\\QuarnGame\\QUARN GAME\\", "C:\\Program Files\\QuarnGame",
                                        "C:\\Program Files", "C:\\"}));
    EXPECT_EQ(folder_and_ancestors("\\\\nas\\games\\QuarnGame"),
              (std::vector<std::string>{"\\\\nas\\games\\QuarnGame", "\\\\nas\\games\\"}));
    EXPECT_EQ(folder_and_ancestors(""), std::vector<std::string>{});
}

}  // namespace
