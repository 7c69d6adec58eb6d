#pragma once
// The run's private working folder: one per run, under the system's own temporary folder, with a name
// nobody can guess, readable and writable by administrators and the system only, and held open so
// that it cannot be renamed and replaced while the run lasts.
#include <string>
#include <vector>

#include "runtime/base/expected.h"

// The folder (UTF-8), made on first use (any thread). Error: why no folder could be made; the next call tries
// again. Working folders of earlier runs that were left behind are removed before the first is made.
Expected<std::string> work_folder();
// Ends the run's folder: deletes what is in it and the folder itself, ignoring errors (a file still
// held stays, and goes with a later run). A later work_folder() makes a new one.
void end_work_folder();

// Where working folders go, in order of preference: the Windows folder's "SystemTemp" and its "Temp",
// never the user's temporary folder; a share or device path among them is passed over.
std::vector<std::string> work_folder_bases();
// The security descriptor every working folder is made with: owner Administrators, full control for
// Administrators and SYSTEM only, nothing inherited.
inline constexpr wchar_t WORK_FOLDER_SDDL[] = L"O:BAG:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
