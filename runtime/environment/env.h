#pragma once
// The system folders the setup uses, whether the process runs under Wine, and the setup's bounds.
// Environment variables are read only through runtime/environment/outside.h.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The folders below are UTF-8 text. The account's temporary folder as the system reports it
// (user_folder(UserFolder::Temp) in runtime/environment/outside.h), with its closing backslash.
std::string temp_folder();
// The system folder (System32), where the setup's Windows tools are taken from.
std::string system_folder();
// A Windows tool by full path in the system folder: "msiexec" -> C:\Windows\System32\msiexec.exe.
std::string system_tool_path(std::string_view name);
// The Windows folder itself (GetSystemWindowsDirectoryW).
std::string windows_folder();
// Explorer, which lives in the Windows folder, not in System32.
std::string explorer_path();
// The Windows build as the system itself reports it (9600 on Windows 8.1, 22000 and later on Windows
// 11); 0 when it cannot be read.
std::uint32_t windows_build();
// Looks for Wine's own export in ntdll; nothing is called. Stateless, any thread.
bool running_under_wine();
// Whether the path names an existing file-system object of any kind.
bool path_exists(std::string_view path);

// The path made full as the system reads it (GetFullPathNameW): ".", "..", "/" and trailing dots and
// spaces resolved. For a full path on a drive letter the current folder plays no part. The path itself when
// the system cannot make it full, or makes it into text UTF-8 cannot carry.
std::string full_path_name(std::string_view path);

// One of the setup's bounds (a time limit, a wait): `shipped` in the shipped setup. The test build alone
// takes the test setting <name> (milliseconds, runtime/environment/outside.h) instead when it is set, so that a case
// that runs into a bound takes seconds.
std::chrono::milliseconds setup_bound(std::string_view name, std::chrono::milliseconds shipped);
