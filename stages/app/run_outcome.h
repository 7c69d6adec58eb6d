#pragma once
// How a run of the application installer is judged, and how a failed one is told: the effect a success
// must show, and the one plain FAILED line that says what went wrong and what was done about it. Portable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the file system tells of a file without reading it.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t change_time = 0;
    std::uint64_t write_time = 0;
    bool operator==(const FileStamp&) const = default;
};

// How a file may have changed between two stamps. The installer sets modification times back to its build
// dates, so a rewrite of the same size can keep them; the change time moves then, but it also moves when
// only the file's attributes are touched (Wine touches them on a refused open): then only its bytes tell.
enum class StampMove { None, OnlyChangeTime, Content };
StampMove stamp_move(const FileStamp& before, const FileStamp& after);

enum class Effect { Shown, NoExe, EmptyExe, NotWritten };

// After an exit code of 0: the application's exe must be there, not empty, and written by this run (it
// was not there before, or it differs from what was); a repair of the same version that left the file
// in place counts too. same_bytes: whether its bytes are still those copied before the run, asked only
// when its stamp alone cannot tell (nothing when they could not be read).
Effect installer_effect(const std::optional<FileStamp>& before, const std::optional<FileStamp>& after,
                        std::optional<bool> same_bytes, bool same_version);
// The log's words for an effect that is not shown.
std::string effect_cause(Effect effect);

// Why a run stopped: in the log's words (for its FAILED line) and in the page's.
struct RunFailure {
    std::string cause;
    std::string page_text;
};

// What was done after a failure.
enum class Aftermath { NothingChanged, Restored, AddedRemoved, RestoreIncomplete };

// "<prefix>FAILED: <cause>; <what was done>". For RestoreIncomplete, what stopped the restore and where
// the copy is kept.
std::string failed_line(std::string_view prefix, std::string_view cause, Aftermath aftermath,
                        std::string_view restore_error = {}, std::string_view copy_folder = {});

// The page's texts of the failures these checks add.
inline constexpr const char* APP_RUNNING_TEXT = "QUARN GAME is running. Close it and press Try again.";
inline constexpr const char* NO_EFFECT_TEXT =
    "The installer could not write QUARN GAME.exe: it may be in use, or the folder may be read-only.";
inline constexpr const char* COPY_FAILED_TEXT = "Could not back up the installed QUARN GAME, so nothing was changed.";
inline constexpr const char* LINK_MADE_TEXT =
    "Another program changed the QUARN GAME folder during the install, so the install was undone.";
