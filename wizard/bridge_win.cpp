#include "wizard/bridge_win.h"

#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/text/win_text.h"
#include "wizard/folder_picker.h"
#include "wizard/window.h"

BridgeOps make_bridge_ops(EventLoop& loop, HWND window, WebView* view, JobStarter start_job) {
    BridgeOps ops;
    ops.start_drag = [window] { start_window_drag(window); };
    ops.pick_folder = [](const std::string& start) { return pick_folder(start); };
    ops.eval_script = [view](const std::string& script) {
        if (view) evaluate_script(*view, script);
    };
    ops.exit_loop = [&loop] { request_exit(loop); };
    ops.start_job = std::move(start_job);
    ops.path_exists = [](const std::string& p) { return !p.empty() && path_exists(p); };
    ops.log = [](const std::string& line) { log_line(line); };
    return ops;
}
