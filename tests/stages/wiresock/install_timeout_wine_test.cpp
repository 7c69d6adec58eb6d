// An install whose msiexec never ends, with a scripted stand-in msiexec of ours in the system folder of a
// throwaway prefix. It waits out the product's own 120-second limit twice, so it stays a test of its own.
#include "runtime/text/log_form.h"
#include "stages/wiresock/wiresock.h"
#include "tests/stages/wiresock/wiresock_wine_util.h"

namespace {

// The value of a "window.__wiresockProgress(<value>,'install')" tick, or nothing.
std::optional<float> install_tick(const std::string& s) {
    const std::string head = "window.__wiresockProgress(", tail = ",'install')";
    if (!s.starts_with(head) || !s.ends_with(tail) || s == head + "100" + tail) return std::nullopt;
    return std::stof(s.substr(head.size(), s.size() - head.size() - tail.size()));
}

}  // namespace

TEST(WireSockInstallTimeout, TimeOutIsNotRetriedAsBusyAndEndsWithTheTextAndCodeMinusOne) {
    // Both runs write a UTF-16 log naming the hypervisor, then hang.
    plan_msiexec("hang utf16 MSI (s) (A0:B0): The hypervisor refused to load the driver.\n");
    LogTail log;
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));

    const std::string timeout = "timed out after 120s (stuck / no response)";
    const auto calls = standin_calls("msiexec");
    ASSERT_EQ(calls.size(), 2u) << "the first attempt and install[clean]; a time-out is not busy";
    for (const auto& c : calls) EXPECT_EQ(c[1], "/i");

    const auto lines = log.take();
    const auto first = lines_starting(lines, "install[0]: FAILED (" + timeout + ") after ");
    const auto last = lines_starting(lines, "install[clean]: FAILED (" + timeout + ") after ");
    ASSERT_EQ(first.size(), 1u) << ::testing::PrintToString(lines);
    ASSERT_EQ(last.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_GE(std::stof(first[0].substr(first[0].rfind(' ') + 1)), 120.0f) << first[0];
    EXPECT_TRUE(lines_starting(lines, "install[1]").empty());
    std::vector<std::string> job_lines;
    for (const auto& l : lines)
        if (!l.starts_with("install[")) job_lines.push_back(l);
    EXPECT_EQ(job_lines,
              (std::vector<std::string>{
                  "wiresock: target version 1.2.37.2, msi log " + path_text(msi_log_path("wiresock-install")),
                  "wiresock: client binary missing — any registered product will be unregistered before installing",
                  "WireSock products installed: []",
                  "wiresock: install failed (Err(" + quoted_form(timeout) +
                      ")) — removing every WireSock VPN Client and trying once more",
                  "wiresock: registered version after install: None",
                  "wiresock: driver check → None",
                  "wiresock: FAILED — " + timeout,
              }));

    // The page: ticks from 30 up to nearly 92, the clean pass at 50, ticks from 50 up to nearly 92, then the failure
    // with the message that code -1 and the hypervisor in the log give.
    const auto scripts = page.scripts();
    const auto clean = std::find(scripts.begin(), scripts.end(), "window.__wiresockProgress(50,'uninstall')");
    ASSERT_NE(clean, scripts.end());
    ASSERT_GE(clean - scripts.begin(), 2);
    ASSERT_GE(scripts.end() - clean, 3);
    const std::vector<std::string> before(scripts.begin(), clean), after(clean + 1, scripts.end() - 1);
    for (const auto& [ticks, low] : {std::pair{before, 30.0f}, std::pair{after, 50.0f}}) {
        for (const auto& t : ticks) {
            const auto v = install_tick(t);
            ASSERT_TRUE(v) << t;
            EXPECT_GE(*v, low) << t;
            EXPECT_LE(*v, 92.0f) << t;
        }
        EXPECT_LT(install_tick(ticks.front()).value_or(100.0f), low + 1.0f) << ticks.front();
        // The last tick comes from the last poll before the limit ran out: just short of 92.
        EXPECT_GT(install_tick(ticks.back()).value_or(0.0f), 91.0f) << ticks.back();
    }
    EXPECT_EQ(scripts.back(), done_script(false, failure_message(FailureClass::MemoryIntegrity)));
}
