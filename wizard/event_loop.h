#pragma once
// The Win32 event loop of the wizard: a message-only window on the main thread that the proxy wakes
// from any thread, and that hands every queued event to the handler on this thread.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "wizard/event_proxy.h"

struct LoopWake {
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> pending{false};  // at most one wake message in the thread's queue
};

struct EventLoop {
    EventProxy proxy;  // the first proxy; clone it for the handler and the page
    std::shared_ptr<LoopWake> wake;
    UniqueWindow message_window;
    DWORD thread_id = 0;
    std::function<void(const WizardEvent&)> on_event;
    std::function<void()> on_close_request;
    // The product ends the process when asked to exit; tests let run_event_loop return instead.
    bool end_process_on_exit = true;
    // Runs just before the process is ended that way (the run's last tidying).
    std::function<void()> before_process_exit;
    bool dispatching = false;
    bool exiting = false;
};

struct EventLoopDeleter {
    void operator()(EventLoop* loop) const;
};
using EventLoopPtr = std::unique_ptr<EventLoop, EventLoopDeleter>;

// Creates the loop on the calling thread, which must be the thread that later runs it.
Expected<EventLoopPtr> create_event_loop();

// Runs the thread's message loop, handing each posted event to on_event and the wizard window's close
// request to on_close_request. Returns only when end_process_on_exit is false and the loop was asked
// to exit.
void run_event_loop(EventLoop& loop, std::function<void(const WizardEvent&)> on_event,
                    std::function<void()> on_close_request);

// Ends the loop: later posts fail, and the process ends with code 0 (unless end_process_on_exit is off).
void request_exit(EventLoop& loop);

// Called by the wizard window when the system asks it to close.
void deliver_close_request(EventLoop& loop);
