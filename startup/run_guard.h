#pragma once
// One setup at a time, whatever the mode. The machine-wide lock is taken before the setup log is opened,
// so that a run that does not go on leaves the log of the run that does as it is.
#include <chrono>

#include "runtime/run_lock.h"
#include "startup/args.h"

// How long a run waits for the one that holds the lock; the test build may shorten it.
inline constexpr std::chrono::minutes RUN_LOCK_WAIT{10};

// Takes the lock for the rest of the process. A silent update or an unattended install waits for the run
// that holds it; so does a wizard, unless the holder is a wizard on this desktop: then that one's window is
// brought forward and this run does not go on. A run that waits the whole bound does not go on either, and
// leaves one line saying so in the skipped-runs log. A lock whose place is not trusted is not waited on: the
// run goes on without it (may_go_on).
RunLockTake hold_run_lock(const StartMode& mode);
// What the setup log should know of how the lock was taken, once the log is open.
void log_run_lock(const RunLockTake& take);
