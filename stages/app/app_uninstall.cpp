#include "stages/app/app_uninstall.h"

#include <windows.h>

#include <vector>

#include "runtime/environment/env.h"
#include "runtime/files/held_folder.h"
#include "runtime/files/tree_removal.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/process.h"
#include "runtime/registry/registry.h"
#include "runtime/text/path_rules.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/app_run.h"
#include "stages/app/install_record.h"
#include "stages/app/silent_update.h"
#include "stages/app/start_recovery.h"
#include "stages/app/uninstall_entries.h"

namespace {

constexpr std::string_view PREFIX = "app uninstall: ";
constexpr const char* KEPT_UNINSTALLER = "uninstall.exe";
constexpr const char* WORKING_COPY = "QuarnGame-uninstall.exe";
// What an installer of the application leaves beside it besides the kept one; none is the user's.
constexpr const char* UNINSTALLER_FILES[] = {"uninstall.exe", "QuarnGame-Uninstall.exe", "_uninstall.exe"};
// A file another program still holds a moment after the uninstaller ends (a scanner reading it).
constexpr int REMOVAL_TRIES = 20;
constexpr DWORD REMOVAL_PAUSE_MS = 100;

AppRemoval failed(std::string folder, std::string why) {
    log_line(std::string(PREFIX) + "FAILED: " + why);
    return {AppRemoval::End::Failed, std::move(folder), std::move(why)};
}

// The kept uninstaller's bytes, read through the held installation folder (never through a link there).
Expected<std::vector<unsigned char>> read_uninstaller(const HeldFolder& folder) {
    using Read = Expected<std::vector<unsigned char>>;
    const auto entry = find_listed(folder.handle.get(), KEPT_UNINSTALLER);
    if (!entry) return Read::failure("the kept uninstaller " + join_path(folder.path, KEPT_UNINSTALLER) + " is missing");
    auto file = open_file_in(folder, *entry, GENERIC_READ, FILE_SHARE_READ);
    if (!file) return Read::failure(file.error());
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file->get(), buf, sizeof buf, &n, nullptr))
            return Read::failure(join_path(folder.path, KEPT_UNINSTALLER) + ": " + std::to_string(GetLastError()));
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), buf, buf + n);
    }
}

bool entry_present() { return static_cast<bool>(open_key(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY, KEY_READ)); }

// What the uninstaller should have taken away and did not.
std::string effect_missing(const HeldFolder& folder) {
    for (const char* exe : APP_EXE_NAMES)
        if (has_entry(folder.handle.get(), exe)) return join_path(folder.path, exe) + " is still there";
    if (entry_present()) return std::string("the uninstall entry HKLM\\") + CURRENT_UNINSTALL_KEY + " is still there";
    return {};
}

// The uninstaller files, then the folder itself when nothing else is left in it: files the application
// made there (a player's saves, settings) are not the setup's to delete.
std::string remove_leftovers(HeldFolder& folder) {
    for (int tries = 1;; ++tries) {
        bool all = true;
        for (const char* name : UNINSTALLER_FILES)
            if (has_entry(folder.handle.get(), name) && !delete_file_in(folder.handle.get(), name)) all = false;
        if (all || tries == REMOVAL_TRIES) break;
        Sleep(REMOVAL_PAUSE_MS);
    }
    const auto left = list_folder(folder.handle.get());
    if (left && left->empty()) {
        const bool removed = remove_if_empty(folder);
        folder.handle.reset();  // the folder goes with its last handle
        return removed ? std::string() : "the empty folder could not be removed";
    }
    const std::size_t count = left ? left->size() : 0;
    return "the folder is kept: it holds " + std::to_string(count) + " entr" + (count == 1 ? "y" : "ies") +
           " the uninstaller did not remove";
}

}  // namespace

AppRemoval uninstall_application() {
    const auto installed = find_machine_installation();
    if (!installed) {
        log_line(std::string(PREFIX) + "no installation is registered; nothing to remove");
        return {AppRemoval::End::NothingInstalled, {}, {}};
    }
    const std::string folder = installed->folder;
    log_line(std::string(PREFIX) + "starting -> " + folder + " (version " + installed->version + ")");
    // A journal the start left in place (a record this setup cannot act on, a copy not put back yet) may
    // name this installation: removed now, it would come back with the copy, or be lost with the record.
    if (const auto in_the_way = journal_in_the_way()) return failed(folder, *in_the_way + "; nothing was removed");
    wait_for_app_to_close();
    if (app_running_in(folder)) {
        const RunFailure running = app_running_failure(folder);
        log_line(std::string(PREFIX) + "FAILED: " + running.cause + " after the wait; nothing was removed");
        return {AppRemoval::End::Running, folder, running.cause};
    }

    // Held as an installer's folder is (the uninstaller makes it its current folder, which shares
    // everything but deletion) until the uninstaller has ended; then for the removal of what is left.
    auto held = hold_folder(folder, FolderUse::Look);
    if (held && !read_identity(*held)) held = Expected<HeldFolder>::failure(folder + ": its identity cannot be read");
    if (!held) return failed(folder, held.error() + "; nothing was removed");
    auto bytes = read_uninstaller(*held);
    if (!bytes) return failed(folder, bytes.error() + "; nothing was removed");
    const auto work = work_folder();
    if (!work) return failed(folder, "no working folder: " + work.error() + "; nothing was removed");
    // Held while it runs: nobody can change or replace it between the copy and its start.
    auto copy = write_and_hold(*bytes, join_path(*work, WORKING_COPY));
    if (!copy) return failed(folder, "the uninstaller could not be copied: " + copy.error() + "; nothing was removed");
    log_line(std::string(PREFIX) + "the kept uninstaller copied to " + copy->path);

    auto child = spawn_raw(copy->path, app_uninstaller_command_line(copy->path, folder), 0);
    if (!child) {
        delete_working_file(*copy);
        return failed(folder, "the uninstaller could not be started: " + child.error() + "; nothing was removed");
    }
    const RunResult ended = wait_within(*child, setup_bound(APP_INSTALLER_LIMIT_NAME, APP_INSTALLER_LIMIT));
    delete_working_file(*copy);
    if (ended.end == RunEnd::TimedOut) return failed(folder, "the uninstaller " + ended.error);
    if (!ended.exit_code) return failed(folder, "waiting for the uninstaller failed: " + ended.error);
    log_line(std::string(PREFIX) + "uninstaller exit code " + std::to_string(*ended.exit_code));
    if (*ended.exit_code != 0) return failed(folder, "the uninstaller exited with code " + std::to_string(*ended.exit_code));
    if (const std::string missing = effect_missing(*held); !missing.empty())
        return failed(folder, "the uninstaller exited with code 0 but " + missing);

    const FileIdentity id = held->id;
    held->handle.reset();
    auto removal = hold_known_folder(folder, id, FolderUse::Change);
    if (!removal) return failed(folder, "what the uninstaller left cannot be removed: " + removal.error());
    std::string detail = remove_leftovers(*removal);
    log_line(std::string(PREFIX) + "removed from " + folder + (detail.empty() ? "" : "; " + detail));
    return {AppRemoval::End::Removed, folder, std::move(detail)};
}
