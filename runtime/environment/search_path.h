#pragma once
// Which entries of a search path (PATH) the elevated setup may look for a program in, kept apart from the
// system so it can be tested anywhere.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Whether the drive of that letter is a local fixed disk (GetDriveTypeW at the Windows edge).
using FixedDriveFn = std::function<bool(char drive_letter)>;

// The entries of a PATH value, split at ";" with the quotes around an entry removed, that name a folder by
// its full path on a drive letter ("C:\Tools", "d:/bin") whose drive is a local fixed disk, in order. Left
// out: empty and relative entries (".", "bin", "C:bin", "\bin"), which would be read against whatever
// folder is current; shares ("\\server\share"), whose server says what their files' access lists are;
// device paths ("\\?\C:\x", "\\.\C:\x"); and folders on any other kind of drive (removable, CD, network).
std::vector<std::string> local_fixed_path_entries(std::string_view path_value, const FixedDriveFn& is_fixed_drive);
