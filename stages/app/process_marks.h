#pragma once
// The processes of a run as the journal names them, and whether they still run.
#include <windows.h>

#include "stages/app/run_record.h"

ProcessMark mark_of(HANDLE process);
// Waits a while for every process the journal names (the setup that wrote it, its installer) to end. False
// when one still runs: its run is alive, and what it left is not touched.
bool run_has_ended(const RunRecord& run);
