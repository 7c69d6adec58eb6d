// The bridge's Windows operations behind the real event loop: Finish ends the loop and starts only what
// this run installed; a job runs on its own thread and its script reaches the loop thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/text/text.h"
#include "startup/jobs.h"
#include "tests/harness/wine_test_util.h"
#include "wizard/bridge_win.h"

namespace {

EventLoop* g_loop = nullptr;
void CALLBACK watchdog(HWND, UINT, UINT_PTR, DWORD) {
    if (g_loop) request_exit(*g_loop);
}

struct BridgeOnLoop : ::testing::Test {
    static void SetUpTestSuite() {
        // The setup log goes to a folder of this run.
        const auto local = unique_temp_folder("quarn-bridge-ops");
        redirect_shell_folder(HKEY_CURRENT_USER, L"Local AppData", local.native());
        open_setup_log();
    }
    void SetUp() override {
        auto made = create_event_loop();
        ASSERT_TRUE(made.has_value()) << made.error();
        loop = std::move(*made);
        loop->end_process_on_exit = false;
        g_loop = loop.get();
        SetTimer(nullptr, 0, 60000, watchdog);
        ctx = BridgeContext{make_bridge_ops(*loop, nullptr, nullptr, start_job_thread), EventProxy{loop->proxy.queue}};
        ctx.ops.start_app = start_installed_app;  // as the wizard wires it
    }
    EventLoopPtr loop;
    BridgeContext ctx;
};

// The page's folder holds a program, but no application job of this run installed anything: nothing is
// started, and the loop still ends.
TEST_F(BridgeOnLoop, FinishEndsTheLoopAndStartsOnlyWhatThisRunInstalled) {
    const auto folder = unique_temp_folder("QUARN GAME");
    const auto app_unix = get_env("QUARN_STANDIN_APP");
    ASSERT_TRUE(app_unix.has_value());
    const auto app = path_from("Z:" + replace_all(*app_unix, "/", "\\"));
    ASSERT_TRUE(CopyFileW(app.c_str(), (folder / L"QUARN GAME.exe").c_str(), FALSE)) << path_text(app);

    ASSERT_TRUE(post_event(ctx.proxy, wizard_event::Finish{path_text(folder), true}));
    ASSERT_TRUE(post_script(ctx.proxy, "never run"));
    int handled = 0;
    run_event_loop(
        *loop,
        [&](const WizardEvent& e) {
            ++handled;
            handle_event(ctx, e);
        },
        [&] { handle_event(ctx, SystemCloseRequest{}); });
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(post_script(ctx.proxy, "too late"));

    Sleep(2000);
    EXPECT_FALSE(path_exists(folder / L"quarn-game-started.txt")) << "the page's folder was started";
    const std::string log = read_file(setup_log_path());
    EXPECT_TRUE(contains(log, "] finish (launch app: true)\n"));
    EXPECT_TRUE(contains(log, "] the application was not started: this run installed it nowhere\n"));
}

TEST_F(BridgeOnLoop, AJobAnswersThroughTheLoop) {
    // Under Wine the WireSock check answers at once without looking at the machine.
    const DWORD loop_thread = GetCurrentThreadId();
    DWORD script_thread = 0;
    std::string script;
    ASSERT_TRUE(post_event(ctx.proxy, wizard_event::CheckWiresock{}));
    run_event_loop(
        *loop,
        [&](const WizardEvent& e) {
            if (const auto* s = std::get_if<wizard_event::Script>(&e)) {
                script = s->text;
                script_thread = GetCurrentThreadId();
                request_exit(*loop);
                return;
            }
            handle_event(ctx, e);
        },
        [] {});
    EXPECT_TRUE(starts_with(script, "window.__wiresock(")) << script;
    EXPECT_EQ(script_thread, loop_thread);
}

}  // namespace
