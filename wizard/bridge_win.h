#pragma once
// The Windows side of the bridge's operations: the wizard window, its web view, the event loop,
// the system and the setup log.
#include <windows.h>

#include "wizard/bridge.h"
#include "wizard/event_loop.h"
#include "wizard/webview.h"

BridgeOps make_bridge_ops(EventLoop& loop, HWND window, WebView* view);

// Starts the job on a new detached thread; a thread that cannot be started is dropped.
void start_job_thread(JobKind kind, const std::string& dir, EventProxy proxy);
