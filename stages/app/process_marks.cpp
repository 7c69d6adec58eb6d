#include "stages/app/process_marks.h"

#include "runtime/base/handle.h"

namespace {

// How long the next start waits for a process of an earlier run that is still ending.
constexpr DWORD RUN_END_WAIT_MS = 60000;

// The process the mark names, while it still runs.
OwnedHandle still_running(const ProcessMark& mark) {
    if (mark.id == 0) return {};
    OwnedHandle p(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, mark.id));
    if (!p || mark_of(p.get()) != mark || WaitForSingleObject(p.get(), 0) != WAIT_TIMEOUT) return {};
    return p;
}

}  // namespace

ProcessMark mark_of(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return {GetProcessId(process), (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime};
}

bool run_has_ended(const RunRecord& run) {
    for (const ProcessMark& mark : {run.setup, run.installer})
        if (const OwnedHandle p = still_running(mark);
            p && WaitForSingleObject(p.get(), RUN_END_WAIT_MS) != WAIT_OBJECT_0)
            return false;
    return true;
}
