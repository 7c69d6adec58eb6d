#pragma once
// The environment every program the setup starts is given. The elevated setup's own environment was
// built from the signed-in user's values (their PATH, PSModulePath, TEMP, anything they set); a child gets
// none of it: the machine's own variables, as the system builds them for no user, with the system's
// folders as its search path and the temporary folder the setup chooses. No Windows include.
#include <optional>
#include <string>
#include <vector>

struct ChildPlaces {
    std::string system_folder;  // System32
    std::string windows_folder;
    // TEMP and TMP: the run's working folder; nullopt keeps the machine's own.
    std::optional<std::string> temp;
};

// Windows' own default search path without its PowerShell folder, which nothing the setup starts needs:
// System32, the Windows folder, System32\Wbem.
std::string child_search_path(const ChildPlaces& places);

// The child's entries ("NAME=value", names compared without regard to ASCII case) made from the machine's:
// Path is child_search_path; TEMP and TMP are the given folder, or without one the machine's own (the
// Windows folder's Temp where the machine has none); SystemRoot, windir and ComSpec are the machine's, or
// made from the folders where it has none. An entry that names no variable (no name, or a drive's current
// folder "=C:=...") is dropped, and so is a second entry of one name. Sorted by upper-case name, as
// Windows keeps an environment block.
std::vector<std::string> child_environment(const std::vector<std::string>& machine, const ChildPlaces& places);
