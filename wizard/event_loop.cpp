#include "wizard/event_loop.h"

#include "runtime/text/os_error.h"

namespace {

constexpr UINT WM_QUARN_WAKE = WM_APP + 1;
constexpr wchar_t LOOP_CLASS[] = L"QuarnGameSetupEventLoop";

void drain(EventLoop& loop) {
    // A modal dialog opened by the handler (the folder picker) pumps messages itself; events that
    // arrive meanwhile wait in the queue and are handled in order once the handler returns.
    if (loop.dispatching) return;
    // Messages pumped before the loop runs (while the web view is being made) leave the events queued.
    if (!loop.on_event) return;
    loop.dispatching = true;
    for (;;) {
        // Cleared before taking, so a post that lands after the take always sends a new wake.
        loop.wake->pending.store(false);
        std::vector<WizardEvent> events = take_events(*loop.proxy.queue);
        if (events.empty()) break;
        for (const WizardEvent& event : events) {
            if (loop.exiting) break;
            if (loop.on_event) loop.on_event(event);
        }
        if (loop.exiting) break;
    }
    loop.dispatching = false;
}

LRESULT CALLBACK loop_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (msg == WM_QUARN_WAKE) {
        if (auto* loop = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) drain(*loop);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool register_loop_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = loop_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = LOOP_CLASS;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

void EventLoopDeleter::operator()(EventLoop* loop) const {
    if (!loop) return;
    close_queue(*loop->proxy.queue);
    loop->wake->window.store(nullptr);
    loop->message_window.reset();
    delete loop;
}

Expected<EventLoopPtr> create_event_loop() {
    if (!register_loop_class()) return Expected<EventLoopPtr>::failure(last_os_error_text());
    EventLoopPtr loop(new EventLoop);
    loop->wake = std::shared_ptr<LoopWake>(new LoopWake);
    loop->thread_id = GetCurrentThreadId();
    // The wake runs on the posting thread: it only posts a message, which never blocks.
    loop->proxy = make_event_proxy([wake = loop->wake] {
        if (wake->pending.exchange(true)) return;
        const HWND target = wake->window.load();
        if (!target || !PostMessageW(target, WM_QUARN_WAKE, 0, 0)) wake->pending.store(false);
    });
    loop->message_window = UniqueWindow(CreateWindowExW(0, LOOP_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                        GetModuleHandleW(nullptr), loop.get()));
    if (!loop->message_window) return Expected<EventLoopPtr>::failure(last_os_error_text());
    loop->wake->window.store(loop->message_window.get());
    return loop;
}

void run_event_loop(EventLoop& loop, std::function<void(const WizardEvent&)> on_event,
                    std::function<void()> on_close_request) {
    loop.on_event = std::move(on_event);
    loop.on_close_request = std::move(on_close_request);
    // Events posted before the loop ran are waiting already.
    PostMessageW(loop.message_window.get(), WM_QUARN_WAKE, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void request_exit(EventLoop& loop) {
    loop.exiting = true;
    close_queue(*loop.proxy.queue);
    if (loop.end_process_on_exit) {
        if (loop.before_process_exit) loop.before_process_exit();
        ExitProcess(0);
    }
    PostQuitMessage(0);
}

void deliver_close_request(EventLoop& loop) {
    if (loop.on_close_request && !loop.exiting) loop.on_close_request();
}
