#pragma once
// The thread-safe way into the event loop. Any thread may post; the loop thread takes the events in
// order. Posting never blocks on the loop and fails once the loop has ended.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/lock.h"
#include "runtime/page/page_post.h"
#include "wizard/events.h"

struct EventQueue {
    Lock mutex;
    std::deque<WizardEvent> events;
    bool closed = false;
    // Wakes the loop thread; called after each successful post, outside the lock. Must not block.
    std::function<void()> wake;
};

// Cheap to copy: every clone refers to the same queue.
struct EventProxy {
    std::shared_ptr<EventQueue> queue;
};

// A new queue and a first proxy for it.
EventProxy make_event_proxy(std::function<void()> wake = {});

// Queues the event; false (and the event dropped) when the loop has ended or the proxy is empty.
bool post_event(const EventProxy& proxy, WizardEvent event);
// Posts one line of page script.
bool post_script(const EventProxy& proxy, std::string script);

// Loop side: everything queued so far, in order.
std::vector<WizardEvent> take_events(EventQueue& queue);
// Loop side: the loop has ended; later posts fail.
void close_queue(EventQueue& queue);

// A job's page sink: each line posted on the proxy, a failed post dropped.
PagePost script_sink(EventProxy proxy);
