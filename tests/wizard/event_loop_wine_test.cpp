// The Win32 event loop: posts from many threads, handling on the loop thread, the end of the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "wizard/event_loop.h"

namespace {

// The timer callback gets no pointer of its own, so the loop to end is kept here. test_loop points
// it at the loop it has just made; the pointer does not own that loop.
EventLoop* g_watchdog_loop = nullptr;

// A loop that loses events would never end by itself; this ends it so the counts fail instead.
void CALLBACK watchdog(HWND, UINT, UINT_PTR, DWORD) {
    if (g_watchdog_loop) request_exit(*g_watchdog_loop);
}

// Gives null after recording a failure, because an ASSERT macro cannot be used in a function that
// returns a value. Each test therefore checks the result before using the loop.
EventLoopPtr test_loop() {
    auto loop = create_event_loop();
    if (!loop) {
        ADD_FAILURE() << loop.error();
        return nullptr;
    }
    (*loop)->end_process_on_exit = false;
    g_watchdog_loop = loop->get();
    // With no window given, the timer belongs to the calling thread, and its callback runs when
    // that thread dispatches messages. This must therefore be called on the thread that later runs
    // the loop.
    SetTimer(nullptr, 0, 60000, watchdog);
    return std::move(*loop);
}

// Other kinds of event give a fixed marker, so a Close can be listed among the scripts when the
// order is compared.
std::string script_of(const WizardEvent& e) {
    const auto* s = std::get_if<wizard_event::Script>(&e);
    return s ? s->text : "<not a script>";
}

TEST(EventLoop, ManyThreadsAtOnceEveryEventArrivesInEachThreadsOrder) {
    EventLoopPtr loop = test_loop();
    ASSERT_TRUE(loop);
    constexpr int THREADS = 16, PER_THREAD = 2000;
    const DWORD loop_thread = GetCurrentThreadId();

    // The threads count themselves in and spin until go is set, so that the posts compete instead
    // of one thread finishing before the next starts.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> failed_posts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is copied because the for loop changes it while threads run. The counters are taken by
        // reference, which holds because the threads are joined before the test ends.
        threads.emplace_back([&, t, proxy = EventProxy{loop->proxy.queue}] {
            ++ready;
            while (!go) std::this_thread::yield();
            for (int n = 0; n < PER_THREAD; ++n)
                if (!post_script(proxy, std::to_string(t) + ":" + std::to_string(n))) ++failed_posts;
        });
    }
    while (ready < THREADS) std::this_thread::yield();
    go = true;

    std::map<int, int> next;  // per thread: the number expected next
    int received = 0, out_of_order = 0, off_thread = 0;
    run_event_loop(
        *loop,
        [&](const WizardEvent& e) {
            if (GetCurrentThreadId() != loop_thread) ++off_thread;
            const std::string s = script_of(e);
            const auto colon = s.find(':');
            const int t = std::stoi(s.substr(0, colon)), n = std::stoi(s.substr(colon + 1));
            // A missing entry reads as 0, the first number a thread posts. If "3:2" arrives right
            // after "3:0", 1 was expected: one error is counted and 3 is expected next, so one gap
            // is not counted again.
            if (next[t] != n) ++out_of_order;
            next[t] = n + 1;
            if (++received == THREADS * PER_THREAD) request_exit(*loop);
        },
        [] {});
    for (auto& th : threads) th.join();

    EXPECT_EQ(received, THREADS * PER_THREAD);
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(off_thread, 0);
    EXPECT_EQ(failed_posts, 0);
}

TEST(EventLoop, PostingAfterTheEndFailsAtOnce) {
    EventLoopPtr loop = test_loop();
    ASSERT_TRUE(loop);
    const EventProxy proxy{loop->proxy.queue};
    ASSERT_TRUE(post_script(proxy, "first"));
    ASSERT_TRUE(post_event(proxy, wizard_event::Close{}));
    // This post must still be accepted, since the loop has not ended yet; the list compared below
    // shows that it is never handled.
    ASSERT_TRUE(post_script(proxy, "after close"));
    std::vector<std::string> seen;
    run_event_loop(
        *loop,
        [&](const WizardEvent& e) {
            if (std::holds_alternative<wizard_event::Close>(e)) {
                seen.push_back("close");
                request_exit(*loop);
            } else {
                seen.push_back(script_of(e));
            }
        },
        [] {});
    // Events queued before the loop ran arrive; nothing is handled after the exit was asked for.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "close"}));

    // The loop has returned but its object still exists. All 8 x 1000 posts must be refused, and
    // the time limit catches posts that wait for a reader instead of failing.
    std::atomic<int> accepted{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int n = 0; n < 1000; ++n)
                if (post_script(proxy, "late")) ++accepted;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(post_event(proxy, wizard_event::Drag{}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(EventLoop, EventsWaitForTheLoopWhenMessagesArePumpedBeforeIt) {
    EventLoopPtr loop = test_loop();
    ASSERT_TRUE(loop);
    const EventProxy proxy{loop->proxy.queue};
    ASSERT_TRUE(post_script(proxy, "early"));
    // Joined at once, so this event is certainly queued after "early" and the expected order is
    // fixed.
    std::thread([proxy] { post_script(proxy, "from a thread"); }).join();
    // The pump below removes whatever messages this thread has, including any the posts left to
    // wake the loop. The events themselves must survive that.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // as a web view being made would
    ASSERT_TRUE(post_event(proxy, wizard_event::Close{}));
    std::vector<std::string> seen;
    run_event_loop(
        *loop,
        [&](const WizardEvent& e) {
            seen.push_back(script_of(e));
            if (std::holds_alternative<wizard_event::Close>(e)) request_exit(*loop);
        },
        [] {});
    EXPECT_EQ(seen, (std::vector<std::string>{"early", "from a thread", "<not a script>"}));
}

TEST(EventLoop, ModalPumpInsideTheHandlerDoesNotReenterIt) {
    // The folder picker pumps messages while the handler waits; events that arrive meanwhile must wait
    // for the handler to return and keep their order.
    EventLoopPtr loop = test_loop();
    ASSERT_TRUE(loop);
    const EventProxy proxy{loop->proxy.queue};
    ASSERT_TRUE(post_script(proxy, "modal"));
    int depth = 0, max_depth = 0;
    std::vector<std::string> seen;
    run_event_loop(
        *loop,
        [&](const WizardEvent& e) {
            // depth goes back down only when the handler returns, so a nested call would raise
            // max_depth to 2.
            max_depth = std::max(max_depth, ++depth);
            const std::string s = script_of(e);
            seen.push_back(s);
            if (s == "modal") {
                std::thread poster([proxy] {
                    for (int n = 0; n < 50; ++n) post_script(proxy, std::to_string(n));
                    post_script(proxy, "end");
                });
                // Pumping for half a second gives the poster's events time to arrive while the
                // handler is still busy. The join that follows puts all 51 of them in the queue
                // before it returns.
                const auto until = GetTickCount64() + 500;
                while (GetTickCount64() < until) {
                    MSG msg;
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                    Sleep(5);
                }
                poster.join();
                seen.push_back("modal closed");
            }
            if (s == "end") request_exit(*loop);
            --depth;
        },
        [] {});
    EXPECT_EQ(max_depth, 1);
    // 53 is "modal", "modal closed", the 50 numbers and "end". The numbers take indexes 2 to 51.
    // The size is asserted because the lines below index into the list.
    ASSERT_EQ(seen.size(), 53u);
    EXPECT_EQ(seen[0], "modal");
    EXPECT_EQ(seen[1], "modal closed");
    for (int n = 0; n < 50; ++n) EXPECT_EQ(seen[2 + n], std::to_string(n));
    EXPECT_EQ(seen[52], "end");
}

}  // namespace
