// Entry points until the stage lands.
#include "wizard/jobs.h"

void run_singbox_probe(EventProxy) {}
void install_app(std::string, EventProxy) {}
void run_log_bundle(EventProxy) {}
