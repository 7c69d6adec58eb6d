#pragma once
// One setup at a time, whatever the mode. The machine-wide lock is taken before the setup log is opened,
// so that a run that does not go on leaves the log of the run that does as it is.
#include <chrono>

#include "runtime/processes/run_lock.h"
#include "startup/args.h"

// How long a run waits for the one that holds the lock; the test build may shorten it.
inline constexpr std::chrono::minutes RUN_LOCK_WAIT{10};

// Takes the lock for the rest of the process; only a run that holds it goes on. A silent update or an
// unattended install waits for the run that holds it; so does a wizard, unless the holder is a wizard on
// this desktop: then that one's window is brought forward and this run does not go on. A run that waits the
// whole bound does not go on either, nor does one whose lock is refused (its place is someone else's and
// could not be taken back, which is not waited on); each leaves one line saying so in the skipped-runs log.
RunLockTake hold_run_lock(const StartMode& mode);
// What the setup log should know of how the lock was taken, once the log is open.
void log_run_lock(const RunLockTake& take);
// The wizard's explanation of a refused lock, Persian first, for its failure view.
std::string lock_refused_page_text(const RunLockTake& take);
