#pragma once
// The packet filter stage: installs the optional driver, never fatal to the setup.
#include <vector>

#include "runtime/page/page_post.h"
#include "runtime/processes/run_result.h"
#include "stages/driver/packet_filter_plan.h"

struct FilterResult {
    FilterOutcome outcome = FilterOutcome::Failed;
    std::vector<RunResult> msi_runs;  // every msiexec run, in order
};
// The stage itself, with the native-x64 answer given (so that the install paths can be run where Wine
// would otherwise end the stage at once); its status lines go to `progress`.
FilterResult install_packet_filter(const PagePost& progress, bool under_wine);

// The page job, run on a worker thread of its own; asks running_under_wine for the native-x64 answer.
void run_packet_filter_install(PagePost post);
// The stage with its outcome posted to the page.
void run_packet_filter_stage(const PagePost& post, bool under_wine);
