/*
 * Judges a run from file stamps and words the result for the log. stamp_move sorts the difference
 * between two stamps, installer_effect uses it to decide whether the exe was written, effect_cause
 * gives the words for that verdict, and failed_line joins a cause with what was done afterwards.
 */
#include "stages/app/run_outcome.h"

StampMove stamp_move(const FileStamp& before, const FileStamp& after) {
    if (before.size != after.size || before.write_time != after.write_time) return StampMove::Content;
    return before.change_time == after.change_time ? StampMove::None : StampMove::OnlyChangeTime;
}

Effect installer_effect(const std::optional<FileStamp>& before, const std::optional<FileStamp>& after,
                        std::optional<bool> same_bytes, bool same_version) {
    if (!after) return Effect::NoExe;
    if (after->size == 0) return Effect::EmptyExe;
    // A missing or empty exe has already failed above, even for the same version; one that was not
    // there before needs no comparison.
    if (!before || same_version) return Effect::Shown;
    const StampMove move = stamp_move(*before, *after);
    // An empty same_bytes is not equal to false, so when the bytes could not be read, a moved
    // change time alone gives NotWritten.
    if (move == StampMove::Content || (move == StampMove::OnlyChangeTime && same_bytes == false)) return Effect::Shown;
    return Effect::NotWritten;
}

std::string effect_cause(Effect effect) {
    const std::string exited = "the installer exited with code 0 but ";
    switch (effect) {
        case Effect::Shown: return "";
        case Effect::NoExe: return exited + "QUARN GAME.exe is not in the folder";
        case Effect::EmptyExe: return exited + "QUARN GAME.exe is empty";
        case Effect::NotWritten:
            return exited + "did not write QUARN GAME.exe (it may be in use, or the folder may be read-only)";
    }
    return "";
}

std::string failed_line(std::string_view prefix, std::string_view cause, Aftermath aftermath,
                        std::string_view restore_error, std::string_view copy_folder) {
    // Only RestoreIncomplete uses restore_error and copy_folder; the other outcomes leave them
    // out.
    std::string line = std::string(prefix) + "FAILED: " + std::string(cause) + "; ";
    switch (aftermath) {
        case Aftermath::NothingChanged: return line + "nothing was changed";
        case Aftermath::Restored: return line + "the previous installation was restored";
        case Aftermath::AddedRemoved: return line + "what the installer added was removed";
        case Aftermath::RestoreIncomplete:
            return line + "the previous installation could not be fully restored (" + std::string(restore_error) +
                   "); its copy is kept in " + std::string(copy_folder);
    }
    return line;
}
