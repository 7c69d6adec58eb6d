/*
 * Checks how the text typed as an install folder is cleaned up and then accepted or refused.
 * tidy_install_folder works on the text alone; folder_problem then judges the tidied folder,
 * asking about drives and files through the two functions in FolderFacts, so these tests need no
 * real disk. The resulting FolderProblem is turned into a sentence for the user by
 * folder_problem_text and into a log cause by folder_problem_cause.
 */
#include <gtest/gtest.h>

#include <set>

#include "stages/app/folder_rule.h"

namespace {

// Drives C: and D: exist; C:\Games\notes.txt and C:\file are files.
FolderFacts facts() {
    // Only capital letters are known here. The row "d:\QUARN GAME" is still accepted, which shows
    // that the letter is capitalised before the question is put.
    return {[](char letter) { return letter == 'C' || letter == 'D'; },
            [](const std::string& p) {
                // Matches whole paths exactly. "C:\Games\notes.txt\QUARN GAME" is not in the set,
                // so refusing it takes a question about its parent "C:\Games\notes.txt" as well.
                static const std::set<std::string> files = {"C:\\Games\\notes.txt", "C:\\file"};
                return files.count(p) > 0;
            }};
}

// Quotes and spaces at the end go even when mixed: in the sixth row a space, a quote and another
// space are all removed. A closing quote goes without an opening one too, while a quote inside the
// text stays for folder_problem to refuse.
TEST(FolderRuleTest, TidiesAsTheInstallerDoes) {
    const struct {
        const char* text;
        const char* tidy;
    } cases[] = {
        {"C:\\Games\\QUARN GAME", "C:\\Games\\QUARN GAME"},
        {"D:/Games/QUARN GAME", "D:\\Games\\QUARN GAME"},
        {"\"C:\\Games\\QUARN GAME\"", "C:\\Games\\QUARN GAME"},
        {"C:\\Games\\QUARN GAME\"", "C:\\Games\\QUARN GAME"},
        {"C:\\Games\\QUARN GAME   ", "C:\\Games\\QUARN GAME"},
        {"\"C:\\Games\\QUARN GAME \" ", "C:\\Games\\QUARN GAME"},
        {"C:\\Games\\QUARN GAME\\", "C:\\Games\\QUARN GAME\\"},  // the trailing backslash is the record's business
        {" C:\\X", " C:\\X"},                                    // a leading space makes no full path
        {"C:\\a\"b", "C:\\a\"b"},
        {"\"\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy_install_folder(c.text), c.tidy) << c.text;
}

// A folder gets one problem even where several rules could apply, so the order of the rules shows:
// "\\?\C:\X" contains a question mark but is reported as no full path. "D:\\" and "C:\." count as
// the drive root, because an empty part or a dot names no folder inside it.
TEST(FolderRuleTest, RefusesWhatTheInstallerWouldNotUse) {
    const struct {
        const char* folder;  // tidied
        FolderProblem problem;
        const char* text;
    } cases[] = {
        {"C:\\Games\\QUARN GAME", FolderProblem::None, ""},
        {"d:\\QUARN GAME", FolderProblem::None, ""},
        {"C:\\Games\\New\\Deep\\QUARN GAME", FolderProblem::None, ""},
        {"", FolderProblem::Empty, "Choose a folder to install into."},
        {"Games\\QUARN GAME", FolderProblem::NotFullPath, "Enter a full folder path, such as C:\\Games\\QUARN GAME."},
        {"C:Games", FolderProblem::NotFullPath, "Enter a full folder path, such as C:\\Games\\QUARN GAME."},
        {"\\Games", FolderProblem::NotFullPath, "Enter a full folder path, such as C:\\Games\\QUARN GAME."},
        {" C:\\X", FolderProblem::NotFullPath, "Enter a full folder path, such as C:\\Games\\QUARN GAME."},
        {"1:\\X", FolderProblem::NotFullPath, "Enter a full folder path, such as C:\\Games\\QUARN GAME."},
        {"\\\\?\\C:\\X", FolderProblem::NotFullPath, "Enter a full folder path, such as C:\\Games\\QUARN GAME."},
        {"\\\\server\\share\\QUARN GAME", FolderProblem::Network,
         "Network folders cannot be used. Choose a folder on this computer."},
        {"C:\\Ga*mes", FolderProblem::BadCharacters,
         "A folder name cannot contain any of these characters: < > : \" | ? *"},
        {"C:\\a\"b", FolderProblem::BadCharacters,
         "A folder name cannot contain any of these characters: < > : \" | ? *"},
        {"C:\\a:b", FolderProblem::BadCharacters,
         "A folder name cannot contain any of these characters: < > : \" | ? *"},
        {"C:\\a\tb", FolderProblem::BadCharacters,
         "A folder name cannot contain any of these characters: < > : \" | ? *"},
        {"q:\\QUARN GAME", FolderProblem::NoSuchDrive, "Drive Q: was not found."},
        {"C:\\", FolderProblem::DriveRoot, "Choose a folder inside the drive, not the drive itself."},
        {"D:\\\\", FolderProblem::DriveRoot, "Choose a folder inside the drive, not the drive itself."},
        {"C:\\.", FolderProblem::DriveRoot, "Choose a folder inside the drive, not the drive itself."},
        {"C:\\file", FolderProblem::File, "A file has this name. Choose a folder."},
        {"C:\\Games\\notes.txt\\QUARN GAME", FolderProblem::File, "A file has this name. Choose a folder."},
    };
    for (const auto& c : cases) {
        // The tidied folder goes in, and the same text is passed on to both wording functions,
        // which take the drive letter from it: "q:\QUARN GAME" gives "Drive Q: was not found."
        const FolderProblem p = folder_problem(c.folder, facts());
        EXPECT_EQ(p, c.problem) << c.folder;
        EXPECT_EQ(folder_problem_text(p, c.folder), c.text) << c.folder;
        // The cause is empty exactly when there is no problem.
        EXPECT_EQ(folder_problem_cause(p, c.folder).empty(), c.problem == FolderProblem::None) << c.folder;
    }
}

// Inside the quotes the log doubles each backslash, so q:\X appears as "q:\\X". The drive is named
// with a capital letter although the folder was given with a small one, and an empty folder still
// shows its pair of quotes.
TEST(FolderRuleTest, LogCauseQuotesTheFolderAndNamesTheDrive) {
    EXPECT_EQ(folder_problem_cause(FolderProblem::NoSuchDrive, "q:\\X"),
              "the folder \"q:\\\\X\" cannot be used: drive Q: was not found");
    EXPECT_EQ(folder_problem_cause(FolderProblem::Empty, ""), "the folder \"\" cannot be used: no folder was given");
}

}  // namespace
