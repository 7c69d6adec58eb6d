// Entry points until the stage lands.
#include "wizard/jobs.h"

void run_wiresock_check(EventProxy) {}
void run_wiresock_install(EventProxy) {}
void run_wiresock_purge(EventProxy) {}
