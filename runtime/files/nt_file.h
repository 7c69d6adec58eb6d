#pragma once
// NtCreateFile: the one call that opens a name relative to a held folder handle, following no link on
// the way, and that makes a folder and opens it in one step.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/base/handle.h"

// Opens (or, with the FILE_CREATE disposition, makes) `name`: relative to the folder held by `root`, or as
// a full NT path ("\??\C:\...") when root is null. Names are compared without regard to case. The status
// is the call's own; `out` holds the handle when it succeeded. Synchronous: SYNCHRONIZE is always asked for.
LONG nt_create(OwnedHandle& out, HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG share,
               ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR sd = nullptr);
// Renames the file or folder held by `entry` (opened with DELETE access) to `name` relative to the folder
// held by `root`. The status is the call's own.
LONG nt_rename(HANDLE entry, HANDLE root, std::wstring_view name, bool replace);
// The first entry of the folder held by `dir` that matches `mask` (a name without wildcards matches that
// name only, as Windows compares names), as FILE_ID_BOTH_DIR_INFO in `buffer`. A handle keeps the first
// mask it is asked with, so `dir` must be a handle of its own, used for this one query.
LONG nt_find_entry(HANDLE dir, std::wstring_view mask, void* buffer, ULONG size);
// The file's ID (its index number on the volume), read with the native query: GetFileInformationByHandle
// also asks for the volume's details, which costs far more under Wine.
bool nt_file_index(HANDLE h, std::uint64_t& index);
// The error text of a failed status, in the form of os_error_text.
std::string nt_status_text(LONG status);

// Statuses the callers tell apart.
inline constexpr LONG NT_STATUS_OBJECT_NAME_NOT_FOUND = static_cast<LONG>(0xC0000034);
