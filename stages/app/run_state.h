#pragma once
// What a run that changes an installation holds while it runs, or what the next start takes up of one that
// ended before it was done: the journal, the installation folder and the copy's folder held as themselves,
// and the record of what the copy holds. Every change goes through held folders (held_folder.h).
#include <vector>

#include "runtime/files/held_folder.h"
#include "stages/app/restore_plan.h"
#include "stages/app/run_record.h"

struct RunState {
    RunRecord run;                   // the journal, as the run writes it
    CopyRecord record;               // what the copy holds: from the survey, or read back from a trusted copy
    HeldFolder install;              // the installation folder (empty until made when it did not exist)
    std::vector<HeldFolder> places;  // where the copy's folder may go, best first, until it is made
    HeldFolder copy;                 // the copy's folder, held without delete sharing while it is in use
    bool copy_trusted = false;       // record holds what the copy holds: this run made it, or it was checked
    bool made_folder = false;        // this run made the installation folder
};
