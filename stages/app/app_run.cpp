#include "stages/app/app_run.h"

#include <windows.h>

#include "runtime/base/constants.h"
#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/files/file_tree.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/redirection_guard.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/folder_rule.h"
#include "stages/app/image_processes.h"
#include "stages/app/install_record.h"
#include "stages/app/legacy_cleanup.h"
#include "stages/app/room_rule.h"

namespace {

struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::wstring& path) {
    const OwnedHandle h =
        own_file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The build as the system itself reports it: RtlGetVersion answers past any compatibility shim. 0 when it
// cannot be read.
std::uint32_t windows_build() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get =
        ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    return get && get(&v) == 0 ? v.dwBuildNumber : 0;
}

VolumeRoom volume_room(const std::string& path) {
    const std::string folder = nearest_existing_folder(path);
    VolumeRoom v;
    v.id = to_lower_full(volume_root_of(folder));
    if (v.id.empty()) v.id = folder;
    v.drive = path.size() >= 2 && path[1] == ':' ? std::string{static_cast<char>(std::toupper(path[0])), ':'} : path;
    ULARGE_INTEGER free{};
    v.free = GetDiskFreeSpaceExW(widen(folder).c_str(), &free, nullptr, nullptr) ? free.QuadPart : 0;
    return v;
}

}  // namespace

Expected<std::string, RunFailure> usable_install_folder(std::string_view text) {
    const std::string folder = tidy_install_folder(text);
    const FolderFacts facts{[](char letter) {
                                const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
                                const UINT type = GetDriveTypeW(root);
                                return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
                            },
                            [](const std::string& p) { return is_file(p); }};
    const FolderProblem problem = folder_problem(folder, facts);
    if (problem == FolderProblem::None) return folder;
    return Expected<std::string, RunFailure>::failure(
        {folder_problem_cause(problem, folder), folder_problem_text(problem, folder)});
}

bool app_running_in(const std::string& folder) {
    const auto target = file_id(widen(join_path(folder, APP_EXE_NAME)));
    if (!target) return false;
    return any_image_process(APP_EXE_NAME, [&](std::uint32_t id) {
        const OwnedHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        wchar_t image[32768];
        DWORD n = sizeof image / sizeof image[0];
        return p && QueryFullProcessImageNameW(p.get(), 0, image, &n) && file_id(std::wstring(image, n)) == target;
    });
}

RunFailure app_running_failure(const std::string& folder) {
    return {"QUARN GAME is running from " + join_path(folder, APP_EXE_NAME), APP_RUNNING_TEXT};
}

Expected<GuardedRun, RunFailure> guard_run(const std::string& folder, std::string_view prefix) {
    using Result = Expected<GuardedRun, RunFailure>;
    const auto copy_failed = [](const std::string& why) {
        return Result::failure({"the installation could not be copied aside: " + why, COPY_FAILED_TEXT});
    };
    // The setup's key keeps one run's copy: one an earlier run could not put back yet keeps its place.
    if (const auto pending = pending_previous_copy())
        return copy_failed("the copy an earlier run left in " + *pending + " has not been put back yet");
    auto planned = plan_previous_copy(folder);
    if (!planned) {
        if (planned.error().link) return Result::failure({planned.error().cause, COPY_FAILED_TEXT});
        return copy_failed(planned.error().cause);
    }
    GuardedRun run{std::move(*planned)};

    bool update = false;
    for (const TreeItem& item : run.copy.record.items)
        for (const char* name : APP_EXE_NAMES) update = update || to_lower_full(item.path) == to_lower_full(name);
    // Without a working folder yet, the room of the volume the machine's temporary folders are on (where
    // one would be made), never of the user's temporary folder.
    const auto work = work_folder();
    const std::uint64_t installer = payload_bytes(PayloadId::AppInstaller).size();
    const std::uint64_t bytes = copied_bytes(run.copy.record);
    const auto short_of = room_shortfall({volume_room(folder), volume_room(work ? *work : windows_folder()),
                                          volume_room(copy_volume_folder(run.copy)), update, bytes, installer});
    if (short_of) return Result::failure({shortfall_cause(*short_of), shortfall_text(*short_of)});
    if (auto taken = take_previous_copy(run.copy); !taken) return copy_failed(taken.error());
    if (run.copy.record.folder_existed)
        log_line(std::string(prefix) + "the installation in " + folder + " (" + std::to_string(bytes) +
                 " bytes) and its uninstall entry were copied to " + run.copy.folder.path);
    return run;
}

Expected<ChildProcess> start_app_installer(const std::string& program, const std::string& folder,
                                           std::string_view prefix) {
    const std::string command_line = app_installer_command_line(program, folder);
    const RedirectionGuard guard = redirection_guard_for(windows_build());
    log_line(std::string(prefix) + guard.line);
    // No creation flags: the installer is a windowed program and gets no special treatment.
    return guard.on ? spawn_raw_mitigated(program, command_line, 0, guard.policy) : spawn_raw(program, command_line, 0);
}

void note_started(GuardedRun& run, std::string_view prefix, HANDLE installer) {
    if (auto noted = note_installer_started(run.copy, installer); !noted)
        log_line(std::string(prefix) + "the installer's start could not be recorded: " + noted.error());
}

void note_ended(GuardedRun& run, std::string_view prefix, const RunResult& outcome) {
    if (auto noted = note_installer_ended(run.copy, outcome.exit_code, outcome.error); !noted)
        log_line(std::string(prefix) + "the installer's end could not be recorded: " + noted.error());
}

std::optional<RunFailure> link_made_during_run(const GuardedRun& run) {
    const auto found = link_inside(run.copy);
    if (!found) return std::nullopt;
    // One that cannot be looked through may hide a link as well.
    return RunFailure{found->link ? found->cause + ", made while the installer ran"
                                  : "the installation could not be looked through for links after the installer's "
                                    "run: " +
                                        found->cause,
                      LINK_MADE_TEXT};
}

std::optional<RunFailure> missing_effect(const GuardedRun& run) {
    const Effect e = run_effect(run.copy);
    if (e == Effect::Shown) return std::nullopt;
    return RunFailure{effect_cause(e), NO_EFFECT_TEXT};
}

void undo_run(GuardedRun& run, std::string_view prefix, std::string_view cause) {
    const std::string copy = run.copy.folder.path;
    // An installation was there (an update), or only what the user kept in the folder (a first install).
    bool update = false;
    for (const TreeItem& item : run.copy.record.items)
        for (const char* name : APP_EXE_NAMES) update = update || to_lower_full(item.path) == to_lower_full(name);
    if (auto put = restore_previous(run.copy); !put)
        log_line(failed_line(prefix, cause, Aftermath::RestoreIncomplete, put.error(), copy));
    else
        log_line(failed_line(prefix, cause, update ? Aftermath::Restored : Aftermath::AddedRemoved));
}

void drop_run(GuardedRun& run, std::string_view prefix, std::string_view cause) {
    discard_previous(run.copy);
    log_line(failed_line(prefix, cause, Aftermath::NothingChanged));
}

void keep_run(GuardedRun& run, std::string_view prefix) {
    // Durable before anything the registration changes: from here on the copy is never put back.
    if (auto kept = keep_previous(run.copy); !kept)
        log_line(std::string(prefix) + "the run's success could not be recorded: " + kept.error());
    register_uninstaller(run.copy.install);
    clean_legacy_install(run.copy.run.folder);
    finish_previous(run.copy);
}
