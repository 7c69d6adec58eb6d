#include <windows.h>

#include "runtime/base/lock.h"
#include "runtime/base/steady_clock.h"

static_assert(sizeof(SRWLOCK) == sizeof(void*));

void Lock::lock() noexcept { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }
void Lock::unlock() noexcept { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }

SteadyClock::time_point SteadyClock::now() noexcept {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);  // fixed at boot, read in no time
    QueryPerformanceCounter(&c);
    const long long frequency = f.QuadPart;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const long long ns = c.QuadPart / frequency * 1'000'000'000LL + c.QuadPart % frequency * 1'000'000'000LL / frequency;
    return time_point(duration(ns));
}
