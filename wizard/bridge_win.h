#pragma once
// The Windows side of the bridge's operations: the wizard window, its web view, the event loop,
// the system and the setup log.
#include <windows.h>

#include "wizard/bridge.h"
#include "wizard/event_loop.h"
#include "wizard/webview.h"

// start_job is start-up's: the wizard knows the page's actions, not the jobs behind them.
BridgeOps make_bridge_ops(EventLoop& loop, HWND window, WebView* view, JobStarter start_job);
