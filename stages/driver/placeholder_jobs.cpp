// Entry point until the stage lands.
#include "wizard/jobs.h"

void run_packet_filter_install(EventProxy) {}
