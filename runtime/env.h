#pragma once
// Environment variables, the system folders the setup uses, and whether the process runs under Wine.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The variable's value as UTF-8; nothing when it is not set.
std::optional<std::string> get_env(std::string_view name);
bool set_env(std::string_view name, std::string_view value);
// A folder named by the variable, read as the system holds it; nothing when it is unset, empty or holds
// an unpaired surrogate, which the UTF-8 text the program passes paths on in would turn into a
// different folder name.
std::optional<std::string> env_folder(std::string_view name);
// The folders below are UTF-8 text. The folder the system reports for temporary files (GetTempPath2W
// where available, else GetTempPathW), with its closing backslash.
std::string temp_folder();
// The system folder (System32), where the setup's Windows tools are taken from.
std::string system_folder();
// A Windows tool by full path in the system folder: "msiexec" -> C:\Windows\System32\msiexec.exe.
std::string system_tool_path(std::string_view name);
// The Windows folder itself (GetSystemWindowsDirectoryW).
std::string windows_folder();
// Explorer, which lives in the Windows folder, not in System32.
std::string explorer_path();
// Looks for Wine's own export in ntdll; nothing is called. Stateless, any thread.
bool running_under_wine();
// Whether the path names an existing file-system object of any kind.
bool path_exists(std::string_view path);

// One of the setup's bounds (a time limit, a wait): `shipped` in the shipped setup. The test build alone
// takes QUARN_TEST_<name> (milliseconds) from the environment instead when it is set, so that a case
// that runs into a bound takes seconds.
std::chrono::milliseconds setup_bound(std::string_view name, std::chrono::milliseconds shipped);

// The test build alone may end the setup at a named point of its run, at once and with nothing tidied, as
// a crash or a power cut would: QUARN_TEST_END_AT=<point>:<n> ends it with TEST_END_CODE the n-th time it
// reaches <point>. The shipped setup never ends here.
void end_here_in_test(std::string_view point);
inline constexpr unsigned TEST_END_CODE = 86;
