#pragma once
// The process-wide setup log: one plain UTF-8 file, one timestamped line per decision.
#include <string>
#include <string_view>

// Creates or empties setup.log and writes the five-line header. Failures are silent.
void open_setup_log();
// "[YYYY-MM-DD HH:MM:SS.mmm] message", written unbuffered under one lock. Never fails its caller.
void log_line(std::string_view message);
// %LOCALAPPDATA%\QuarnGame\logs\setup (or the temporary folder), computed and created once. Paths are
// UTF-8 text.
std::string log_folder();
std::string setup_log_path();
// The verbose log of one MSI run: msi-<tag>.log in the log folder.
std::string msi_log_path(std::string_view tag);

// The line as written, for a given local time.
std::string format_log_line(int year, int month, int day, int hour, int minute, int second, int millis,
                            std::string_view message);
