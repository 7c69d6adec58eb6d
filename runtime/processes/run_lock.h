#pragma once
// The machine-wide lock that lets one setup run at a time, in either mode and in any session: a file held
// open without sharing, in a folder of the setup's own under Program Files (the system's known folder, never
// the environment's) that only SYSTEM and administrators can make or change. An ordinary user can neither
// make that folder nor open the file, so no one but a setup can hold the lock. The folder is checked before
// use: it must be a real folder (not a link) with the owner and access list the setup gives it. One that
// someone else made is taken back (its owner and access list set through the handle held on it); one that
// cannot be taken back, or a lock file that is not a plain file of its own, refuses the lock, and then no run
// goes on. The lock is held for the rest of the process; the system lets go of it when its holder ends
// however it ends, so a run that was killed never blocks the next one.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

inline constexpr char RUN_LOCK_FOLDER_NAME[] = "QUARN GAME Setup";
inline constexpr wchar_t RUN_LOCK_FILE_NAME[] = L"run.lock";
// Owner Administrators; SYSTEM and Administrators alone may do anything, in it and below; nothing inherited.
inline constexpr wchar_t RUN_LOCK_FOLDER_SDDL[] = L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// How taking the lock went.
struct RunLockTake {
    std::string folder;  // the lock's folder, once known
    bool held = false;
    std::optional<std::chrono::milliseconds> waited;  // set when it was not free at once
    bool abandoned = false;  // the run before ended without letting go of it (it was ended or crashed)
    // Set when the folder was someone else's and was taken back: what was found.
    std::optional<std::string> taken_back;
    // Set when the lock cannot be had at all, and why: its place is someone else's and stays so. No run goes
    // on then, and none is waited for.
    std::optional<std::string> refused;
};

// Takes the lock, waiting up to `wait` for the run that holds it. After the first try and after every
// quarter second without it, keep_waiting (when given) may end the wait early.
RunLockTake take_run_lock(std::chrono::milliseconds wait, const std::function<bool()>& keep_waiting = {});
// Lets go of it, for a run that ends normally.
void release_run_lock();
