#pragma once
// The long page actions, each run as a job on its own detached worker thread. A job reports back only
// through post_script and the setup log.
#include <string>

#include "wizard/event_proxy.h"

void run_wiresock_check(EventProxy proxy);
void run_wiresock_install(EventProxy proxy);
void run_wiresock_purge(EventProxy proxy);
void run_singbox_probe(EventProxy proxy);
void run_packet_filter_install(EventProxy proxy);
void install_app(std::string folder, EventProxy proxy);
void run_log_bundle(EventProxy proxy);
