#include "wizard/event_proxy.h"

#include "runtime/text.h"

EventProxy make_event_proxy(std::function<void()> wake) {
    auto q = std::make_shared<EventQueue>();
    q->wake = std::move(wake);
    return EventProxy{std::move(q)};
}

bool post_event(const EventProxy& proxy, WizardEvent event) {
    if (!proxy.queue) return false;
    {
        std::lock_guard<std::mutex> lock(proxy.queue->mutex);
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
    std::lock_guard<std::mutex> lock(queue.mutex);
    std::vector<WizardEvent> out(std::make_move_iterator(queue.events.begin()),
                                 std::make_move_iterator(queue.events.end()));
    queue.events.clear();
    return out;
}

void close_queue(EventQueue& queue) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.closed = true;
    queue.events.clear();
}

std::string escape_js(std::string_view text) {
    // Carriage returns go first, so that dropping one cannot join its neighbours into a character that
    // needs escaping (E2 CR 80 A8 would become U+2028); for everything else the order gives the same text.
    std::string s = replace_all(text, "\r", "");
    // The backslashes added for quotes and line feeds must not be doubled again.
    s = replace_all(s, "\\", "\\\\");
    s = replace_all(s, "'", "\\'");
    s = replace_all(s, "\n", "\\n");
    // The script reaches the web view as a zero-terminated string; older engines end a line at U+2028
    // and U+2029; "</" and "<!" could close or comment out a script element holding the line.
    s = replace_all(s, std::string_view("\0", 1), "\\x00");
    s = replace_all(s, "\u2028", "\\u2028");
    s = replace_all(s, "\u2029", "\\u2029");
    s = replace_all(s, "</", "\\x3C/");
    return replace_all(s, "<!", "\\x3C!");
}
