#include "startup/wizard_mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/constants.h"
#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/run_lock.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/install_record.h"
#include "startup/help_dialog.h"
#include "startup/jobs.h"
#include "startup/native_wizard.h"
#include "startup/page_language.h"
#include "startup/prerequisites.h"
#include "wizard/bridge.h"
#include "wizard/bridge_win.h"
#include "wizard/event_loop.h"
#include "wizard/webview.h"
#include "wizard/window.h"

namespace {

// Shows the dialog of a topic, after the topic's own log line when it has one.
void explain(HelpTopic topic) {
    const HelpTexts& t = help_texts(topic);
    if (t.log_line) log_line(*t.log_line);
    show_help_dialog(t.persian, t.english, t.anchor);
}

// The browser's switches under Wine, whose graphics and process sandbox the browser cannot use.
constexpr char WINE_BROWSER_ARGUMENTS[] = "--no-sandbox --disable-gpu";

// Read once by the page when it loads: it then draws its own opaque background instead of relying on
// the glass behind it.
constexpr char OPAQUE_PAGE_SCRIPT[] = "window.__opaque=true;";

std::string hresult_form(HRESULT hr) {
    return hex_code(static_cast<std::uint32_t>(hr));
}

// From the user's display language and locale.
PageLanguage page_language() {
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
    if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) == 0) locale[0] = L'\0';
    return choose_page_language(GetUserDefaultUILanguage(), narrow(locale));
}

std::vector<std::string> init_scripts(HRESULT backdrop_result, PageLanguage language) {
    std::vector<std::string> scripts;
    if (FAILED(backdrop_result)) {
        // The system did not take the backdrop: without it the page's tint is all that lies between its
        // text and the desktop.
        log_line("webview: the system backdrop is not available (" + hresult_form(backdrop_result) +
                 "): the page is drawn opaque");
        scripts.push_back(OPAQUE_PAGE_SCRIPT);
    }
    if (const auto record = find_installation()) scripts.push_back(installed_script(record->version, record->folder));
    scripts.push_back(language_script(language));
    return scripts;
}

// The page is gone with the browser or its renderer: the wizard cannot go on. A running job is left
// to finish first (an installer cut off half-way would be worse than a late dialog), then the help
// dialog explains, as for a runtime that cannot start at all.
[[noreturn]] void end_without_page(HWND window) {
    if (running_jobs() > 0) log_line("webview: waiting for the running job to end");
    for (;;) {
        // Counted before the drain: a job posts its last line before it stops counting, so once none
        // runs, this drain still delivers everything the jobs posted.
        const bool jobs_ended = running_jobs() == 0;
        // The window's messages keep flowing meanwhile, and the jobs' script lines are drained.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (jobs_ended) break;
        MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    ShowWindow(window, SW_HIDE);
    show_help_dialog(HelpTopic::Webview2Broken);
    // As on every other way out; no job runs any more.
    end_webview_profile();
    end_work_folder();
    ExitProcess(0);
}

// The failure view, once the page's own scripts have run.
std::string failure_on_load_script(const std::string& failure_script) {
    return "addEventListener('DOMContentLoaded',function(){" + failure_script + "});";
}

// Without the run lock nothing may change the machine: every job but saving the log shows the failure again.
JobStarter jobs_refused(std::string failure_script) {
    return [failure_script = std::move(failure_script)](JobKind kind, const std::string& dir, EventProxy proxy) {
        if (kind == JobKind::SaveLog) return start_job_thread(kind, dir, std::move(proxy));
        (void)post_script(proxy, failure_script);
    };
}

void report_error(const std::string& description) {
    std::fputs(("Error: " + description + "\n").c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

int run_wizard(const std::optional<std::string>& lock_refused) {
    if (!running_under_wine()) {
        if (!vc_runtime_present()) {
            explain(HelpTopic::Vcredist);
            return 0;
        }
        if (!webview2_present()) {
            log_line(*help_texts(HelpTopic::Webview2).log_line);
            offer_native_wizard(HelpTopic::Webview2, page_language());
            return 0;
        }
    } else {
        // Before the web view or any worker thread exists, so the runtime started later sees it. Start-up
        // removed every WEBVIEW2_* variable the user's environment brought; this one is the setup's own.
        set_own_variable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", WINE_BROWSER_ARGUMENTS);
        log_line(WINE_RUN_LINE);
    }

    auto loop = create_event_loop();
    if (!loop) {
        report_error(loop.error());
        return 1;
    }
    EventLoop& event_loop = **loop;
    // The loop ends the process itself, so the run's working folder and its lock go just before that.
    event_loop.before_process_exit = [] {
        end_webview_profile();
        end_work_folder();
        release_run_lock();
    };

    auto window = build_window(event_loop);
    if (!window) {
        report_error(window.error());
        return 1;
    }

    WebViewConfig config;
    config.parent = window->get();
    const PageLanguage language = page_language();
    config.init_scripts = init_scripts(window->backdrop_result, language);
    const std::string failure_script = lock_refused ? app_error_script(*lock_refused) : std::string();
    if (lock_refused) config.init_scripts.push_back(failure_on_load_script(failure_script));
    config.on_message = [page_proxy = EventProxy{event_loop.proxy.queue}](const std::string& text) {
        handle_page_message(page_proxy, text);
    };
    config.start_url = WIZARD_URL;
    if (running_under_wine()) config.browser_arguments = WINE_BROWSER_ARGUMENTS;
    config.on_page_gone = [hwnd = window->get()] { end_without_page(hwnd); };
    auto view = build_webview(config);
    if (!view) {
        log_line("the wizard window could not be made: " + view.error());
        // Only the web view's own error is logged on this path, not the topic's line. The empty frame
        // stays out of sight behind what the offer leads to.
        ShowWindow(window->get(), SW_HIDE);
        offer_native_wizard(webview2_present() ? HelpTopic::Webview2Broken : HelpTopic::Webview2, language);
        { WizardWindow closing = std::move(*window); }  // destroyed before the process ends
        end_webview_profile();  // before the working folder goes, which it lies in
        return 0;
    }
    // Only a page that is there speaks a language.
    log_line("language: " + std::string(language_code(language)));

    BridgeOps ops = make_bridge_ops(event_loop, window->get(), view->get(),
                                    lock_refused ? jobs_refused(failure_script) : JobStarter(start_job_thread));
    ops.running_jobs = running_jobs;
    ops.start_app = start_installed_app;
    BridgeContext ctx{std::move(ops), EventProxy{event_loop.proxy.queue}};
    run_event_loop(
        event_loop, [&ctx](const WizardEvent& event) { handle_event(ctx, event); },
        [&ctx] { handle_event(ctx, SystemCloseRequest{}); });
    return 0;  // not reached: the loop ends the process
}
