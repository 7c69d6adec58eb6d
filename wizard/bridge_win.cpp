#include "wizard/bridge_win.h"

#include <system_error>
#include <thread>

#include "runtime/env.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"
#include "wizard/folder_picker.h"
#include "wizard/jobs.h"
#include "wizard/window.h"

void start_job_thread(JobKind kind, const std::string& dir, EventProxy proxy) {
    try {
        std::thread([kind, dir, proxy = std::move(proxy)]() mutable {
            switch (kind) {
            case JobKind::CheckWiresock: run_wiresock_check(std::move(proxy)); break;
            case JobKind::InstallWiresock: run_wiresock_install(std::move(proxy)); break;
            case JobKind::PurgeWiresock: run_wiresock_purge(std::move(proxy)); break;
            case JobKind::CheckSingbox: run_singbox_probe(std::move(proxy)); break;
            case JobKind::CheckFilter: run_packet_filter_install(std::move(proxy)); break;
            case JobKind::Install: install_app(dir, std::move(proxy)); break;
            case JobKind::SaveLog: run_log_bundle(std::move(proxy)); break;
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no job: the page waits for an answer that does not come, as after a crash.
    }
}

BridgeOps make_bridge_ops(EventLoop& loop, HWND window, WebView* view) {
    BridgeOps ops;
    ops.start_drag = [window] { start_window_drag(window); };
    ops.pick_folder = [](const std::string& start) { return pick_folder(start); };
    ops.eval_script = [view](const std::string& script) {
        if (view) evaluate_script(*view, script);
    };
    ops.exit_loop = [&loop] { request_exit(loop); };
    ops.start_app = [](const std::string& exe) { (void)start_detached(exe, {}, DETACHED_PROCESS); };
    ops.start_job = start_job_thread;
    ops.path_exists = [](const std::string& p) { return !p.empty() && path_exists(path_from(p)); };
    ops.log = [](const std::string& line) { log_line(line); };
    return ops;
}
