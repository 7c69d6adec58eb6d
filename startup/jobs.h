#pragma once
// The job table: the one place where the page's long actions meet the stages' jobs.
#include <string>

#include "wizard/bridge.h"

// Starts the action's job on a new detached thread, reporting through its own sink on the proxy; dir
// is used by CheckFolder and Install only. A thread that cannot be started is dropped.
void start_job_thread(JobKind kind, const std::string& dir, EventProxy proxy);

// How many jobs started here have not yet returned. Any thread.
int running_jobs();

// Finish: starts the application from the folder this run's application job installed into, as the
// signed-in user; the folder the page names plays no part. Nothing when no application job succeeded.
// False only when that application was not started (no desktop shell, or it would not).
bool start_installed_app();
