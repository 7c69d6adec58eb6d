#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "wizard/event_proxy.h"

TEST(EscapeJs, FourReplacementsInOrder) {
    EXPECT_EQ(escape_js("C:\\a'b\r\n"), "C:\\\\a\\'b\\n");
    EXPECT_EQ(escape_js("say \"hi\"\t"), "say \"hi\"\t");
    EXPECT_EQ(escape_js("\\'"), "\\\\\\'");
}

TEST(EscapeJs, NothingEndsTheStringTheLineOrTheScriptElement) {
    const std::pair<std::string, std::string> cases[] = {
        // A dropped carriage return must not join its neighbours into a line separator.
        {"\xE2\r\x80\xA8", "\\u2028"},
        {"<\r/script>", "\\x3C/script>"},
        // The web view takes the script zero-terminated: a zero byte would cut the line.
        {std::string("1.10.0\0beta", 11), "1.10.0\\x00beta"},
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"</script><!-- x -->", "\\x3C/script>\\x3C!-- x -->"},
        {"</SCRIPT", "\\x3C/SCRIPT"},
        // Everything else stays as it was.
        {"a<b > c/d !", "a<b > c/d !"},
        {"\u0646\u0635\u0628\u200c\u0634\u062f \u00e9", "\u0646\u0635\u0628\u200c\u0634\u062f \u00e9"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_js(text), escaped) << text;
}

TEST(EventProxy, KeepsOrderWakesAndFailsAfterClose) {
    std::atomic<int> wakes{0};
    EventProxy proxy = make_event_proxy([&] { ++wakes; });
    EventProxy clone = proxy;
    EXPECT_TRUE(post_script(proxy, "a"));
    EXPECT_TRUE(post_event(clone, wizard_event::Close{}));
    EXPECT_EQ(wakes.load(), 2);
    auto events = take_events(*proxy.queue);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<wizard_event::Script>(events[0]).text, "a");
    EXPECT_TRUE(std::holds_alternative<wizard_event::Close>(events[1]));

    close_queue(*proxy.queue);
    EXPECT_FALSE(post_script(clone, "late"));
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_TRUE(take_events(*proxy.queue).empty());
    EXPECT_FALSE(post_script(EventProxy{}, "no loop"));
}

TEST(EventProxy, ManyThreadsEachKeepTheirOrder) {
    EventProxy proxy = make_event_proxy();
    constexpr int kThreads = 8, kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([proxy, t] {
            for (int i = 0; i < kPerThread; ++i) post_script(proxy, std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    std::vector<int> next(kThreads, 0);
    auto events = take_events(*proxy.queue);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (const auto& e : events) {
        const std::string& s = std::get<wizard_event::Script>(e).text;
        const int t = std::stoi(s.substr(0, s.find(':')));
        EXPECT_EQ(std::stoi(s.substr(s.find(':') + 1)), next[t]++);
    }
}
