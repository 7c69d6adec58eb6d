#pragma once
// The packet filter stage: installs the optional driver, never fatal to the setup.
#include "runtime/page_post.h"

// The page job, run on a worker thread of its own; asks running_under_wine for the native-x64 answer.
void run_packet_filter_install(PagePost post);

// The stage with the native-x64 answer given, so that the install paths can be run where Wine would
// otherwise end the stage at once.
void run_packet_filter_stage(const PagePost& post, bool under_wine);
