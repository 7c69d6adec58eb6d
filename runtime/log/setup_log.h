#pragma once
// The process-wide setup log: one plain UTF-8 file, one timestamped line per decision.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/expected.h"

// Keeps the previous run's setup.log as setup.previous.log (replacing the one before), then creates
// setup.log afresh and writes the five-line header. When the previous log cannot be moved aside, this
// run's lines follow it in setup.log instead, so no run's log is lost. Failures are silent.
void open_setup_log();
// Before anything uses the log folder: the setup log is the file at `path` (a full path, --log=) instead of
// setup.log in the usual folder, its folder made when missing (through held folders), the MSI logs beside
// it, and a run that does not go on leaves its line in that same file. An existing file is added to, never
// moved aside: a deployment tool collects it. When its folder cannot be held or made, the usual folder is
// used and log_file_problem() says why.
void use_log_file(std::string_view path);
// Why the file use_log_file named is not the log; nothing when it is (or none was named).
std::optional<std::string> log_file_problem();
// "[YYYY-MM-DD HH:MM:SS.mmm] message", written unbuffered under one lock. Never fails its caller.
void log_line(std::string_view message);
// %LOCALAPPDATA%\QuarnGame\logs\setup (or the temporary folder), or the folder of use_log_file's file;
// computed and created once. Paths are UTF-8 text.
std::string log_folder();
std::string setup_log_path();
std::string previous_setup_log_path();
// Where a run that did not go on (another run held the setup's lock) leaves its one line, since the
// log of the run that goes on is not its to touch: setup.skipped.log, added to and never emptied.
std::string skipped_runs_log_path();
// Adds one timestamped line to it. Never fails its caller.
void log_skipped_run(std::string_view message);
// A file of the log folder by its name, read through the held folder (never through a link put there) with
// every kind of sharing allowed, so a log still being written can be read. Error: the system's text.
Expected<std::string> read_log_file(std::string_view name);
// The names the log folder holds (names that are not valid Unicode left out).
std::vector<std::string> log_folder_names();
// The verbose log of one MSI run as the user finds it: msi-<tag>.log in the log folder.
std::string msi_log_path(std::string_view tag);
// Where msiexec writes that log while it runs: msi-<tag>.log in the run's admin-only working folder (what an
// earlier run of the tag left there goes first). msiexec, elevated, and the Windows Installer service open
// the log by this path, which in a folder the user can change could lead anywhere by then. Empty, with a
// line saying so, when there is no working folder: that run keeps no log.
std::string msi_run_log_path(std::string_view tag);
// After the run: the log read from the working folder through one handle and copied into the log folder as
// msi_log_path names it, in the place of what had that name (a link there goes as itself, never written
// through); when the run wrote none, a log of that name goes, so that none stands for this run's. A copy
// that fails is logged and nothing else. The log's bytes; nothing when the run wrote none.
std::optional<std::string> keep_msi_log(std::string_view tag);

// The line as written, for a given local time.
std::string format_log_line(int year, int month, int day, int hour, int minute, int second, int millis,
                            std::string_view message);
