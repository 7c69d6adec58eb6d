#pragma once
// The machine-wide lock that lets one setup run at a time, in either mode and in any session: a named
// mutex in the Global namespace that only administrators and SYSTEM may open. It is held for the rest
// of the process; the system lets go of it when its holder ends however it ends, so a run that was
// killed never blocks the next one.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

inline constexpr wchar_t RUN_LOCK_NAME[] = L"Global\\QuarnGameSetup.run";
// Owner Administrators; SYSTEM and Administrators alone may open it, nothing inherited.
inline constexpr wchar_t RUN_LOCK_SDDL[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

// How taking the lock went.
struct RunLockTake {
    bool held = false;
    std::optional<std::chrono::milliseconds> waited;  // set when it was not free at once
    bool abandoned = false;  // the run before ended without letting go of it (it was ended or crashed)
    // The name was held by an object no setup made at some try: what it was (the last one seen).
    std::optional<std::string> squatter;
};

// Takes the lock, waiting up to `wait` for the run that holds it. After the first try and after every
// quarter second without it, keep_waiting (when given) may end the wait early.
//
// An object of that name that no setup made (owned by someone else, another kind of object, or one the
// setup may not open: an ordinary user can take the name first) is never waited on: the name is tried
// again every quarter second until it is free, and meanwhile it counts as held by another run. An
// ordinary user cannot make Administrators the owner, so an object owned by them or SYSTEM is a setup's.
RunLockTake take_run_lock(std::chrono::milliseconds wait, const std::function<bool()>& keep_waiting = {});
// Lets go of it, for a run that ends normally; on the thread that took it (a mutex belongs to a thread).
void release_run_lock();
