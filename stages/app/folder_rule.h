#pragma once
// The one rule for the folder the application goes into, in the wizard and the silent update alike: the
// text is tidied the way the installer tidies it, and refused unless the installer would take exactly that
// folder (it quietly falls back to its own default on one it cannot use, and the setup would then record
// a folder that holds nothing). Portable: what the machine knows comes in through FolderFacts.
#include <functional>
#include <string>
#include <string_view>

// Forward slashes become backslashes; double quotes at either end and spaces at the end go.
std::string tidy_install_folder(std::string_view text);

enum class FolderProblem { None, Empty, NotFullPath, Network, BadCharacters, NoSuchDrive, DriveRoot, File };

struct FolderFacts {
    // Whether the elevated setup sees a drive with this (upper-case) letter.
    std::function<bool(char letter)> drive_exists;
    // Whether the path names something that exists and is not a folder.
    std::function<bool(const std::string& path)> is_file;
};

// What makes a tidied folder unusable: the first of empty, not a full path on a drive letter, a network
// folder, characters no folder name may hold, a drive that does not exist, a drive root, or a file at the
// folder or at a folder above it. None when the installer will use the folder as it is.
FolderProblem folder_problem(std::string_view folder, const FolderFacts& facts);
// The page's words for a problem ("" for None).
std::string folder_problem_text(FolderProblem problem, std::string_view folder);
// The log's words: the folder quoted and what is wrong with it.
std::string folder_problem_cause(FolderProblem problem, std::string_view folder);
