// The guard of a function's static (the first caller initialises it, every other one waits until that is
// done), on Windows' own slim lock and condition variable. The library's guard is built on the POSIX
// thread layer and can throw, so it brings that layer and the whole of exception handling into the exe
// (about 40 KB); like the throw helpers in no_throw.cpp, these are found before its member. The
// compiler's inline check of the first byte passes once it is set, so this is reached only until then.
//
// Byte 0 of a guard: done (read by that inline check); byte 1: being initialised by some thread. One
// lock for every guard: an initialiser may reach another static (nested, the lock is not held while it
// runs), and a second thread that wants the same one sleeps until it is done or given up.
#include <windows.h>

#include <cstdint>

namespace {

SRWLOCK guard_lock = SRWLOCK_INIT;
CONDITION_VARIABLE guard_done = CONDITION_VARIABLE_INIT;

std::uint8_t* bytes(std::int64_t* guard) { return reinterpret_cast<std::uint8_t*>(guard); }

bool is_done(std::int64_t* guard) { return __atomic_load_n(bytes(guard), __ATOMIC_ACQUIRE) != 0; }

}  // namespace

extern "C" {

// 1: the caller initialises the static and then calls release (or abort); 0: it is initialised.
int __cxa_guard_acquire(std::int64_t* guard) {
    if (is_done(guard)) return 0;
    AcquireSRWLockExclusive(&guard_lock);
    while (!is_done(guard) && bytes(guard)[1] != 0) SleepConditionVariableSRW(&guard_done, &guard_lock, INFINITE, 0);
    const bool mine = !is_done(guard);
    if (mine) bytes(guard)[1] = 1;
    ReleaseSRWLockExclusive(&guard_lock);
    return mine ? 1 : 0;
}

void __cxa_guard_release(std::int64_t* guard) {
    AcquireSRWLockExclusive(&guard_lock);
    bytes(guard)[1] = 0;
    __atomic_store_n(bytes(guard), std::uint8_t{1}, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&guard_lock);
    WakeAllConditionVariable(&guard_done);
}

// Only reached where an initialiser throws, which nothing of the product's does; kept for the ABI.
void __cxa_guard_abort(std::int64_t* guard) {
    AcquireSRWLockExclusive(&guard_lock);
    bytes(guard)[1] = 0;
    ReleaseSRWLockExclusive(&guard_lock);
    WakeAllConditionVariable(&guard_done);
}

}  // extern "C"
