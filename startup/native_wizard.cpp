#include "startup/native_wizard.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/base/lock.h"
#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/log_bundle/log_bundle.h"
#include "runtime/processes/shell_start.h"
#include "runtime/text/text.h"
#include "stages/app/app.h"
#include "stages/app/install_record.h"
#include "stages/app/silent_update.h"
#include "startup/native_flow.h"
#include "startup/native_texts.h"
#include "startup/stage_road.h"
#include "wizard/bridge.h"
#include "wizard/folder_picker.h"
#include "wizard/native/task_dialog.h"

namespace {

void note(std::string_view line) { log_line(concat({"wizard (native): ", line})); }

// The default browser opens the address, as the signed-in user; explorer is not waited for.
void open_in_browser(const std::string& address) {
    (void)start_for_signed_in_user(explorer_path(), address, "Explorer");
}

// What the run's and the log's threads hand to the window's thread, in the order they hand it.
struct Mailbox {
    Lock lock;
    std::vector<RunEvent> events;
};

struct Session {
    NativeFlow flow;
    Mailbox mailbox;
    std::atomic<int> jobs{0};
    std::atomic<bool> closing{false};  // the run asks it before each step
    std::vector<OwnedHandle> threads;
};

void post(Session& s, RunEvent event) {
    const std::lock_guard hold(s.mailbox.lock);
    s.mailbox.events.push_back(std::move(event));
}

std::vector<RunEvent> take(Session& s) {
    const std::lock_guard hold(s.mailbox.lock);
    return std::exchange(s.mailbox.events, {});
}

enum class Job { Attempt, SaveLog };

void run_job(Session& s, Job job, const std::string& folder, bool from_app);

// What a job's thread is given; the thread owns it.
struct JobStart {
    Session& s;
    Job job;
    std::string folder;
    bool from_app;
};

DWORD WINAPI job_thread(void* start) {
    const std::unique_ptr<JobStart> j(static_cast<JobStart*>(start));
    run_job(j->s, j->job, j->folder, j->from_app);
    return 0;
}

// A job counts as running from before its thread starts until it has posted its last event. A thread of
// the system's own: the library's would report a refusal by throwing, and the product is built without
// exceptions.
void start_job(Session& s, Job job, std::string folder = {}, bool from_app = false) {
    ++s.jobs;
    auto start = std::make_unique<JobStart>(JobStart{s, job, std::move(folder), from_app});
    OwnedHandle thread(CreateThread(nullptr, 0, job_thread, start.get(), 0, nullptr));
    if (!thread) return run_job(s, job, start->folder, from_app);  // no thread: the window waits for the job instead
    start.release();
    s.threads.push_back(std::move(thread));
}

// One attempt, as the page makes it: the folder check, then the stages (from the QUARN GAME stage when
// the last attempt failed there).
void run_attempt(Session& s, const std::string& folder, bool from_app) {
    auto usable = usable_install_folder(folder);
    if (!usable) {
        note("folder check: " + usable.error().cause);
        return post(s, run_event::FolderRefused{usable.error().page_text});
    }
    // A close asked for during the check: the page would take no next step either.
    if (s.closing) return post(s, run_event::Stopped{});
    note(concat({"install -> ", *usable, from_app ? " (again from the QUARN GAME stage)" : ""}));
    post(s, run_event::FolderTaken{});
    const RoadWatch watch{[](const std::string& line) { note(line); },
                          [&s](std::string script) {
                              if (const auto p = stage_bar(script)) post(s, run_event::Bar{*p});
                          },
                          [&s](RoadStep step) { post(s, run_event::Step{step}); },
                          [&s] { return !s.closing.load(); }};
    RoadRun road{watch, {}};
    if (!from_app) {
        const StageEnd wiresock = wiresock_road(road);
        if (wiresock.kind == StageEnd::Kind::Failed) return post(s, run_event::WireSockFailed{wiresock.failure_text});
        if (wiresock.kind == StageEnd::Kind::Stopped || s.closing) return post(s, run_event::Stopped{});
        driver_road(road, false);
        if (s.closing) return post(s, run_event::Stopped{});
    }
    std::string installed = folder;
    const StageEnd app = app_road(road, installed);
    if (app.kind == StageEnd::Kind::Failed) return post(s, run_event::AppFailed{app.failure_text});
    post(s, run_event::Installed{installed});
}

void save_log(Session& s) {
    auto saved = write_log_bundle();
    // Explorer re-parses its own command line: the argument goes verbatim, with the path quoted.
    if (saved) (void)start_for_signed_in_user(explorer_path(), "/select,\"" + *saved + "\"", "Explorer");
    post(s, run_event::LogSaved{saved.has_value(), saved ? *saved : saved.error()});
}

void run_job(Session& s, Job job, const std::string& folder, bool from_app) {
    if (job == Job::Attempt)
        run_attempt(s, folder, from_app);
    else
        save_log(s);
    --s.jobs;
}

void refresh(Session& s, TaskWindow& d) { show_view(d, flow_view(s.flow)); }

// A close waits for the running job: an installer cut off half-way would leave a broken installation.
bool close_asked(Session& s, TaskWindow& d) {
    note("closed by user");
    if (s.jobs == 0) return true;
    if (!s.flow.closing) {
        s.flow.closing = true;
        s.closing = true;
        note("close asked while a stage runs: the setup closes once it has ended");
        refresh(s, d);
    }
    return false;
}

void change_folder(Session& s, TaskWindow& d) {
    // The picker has no owner: the dialog is held off meanwhile, as an owner would be.
    HWND window = task_dialog_window(d);
    EnableWindow(window, FALSE);
    const auto chosen = pick_folder(
        picker_start_folder(s.flow.folder, [](const std::string& p) { return !p.empty() && path_exists(p); }));
    EnableWindow(window, TRUE);
    SetForegroundWindow(window);
    if (!chosen) return;
    s.flow.folder = with_app_folder(*chosen);
    refresh(s, d);
}

bool clicked(Session& s, TaskWindow& d, int button) {
    switch (button) {
        case NATIVE_GO: {
            if (s.flow.checking || s.jobs > 0) return false;
            const bool from_app = start_attempt(s.flow);
            start_job(s, Job::Attempt, s.flow.folder, from_app);
            refresh(s, d);
            return false;
        }
        case NATIVE_CHANGE: change_folder(s, d); return false;
        case NATIVE_LANGUAGE:
            // Another reading order needs a dialog of its own: this one ends and the next opens.
            s.flow.language = other_language(s.flow.language);
            note(concat({"language: ", language_code(s.flow.language)}));
            return true;
        case NATIVE_SAVE_LOG:
            if (start_log_save(s.flow)) start_job(s, Job::SaveLog);
            refresh(s, d);
            return false;
        case NATIVE_FINISH:
            note(concat({"finish (launch app: ", s.flow.launch ? "true" : "false", ")"}));
            // From the folder this run installed into, as the signed-in user.
            if (s.flow.launch) start_application(s.flow.installed_folder);
            return true;
        case TASK_CANCEL: return close_asked(s, d);
        default: return false;
    }
}

void tick(Session& s, TaskWindow& d) {
    // Counted before the events are taken: a job posts its last event before it stops counting.
    const bool idle = s.jobs == 0;
    const std::vector<RunEvent> events = take(s);
    for (const RunEvent& e : events) apply(s.flow, e);
    if (s.flow.closing && idle) {
        note("the stage has ended: the setup closes");
        return end_task_dialog(d, TASK_CANCEL);
    }
    if (!events.empty()) refresh(s, d);
}

void run_native_wizard(HelpTopic topic, PageLanguage language) {
    const auto record = find_installation();
    Session s;
    s.flow = start_flow(language, record ? std::optional<std::string>(record->folder) : std::nullopt,
                        help_page_address(help_texts(topic).anchor));
    note(concat({"language: ", language_code(language), record ? ", an installed copy: Update" : ""}));
    TaskHooks hooks;
    hooks.context = &s;
    hooks.clicked = [](void* c, TaskWindow& d, int button) { return clicked(*static_cast<Session*>(c), d, button); };
    hooks.verification = [](void* c, TaskWindow&, bool checked) { static_cast<Session*>(c)->flow.launch = checked; };
    hooks.link = [](void* c, TaskWindow&, const std::string& address) {
        if (address != static_cast<Session*>(c)->flow.help_address) return;
        note("the WebView2 guide is opened");
        open_in_browser(address);
    };
    hooks.tick = [](void* c, TaskWindow& d) { tick(*static_cast<Session*>(c), d); };
    for (;;) {
        const auto ended = run_task_dialog(flow_view(s.flow), hooks);
        if (!ended) {
            note("the window could not be shown: " + ended.error());
            break;
        }
        if (*ended != NATIVE_LANGUAGE) break;
    }
    for (const OwnedHandle& t : s.threads) WaitForSingleObject(t.get(), INFINITE);
}

TaskView offer_view(HelpTopic topic) {
    TaskView v;
    v.title = HELP_DIALOG_CAPTION;
    v.icon = TaskIcon::Warning;
    v.content = offer_text(topic);
    v.command_links = true;
    v.buttons = {{OFFER_NATIVE, offer_native_link()}, {OFFER_GUIDE, offer_guide_link()}, {TASK_CANCEL, offer_close_link()}};
    v.default_button = OFFER_NATIVE;
    return v;
}

}  // namespace

void offer_native_wizard(HelpTopic topic, PageLanguage language) {
    const HelpTexts& t = help_texts(topic);
    const auto choice = run_task_dialog(offer_view(topic), {});
    if (!choice) {
        note("the offer could not be shown (" + choice.error() + "): the help dialog explains instead");
        return show_help_dialog(topic);
    }
    switch (*choice) {
        case OFFER_NATIVE:
            note(concat({"chosen in place of the web view (help topic ", t.anchor, ")"}));
            return run_native_wizard(topic, language);
        case OFFER_GUIDE:
            note("not chosen: the step-by-step guide is opened");
            return open_in_browser(help_page_address(t.anchor));
        default: note("not chosen: the offer was closed"); return;
    }
}
