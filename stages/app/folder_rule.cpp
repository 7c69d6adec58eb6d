#include "stages/app/folder_rule.h"

#include "runtime/text/log_form.h"
#include "runtime/text/path_rules.h"

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "Q:" as the page and the log name a drive.
std::string drive_of(std::string_view folder) { return {upper(folder[0]), ':'}; }

}  // namespace

std::string tidy_install_folder(std::string_view text) {
    // Repeated until a pass removes nothing, because taking a quote off can uncover a space:
    // "C:\Games " in quotes loses its quotes in the first pass and the space in the second.
    // Leading spaces stay.
    for (;;) {
        const std::size_t before = text.size();
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        while (!text.empty() && text.front() == '"') text.remove_prefix(1);
        while (!text.empty() && text.back() == '"') text.remove_suffix(1);
        if (text.size() == before) break;
    }
    std::string out(text);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

FolderProblem folder_problem(std::string_view folder, const FolderFacts& facts) {
    if (folder.empty()) return FolderProblem::Empty;
    // \\?\ and \\.\ are device paths, not shares; either way the installer refuses them.
    if (is_unc_path(folder))
        return folder.size() >= 3 && (folder[2] == '?' || folder[2] == '.') ? FolderProblem::NotFullPath
                                                                            : FolderProblem::Network;
    // The length test comes first so that the three reads stay in range. "C:Games" fails here,
    // since it depends on the current folder of drive C.
    if (folder.size() < 3 || !is_drive_letter(folder[0]) || folder[1] != ':' || folder[2] != '\\')
        return FolderProblem::NotFullPath;
    // Starts at 2 to pass over the drive's own colon; a later one, as in C:\a:b, is refused.
    for (std::size_t i = 2; i < folder.size(); ++i) {
        // Where char is signed, a non-ASCII byte would be negative and pass for a control
        // character below 0x20.
        const unsigned char c = static_cast<unsigned char>(folder[i]);
        if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return FolderProblem::BadCharacters;
    }
    // Without a drive_exists callback every drive counts as missing, while without is_file the
    // file check below is skipped.
    if (!facts.drive_exists || !facts.drive_exists(upper(folder[0]))) return FolderProblem::NoSuchDrive;
    const auto parts = path_components(folder.substr(3));
    if (parts.empty()) return FolderProblem::DriveRoot;
    // Grows from the root one part at a time: for C:\A\B it asks about C:\A, then C:\A\B.
    std::string path(folder.substr(0, 3));
    for (const auto part : parts) {
        path = join_path(path, part);
        if (facts.is_file && facts.is_file(path)) return FolderProblem::File;
    }
    return FolderProblem::None;
}

std::string folder_problem_text(FolderProblem problem, std::string_view folder) {
    switch (problem) {
        case FolderProblem::None: return "";
        case FolderProblem::Empty: return "Choose a folder to install into.";
        case FolderProblem::NotFullPath: return "Enter a full folder path, such as C:\\Games\\QUARN GAME.";
        case FolderProblem::Network: return "Network folders cannot be used. Choose a folder on this computer.";
        case FolderProblem::BadCharacters:
            return "A folder name cannot contain any of these characters: < > : \" | ? *";
        // drive_of reads the first character, so pass the same non-empty folder that was judged.
        case FolderProblem::NoSuchDrive: return "Drive " + drive_of(folder) + " was not found.";
        case FolderProblem::DriveRoot: return "Choose a folder inside the drive, not the drive itself.";
        case FolderProblem::File: return "A file has this name. Choose a folder.";
    }
    return "";
}

std::string folder_problem_cause(FolderProblem problem, std::string_view folder) {
    std::string why;
    switch (problem) {
        case FolderProblem::None: return "";
        case FolderProblem::Empty: why = "no folder was given"; break;
        case FolderProblem::NotFullPath: why = "it is not a full path on a drive letter"; break;
        case FolderProblem::Network: why = "it is a network folder"; break;
        case FolderProblem::BadCharacters: why = "it holds a character no folder name may hold"; break;
        case FolderProblem::NoSuchDrive: why = "drive " + drive_of(folder) + " was not found"; break;
        case FolderProblem::DriveRoot: why = "it is a drive root"; break;
        case FolderProblem::File: why = "a file has its name or the name of a folder above it"; break;
    }
    return "the folder " + quoted_form(folder) + " cannot be used: " + why;
}
