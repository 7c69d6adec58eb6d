#include <windows.h>

#include <cstdlib>
#include <variant>

#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/run_lock.h"
#include "runtime/text/win_text.h"
#include "stages/app/install_record.h"
#include "stages/app/silent_update.h"
#include "stages/app/start_recovery.h"
#include "startup/args.h"
#include "startup/desktop_check.h"
#include "startup/dll_search.h"
#include "startup/install_mode.h"
#include "startup/run_guard.h"
#include "startup/uninstall_mode.h"
#include "startup/wizard_mode.h"

namespace {

// The system's own argument vector (UTF-16, the program's path first) as UTF-8.
std::vector<std::string> process_arguments() {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return utf8_arguments(__argc, reinterpret_cast<const char16_t* const*>(__wargv));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything can load a DLL: the setup runs elevated from a folder others may write to. Its
    // window, COM and shell DLLs are delay-loaded, so they too are searched for only after this.
    restrict_dll_search();
    // Before anything can read them: the user's WEBVIEW2_* variables would steer the elevated browser.
    drop_user_webview2_variables();

    // A folder the command line names is read as full now, before the current folder changes.
    const StartMode mode = with_full_folders(choose_start_mode(process_arguments()), full_path_name);
    // The folder it was started from (usually the user's Downloads) is the user's: once the arguments
    // are full paths, nothing is taken from it.
    SetCurrentDirectoryW(widen(system_folder()).c_str());
    // The usage changes nothing, so it needs neither the lock nor the log.
    if (std::holds_alternative<start_mode::Help>(mode) || std::holds_alternative<start_mode::InvalidCommandLine>(mode))
        return show_usage(mode);
    // A wizard nobody can see would wait for ever (a deployment tool that forgot its switch).
    if (std::holds_alternative<start_mode::Wizard>(mode))
        if (const auto why = unseen_desktop()) return wizard_not_shown(*why);
    if (const auto* log_file = log_file_of(mode); log_file && *log_file) use_log_file(**log_file);
    const auto* install = std::get_if<start_mode::Install>(&mode);
    const auto* uninstall = std::get_if<start_mode::Uninstall>(&mode);
    // One run at a time: only the run that holds the lock opens the log or puts anything back. Refused, the
    // wizard shows why and runs nothing.
    const RunLockTake lock = hold_run_lock(mode);
    if (!lock.held) {
        if (install || uninstall) return install_not_run(lock.refused);
        if (lock.refused && std::holds_alternative<start_mode::Wizard>(mode))
            return run_wizard(lock_refused_page_text(lock));
        return 0;
    }
    open_setup_log();
    log_run_lock(lock);
    // A run that crashed or lost its power mid-update left a copy of the installation: it goes back first.
    recover_previous_installation();

    if (install || uninstall) {
        const int code = install ? run_install(*install) : run_uninstall(*uninstall);
        end_work_folder();
        release_run_lock();
        return code;
    }

    if (const auto* update = std::get_if<start_mode::SilentUpdate>(&mode)) {
        std::string folder = update->folder;
        if (!update->folder_given)
            if (const auto registered = find_machine_installation()) folder = registered->folder;
        log_line("silent update -> " + folder);
        run_silent_update(folder);
        end_work_folder();
        release_run_lock();
        return 0;  // whatever the update achieved
    }
    const int code = run_wizard();
    end_work_folder();  // the wizard's own exit removes it when the loop ran
    release_run_lock();
    return code;
}
