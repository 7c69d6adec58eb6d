#pragma once
// The page bridge: page messages become events, and each event is handled on the loop thread.
// Everything that touches Windows is reached through BridgeOps, so the dispatch itself is portable.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wizard/event_proxy.h"
#include "wizard/events.h"

// The long actions, each started as a job on its own detached worker thread.
enum class JobKind {
    CheckWiresock,
    InstallWiresock,
    PurgeWiresock,
    CheckSingbox,
    CheckFilter,
    CheckFolder,
    Install,
    SaveLog
};

// Starts the action's job on a new detached thread with its own proxy; dir is used by CheckFolder and Install.
using JobStarter = std::function<void(JobKind kind, const std::string& dir, EventProxy proxy)>;

// What the handler asks of the window, the web view, the system and the setup log.
struct BridgeOps {
    std::function<void()> start_drag;
    // Modal folder picker opened at the given folder; nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& start)> pick_folder;
    std::function<void(const std::string& script)> eval_script;
    // Ends the loop; in the product the process ends here and the call does not return.
    std::function<void()> exit_loop;
    // Starts the application this run installed (start-up knows which); the page's folder plays no part.
    // False when it was not started (no desktop shell to start it as the signed-in user): the page then
    // says how to start it, and the setup stays until Finish is pressed again.
    std::function<bool()> start_app;
    JobStarter start_job;
    std::function<bool(const std::string& path)> path_exists;
    std::function<void(const std::string& line)> log;
    // How many jobs are still running (their threads have not returned).
    std::function<int()> running_jobs;
};

// The handler's state: its operations and its own proxy, cloned for every job. Touched only on the loop
// thread.
struct BridgeContext {
    BridgeOps ops;
    EventProxy proxy;
    // A close was asked for while a job ran: the setup ends once no job runs, and starts no new one.
    mutable bool closing = false;
};

// The window's close request from the system (taskbar, Alt+F4), delivered beside the posted events.
struct SystemCloseRequest {};

// The event a page message names, or nothing when the message is to be ignored.
std::optional<WizardEvent> parse_page_message(std::string_view text);
// Parses the message and posts its event on the proxy; a failed post is ignored.
void handle_page_message(const EventProxy& proxy, std::string_view text);

// A close (the page's, or the system's) while a job runs does not cut the job off: an installer ended
// half-way would leave a broken installation or machine. The page is told (window.__closing()) and the
// setup ends once the last job has ended; meanwhile no job is started.
void handle_event(const BridgeContext& ctx, const WizardEvent& event);
void handle_event(const BridgeContext& ctx, SystemCloseRequest);

// The folder the picker opens at: the page's folder when it exists, otherwise the root of drive C.
std::string picker_start_folder(const std::string& dir, const std::function<bool(const std::string&)>& exists);
// The chosen folder with the application's folder name appended unless it already ends in it.
std::string with_app_folder(std::string_view chosen);

// The page's initialisation script for an installed copy: its version and folder, and the version
// this setup carries.
std::string installed_script(std::string_view version, std::string_view folder);
