#pragma once
// The lock that guards data shared between threads, for std::lock_guard and std::unique_lock. In the
// exe it is Windows' slim reader/writer lock: std::mutex there is built on the POSIX thread layer,
// which brings about 28 KB into the exe. Free when zero, so a static one needs no construction at run time.
#if defined(_WIN32)
class Lock {
public:
    constexpr Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() noexcept;
    void unlock() noexcept;

private:
    void* srw_ = nullptr;  // an SRWLOCK, which is one pointer
};
#else
#include <mutex>
using Lock = std::mutex;
#endif
