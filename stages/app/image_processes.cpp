#include "stages/app/image_processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/base/steady_clock.h"
#include "runtime/text/win_text.h"

namespace {

// How long ended processes get to be gone: ending one takes moments.
constexpr std::chrono::seconds END_WAIT{30};

// Handles of every process of that image name, opened with `access`; `unopened` tells whether one could
// not be opened.
std::vector<OwnedHandle> open_image_processes(std::string_view image, DWORD access, bool& unopened) {
    std::vector<OwnedHandle> out;
    unopened = false;
    any_image_process(image, [&](std::uint32_t id) {
        OwnedHandle p(OpenProcess(access, FALSE, id));
        if (p)
            out.push_back(std::move(p));
        else if (GetLastError() != ERROR_INVALID_PARAMETER)  // one gone meanwhile has nothing to wait for
            unopened = true;
        return false;
    });
    return out;
}

}  // namespace

bool any_image_process(std::string_view image, const std::function<bool(std::uint32_t id)>& each) {
    const OwnedHandle snap = own_file(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    if (!snap || !Process32FirstW(snap.get(), &pe)) return false;
    const std::wstring name = widen(image);
    const DWORD self = GetCurrentProcessId();
    do {
        if (pe.th32ProcessID != self && CompareStringOrdinal(pe.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL &&
            each(pe.th32ProcessID))
            return true;
    } while (Process32NextW(snap.get(), &pe));
    return false;
}

bool wait_while_image_runs(std::string_view image, std::uint32_t millis) {
    bool unopened = false;
    const std::vector<OwnedHandle> running = open_image_processes(image, SYNCHRONIZE, unopened);
    if (running.empty() && !unopened) return false;
    // One that cannot be waited for leaves only the plain pause.
    if (unopened) {
        Sleep(millis);
        return true;
    }
    std::vector<HANDLE> handles;
    for (const OwnedHandle& p : running) handles.push_back(p.get());
    const auto n = static_cast<DWORD>(std::min<std::size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS));
    WaitForMultipleObjects(n, handles.data(), TRUE, millis);
    return true;
}

void end_image_processes(std::string_view image) {
    bool unopened = false;
    std::vector<OwnedHandle> ended = open_image_processes(image, PROCESS_TERMINATE | SYNCHRONIZE, unopened);
    std::erase_if(ended, [](const OwnedHandle& p) { return !TerminateProcess(p.get(), 1); });
    const auto until = SteadyClock::now() + END_WAIT;
    for (const OwnedHandle& p : ended) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
        WaitForSingleObject(p.get(), left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
    }
}
