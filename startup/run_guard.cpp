#include "startup/run_guard.h"

#include <algorithm>

#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/text/text.h"
#include "wizard/window.h"

namespace {

std::string seconds_form(std::chrono::milliseconds d) {
    return tenths_of_second(static_cast<std::uint64_t>(std::max<std::int64_t>(0, d.count())));
}

}  // namespace

RunLockTake hold_run_lock(const StartMode& mode) {
    const auto wait = setup_bound("LOCK_WAIT_MS", RUN_LOCK_WAIT);
    const auto* update = std::get_if<start_mode::SilentUpdate>(&mode);
    const auto* install = std::get_if<start_mode::Install>(&mode);
    const bool uninstall = std::holds_alternative<start_mode::Uninstall>(mode);
    bool brought_forward = false;
    // The modes without a window never look for windows: that would load the window DLLs they do without.
    const RunLockTake take = update || install || uninstall ? take_run_lock(wait) : take_run_lock(wait, [&] {
        brought_forward = bring_wizard_forward();
        return !brought_forward;
    });
    if (take.held || brought_forward) return take;
    const std::string run = update    ? "silent update -> " + update->folder
                            : install   ? "unattended install" + (install->folder ? " -> " + *install->folder : "")
                            : uninstall ? std::string("unattended uninstall")
                                        : std::string("wizard");
    log_skipped_run(run + ": not run: " +
                    (take.refused ? "the setup lock cannot be used: " + *take.refused
                                  : "another setup run still held the lock after " + seconds_form(wait) + "s"));
    return take;
}

void log_run_lock(const RunLockTake& take) {
    if (take.taken_back) log_line("setup lock: " + *take.taken_back + " and was taken back");
    if (take.abandoned) log_line("setup lock: the run before ended without letting go of it (it was ended or crashed)");
    if (take.waited) log_line("setup lock: waited " + seconds_form(*take.waited) + "s for another setup run to end");
}

std::string lock_refused_page_text(const RunLockTake& take) {
    const std::string folder = take.folder.empty() ? std::string(RUN_LOCK_FOLDER_NAME) : take.folder;
    return "نصب شروع نشد: پوشه\u200Cی \u2066" + folder +
           "\u2069 را برنامه\u200Cی دیگری ساخته است و نصب نمی\u200Cتواند از آن استفاده کند. این پوشه را پاک کنید و "
           "دوباره فایل نصب را اجرا کنید.\n"
           "The setup did not start: the folder " +
           folder +
           " was made by another program, and the setup cannot use it. Delete that folder, then run the installer "
           "again.";
}
