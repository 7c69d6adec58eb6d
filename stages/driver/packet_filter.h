#pragma once
// The packet filter stage with the native-x64 answer given, so that the install paths can be run
// where Wine would otherwise end the stage at once. run_packet_filter_install asks running_under_wine.
#include "wizard/event_proxy.h"

void run_packet_filter_stage(const EventProxy& proxy, bool under_wine);
