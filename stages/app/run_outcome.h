#pragma once
// How a run of the application installer is judged, and how a failed one is told: the effect a success
// must show, and the one plain FAILED line that says what went wrong and what was done about it. Portable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the file system tells of a file without reading it. The change time moves with every write and
// every time set, which the installer cannot set back as it does the modification time.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t change_time = 0;
    std::uint64_t write_time = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class Effect { Shown, NoExe, EmptyExe, NotWritten };

// After an exit code of 0: the application's exe must be there, not empty, and written by this run (it
// was not there before, or its stamp moved); a repair of the same version that left the file in place
// counts too.
Effect installer_effect(const std::optional<FileStamp>& before, const std::optional<FileStamp>& after,
                        bool same_version_before);
// The log's words for an effect that is not shown.
std::string effect_cause(Effect effect);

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
