#include "runtime/run_lock.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "runtime/expected.h"
#include "runtime/handle.h"
#include "runtime/os_error.h"
#include "runtime/win_text.h"

namespace {

constexpr std::chrono::milliseconds SLICE{250};

OwnedHandle& held_lock() {
    static OwnedHandle* h = new OwnedHandle;  // never destroyed: it is the process's until it ends
    return *h;
}

std::string sid_text(PSID sid) {
    wchar_t* raw = nullptr;
    if (!ConvertSidToStringSidW(sid, &raw)) return "an unreadable owner";
    LocalMemory text(raw);
    return narrow(raw);
}

// The lock object when it is a setup's: made now, or made by a setup before. Otherwise what holds the
// name instead.
Expected<OwnedHandle> setup_lock_object() {
    void* raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(RUN_LOCK_SDDL, SDDL_REVISION_1, &raw, nullptr))
        return Expected<OwnedHandle>::failure(last_os_error_text());
    LocalMemory sd(raw);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    OwnedHandle mutex(CreateMutexW(&sa, FALSE, RUN_LOCK_NAME));
    const DWORD created = GetLastError();
    // Refused (a descriptor that shuts the setup out) or another kind of object under the name.
    if (!mutex) return Expected<OwnedHandle>::failure("an object the setup cannot use: " + os_error_text(created));
    if (created != ERROR_ALREADY_EXISTS) return mutex;
    PSID owner = nullptr;
    void* described = nullptr;
    const DWORD read = GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &described);
    LocalMemory descriptor(described);
    if (read != ERROR_SUCCESS)
        return Expected<OwnedHandle>::failure("an object whose owner cannot be read: " + os_error_text(read));
    if (!IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && !IsWellKnownSid(owner, WinLocalSystemSid))
        return Expected<OwnedHandle>::failure("a mutex owned by " + sid_text(owner));
    return mutex;
}

DWORD millis(std::chrono::milliseconds d) { return static_cast<DWORD>(std::max<long long>(d.count(), 0)); }

}  // namespace

RunLockTake take_run_lock(std::chrono::milliseconds wait, const std::function<bool()>& keep_waiting) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start); };
    RunLockTake take;
    OwnedHandle mutex;
    for (bool first = true;; first = false) {
        if (!mutex) {
            auto object = setup_lock_object();
            if (object)
                mutex = std::move(*object);
            else
                take.squatter = object.error();
        }
        // The first try does not wait: a wizard started twice finds the first one's window at once.
        const DWORD slice = first ? 0 : millis(std::min(SLICE, wait - elapsed()));
        const DWORD got = mutex ? WaitForSingleObject(mutex.get(), slice) : WAIT_TIMEOUT;
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
            take.held = true;
            take.abandoned = got == WAIT_ABANDONED;
            if (!first) take.waited = elapsed();
            held_lock() = std::move(mutex);
            return take;
        }
        // A squatted name, or a wait that failed: the slice passes all the same.
        if (!mutex || got == WAIT_FAILED) Sleep(slice);
        if (elapsed() >= wait || (keep_waiting && !keep_waiting())) return take;
    }
}

void release_run_lock() {
    OwnedHandle& h = held_lock();
    if (!h) return;
    ReleaseMutex(h.get());
    h.reset();
}
