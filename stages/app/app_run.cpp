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
#include "stages/app/copy_aside.h"
#include "stages/app/copy_places.h"
#include "stages/app/folder_rule.h"
#include "stages/app/image_processes.h"
#include "stages/app/room_rule.h"
#include "stages/app/start_recovery.h"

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

GuardedEnd run_guarded_install(const std::string& folder, std::string_view prefix, const InstallerStep& installer) {
    GuardedEnd end;
    const auto refuse = [&](RunFailure why) {
        log_line(failed_line(prefix, why.cause, Aftermath::NothingChanged));
        end.failure = std::move(why);
        return end;
    };
    // The setup's key keeps one run's journal: one an earlier run left that is not done with keeps its place.
    if (const auto in_the_way = journal_in_the_way()) return refuse({*in_the_way, COPY_FAILED_TEXT});
    auto surveyed = survey_installation(folder);
    if (!surveyed) {
        if (surveyed.error().link) return refuse({surveyed.error().cause, COPY_FAILED_TEXT});
        return refuse({"the installation could not be copied aside: " + surveyed.error().cause, COPY_FAILED_TEXT});
    }
    RunState& state = *surveyed;
    // Without a working folder yet, the room of the volume the machine's temporary folders are on (where
    // one would be made), never of the user's temporary folder.
    const auto work = work_folder();
    const std::uint64_t installer_bytes = payload_bytes(PayloadId::AppInstaller).size();
    const auto short_of = room_shortfall({volume_room(folder), volume_room(work ? *work : windows_folder()),
                                          volume_room(copy_volume_folder(state)), copy_holds_installation(state),
                                          copied_bytes(state.record), installer_bytes});
    if (short_of) return refuse({shortfall_cause(*short_of), shortfall_text(*short_of)});

    end = run_guarded(state, prefix, installer);
    if (end.success) return end;
    const std::string& cause = end.failure.cause;
    log_line(end.aftermath == Aftermath::RestoreIncomplete
                 ? failed_line(prefix, cause, end.aftermath, end.undo_error, state.run.copy)
                 : failed_line(prefix, cause, end.aftermath));
    return end;
}

Expected<ChildProcess> start_app_installer(const std::string& program, const std::string& folder,
                                           std::string_view prefix) {
    const std::string command_line = app_installer_command_line(program, folder);
    const RedirectionGuard guard = redirection_guard_for(windows_build());
    log_line(std::string(prefix) + guard.line);
    // No creation flags: the installer is a windowed program and gets no special treatment.
    return guard.on ? spawn_raw_mitigated(program, command_line, 0, guard.policy) : spawn_raw(program, command_line, 0);
}

RunResult wait_for_app_installer(RunState& state, ChildProcess& child, std::string_view prefix,
                                 const std::function<void(float)>& on_poll) {
    bool told = false;
    child.on_exit = [&](std::int32_t code) {
        journal_installer_ended(state, RunResult::exited(code), prefix);
        told = true;
    };
    // Past its limit the installer is ended with everything it started, and the run has failed.
    const auto limit = setup_bound(APP_INSTALLER_LIMIT_NAME, APP_INSTALLER_LIMIT);
    const RunResult ended = on_poll ? wait_within(child, limit, APP_POLL_INTERVAL, on_poll) : wait_within(child, limit);
    if (!told) journal_installer_ended(state, ended, prefix);
    return ended;
}
