#include "wizard/event_proxy.h"

EventProxy make_event_proxy(std::function<void()> wake) {
    // From new, not make_shared (so throughout the product): without type information, make_shared's
    // control block asks a library member to compare type_info, and that member brings type information,
    // exception handling and the POSIX thread layer's mutex with it.
    auto q = std::shared_ptr<EventQueue>(new EventQueue);
    q->wake = std::move(wake);
    return EventProxy{std::move(q)};
}

bool post_event(const EventProxy& proxy, WizardEvent event) {
    if (!proxy.queue) return false;
    {
        std::lock_guard<Lock> lock(proxy.queue->mutex);
        if (proxy.queue->closed) return false;
        proxy.queue->events.push_back(std::move(event));
    }
    if (proxy.queue->wake) proxy.queue->wake();
    return true;
}

bool post_script(const EventProxy& proxy, std::string script) {
    return post_event(proxy, wizard_event::Script{std::move(script)});
}

std::vector<WizardEvent> take_events(EventQueue& queue) {
    std::lock_guard<Lock> lock(queue.mutex);
    std::vector<WizardEvent> out(std::make_move_iterator(queue.events.begin()),
                                 std::make_move_iterator(queue.events.end()));
    queue.events.clear();
    return out;
}

void close_queue(EventQueue& queue) {
    std::lock_guard<Lock> lock(queue.mutex);
    queue.closed = true;
    queue.events.clear();
}

PagePost script_sink(EventProxy proxy) {
    return [proxy = std::move(proxy)](std::string script) { post_script(proxy, std::move(script)); };
}
