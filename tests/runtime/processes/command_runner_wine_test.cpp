// The command runner with real child processes under Wine. Built with the test build's own environment
// object, whose bounds a test may shorten.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/log/setup_log.h"
#include "runtime/processes/command_runner.h"
#include "runtime/processes/msi.h"
#include "runtime/text/log_form.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "stages/wiresock/progress_ticker.h"
#include "tests/harness/wine_test_util.h"
#include "wizard/event_proxy.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateSetupLog("quarn-runner"));

std::string child() { return path_text(test_program_folder() / L"quarn_test_child.exe"); }

// The two lines the runner wrote for the label, from the setup log.
std::vector<std::string> lines_for(const std::string& label) {
    std::vector<std::string> out;
    const std::string text = read_file(setup_log_path());
    std::size_t pos = 0;
    while ((pos = text.find("] " + label + ": ", pos)) != std::string::npos) {
        const std::size_t start = pos + 2;
        out.push_back(text.substr(start, text.find('\n', start) - start));
        pos = start;
    }
    return out;
}

RunRequest request(const std::string& label, std::vector<std::string> args, std::chrono::milliseconds limit) {
    RunRequest r;
    r.label = label;
    r.program = child();
    r.args = std::move(args);
    r.time_limit = limit;
    return r;
}

std::vector<std::string> scripts(EventQueue& q) {
    std::vector<std::string> out;
    for (auto& e : take_events(q)) out.push_back(std::get<wizard_event::Script>(e).text);
    return out;
}

}  // namespace

TEST(Runner, ExitCodesAreReportedUnchanged) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::int32_t code;
    };
    const Case cases[] = {
        {"plain", {"exit", "1603"}, 1603},
        {"zero", {"exit", "0"}, 0},
        {"ntstatus", {"status", "C0000005"}, -1073741819},  // logged as a negative number
    };
    for (const auto& c : cases) {
        const RunResult r = run_command(request(c.label, c.args, std::chrono::seconds(30)));
        ASSERT_TRUE(r.exit_code.has_value()) << c.label << ": " << r.error;
        EXPECT_EQ(*r.exit_code, c.code);
        EXPECT_EQ(r.end, RunEnd::Exited) << c.label;
        const auto lines = lines_for(c.label);
        ASSERT_EQ(lines.size(), 2u) << c.label;
        EXPECT_EQ(lines[0], c.label + ": run " + quoted_form(child()) + " " + quoted_form(c.args[0]) + " " +
                                quoted_form(c.args[1]));
        EXPECT_TRUE(starts_with(lines[1], c.label + ": exit " + std::to_string(c.code) + " after ")) << lines[1];
        EXPECT_TRUE(ends_with(lines[1], "s")) << lines[1];
    }
}

TEST(Runner, AMissingProgramFailsAtOnce) {
    RunRequest r = request("missing", {"/x"}, std::chrono::seconds(30));
    r.program = "C:\\no such folder\\missing.exe";
    const RunResult result = run_command(r);
    ASSERT_FALSE(result.exit_code.has_value());
    EXPECT_EQ(result.end, RunEnd::Failed);
    EXPECT_TRUE(contains(result.error, "(os error ")) << result.error;
    const auto lines = lines_for("missing");
    ASSERT_EQ(lines.size(), 2u);
    // At once: no wait, no poll. (Wine itself takes a few tenths of a second, more on a busy machine,
    // to refuse a missing program.)
    ASSERT_TRUE(starts_with(lines[1], "missing: FAILED (" + result.error + ") after ")) << lines[1];
    ASSERT_TRUE(ends_with(lines[1], "s")) << lines[1];
    EXPECT_LT(std::stof(lines[1].substr(lines[1].rfind(' ') + 1)), 5.0f) << lines[1];
}

TEST(Runner, ABareNameIsStartedFromTheSystemFolderButLoggedAsGiven) {
    RunRequest r = request("bare", {"/c", "exit 7"}, std::chrono::seconds(30));
    r.program = "cmd";
    const RunResult result = run_command(r);
    ASSERT_TRUE(result.exit_code.has_value()) << result.error;
    EXPECT_EQ(*result.exit_code, 7);
    EXPECT_EQ(lines_for("bare")[0], "bare: run \"cmd\" \"/c\" \"exit 7\"");
}

TEST(Runner, TheTimeLimitEndsTheProgramByForce) {
    const RunResult zero = run_command(request("zero-limit", {"sleep", "60000"}, std::chrono::milliseconds(0)));
    EXPECT_EQ(zero.error, "timed out after 0s (stuck / no response)");
    EXPECT_EQ(zero.end, RunEnd::TimedOut);

    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_command(request("stuck", {"sleep", "600000"}, std::chrono::seconds(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.error, "timed out after 1s (stuck / no response)");
    EXPECT_EQ(r.end, RunEnd::TimedOut);
    const auto lines = lines_for("stuck");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(starts_with(lines[1], "stuck: FAILED (timed out after 1s (stuck / no response)) after ")) << lines[1];
    const float secs = std::stof(lines[1].substr(lines[1].rfind(' ') + 1));
    EXPECT_GE(secs, 1.0f);
}

TEST(Runner, TickersPostRisingValuesWithinTheirRange) {
    EventProxy proxy = make_event_proxy();
    RunRequest r = request("ticking", {"sleep", "600000"}, std::chrono::seconds(2));
    r.on_wait = ticker_on_wait(ProgressTicker{TickerKind::InstallFrom30}, script_sink(proxy));
    run_command(r);
    auto posted = scripts(*proxy.queue);
    ASSERT_GE(posted.size(), 4u);
    float last = 30.0f;
    for (const auto& s : posted) {
        ASSERT_TRUE(starts_with(s, "window.__wiresockProgress(") && ends_with(s, ",'install')")) << s;
        const float v = std::stof(s.substr(26));
        EXPECT_GE(v, last);
        EXPECT_LE(v, 92.0f);
        last = v;
    }
    EXPECT_GT(last, 60.0f);

    r.label = "uninstall-tick";
    r.time_limit = std::chrono::seconds(1);
    r.on_wait = ticker_on_wait(ProgressTicker{TickerKind::Uninstall, 0, 1, 1, 2.0f}, script_sink(proxy));
    run_command(r);
    for (const auto& s : scripts(*proxy.queue)) {
        const float v = std::stof(s.substr(26));
        EXPECT_GE(v, 15.0f) << s;
        EXPECT_LE(v, 30.0f) << s;
    }
}

TEST(Runner, PostingToAnEndedLoopDoesNotStopTheRun) {
    EventProxy proxy = make_event_proxy();
    close_queue(*proxy.queue);
    RunRequest r = request("ended-loop", {"sleep", "600"}, std::chrono::seconds(30));
    r.on_wait = ticker_on_wait(ProgressTicker{TickerKind::InstallFrom50}, script_sink(proxy));
    EXPECT_TRUE(run_command(r).is_exit(0));
}

// A run ended at its limit leaves Windows Installer's service at its work, which the next installation would
// meet: the runner waits, bounded, until the service lets go of its mutex. Here a thread of the test holds
// the service's mutex (Wine's own service never makes it).
TEST(Runner, AfterATimeOutTheServicesWorkIsWaitedFor) {
    struct Case {
        const char* label;
        DWORD held_ms;       // how long the mutex is held after the run is ended
        const char* bound;   // the test build's bound, or null for the shipped ten minutes
        const char* ending;  // the last line's start
    };
    const Case cases[] = {
        {"service-ends", 3000, nullptr, "service-ends: the Windows Installer service ended its work after "},
        {"service-stuck", INFINITE, "2000", "service-stuck: the Windows Installer service was still at work after 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetEnvironmentVariableW(L"QUARN_TEST_MSI_SERVICE_WAIT_MS", c.bound ? widen(c.bound).c_str() : nullptr);
        OwnedHandle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OwnedHandle let_go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread holder([&] {
            const OwnedHandle mutex(CreateMutexW(nullptr, TRUE, MSI_EXECUTE_MUTEX));
            SetEvent(taken.get());
            WaitForSingleObject(let_go.get(), INFINITE);
            ReleaseMutex(mutex.get());
        });
        ASSERT_EQ(WaitForSingleObject(taken.get(), 10000), WAIT_OBJECT_0);
        std::thread releaser([&] {
            if (c.held_ms != INFINITE) {
                Sleep(1000 + c.held_ms);  // the run's one second, then the service's work
                SetEvent(let_go.get());
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = run_command(request(c.label, {"sleep", "600000"}, std::chrono::seconds(1)));
        const auto took = std::chrono::steady_clock::now() - start;
        releaser.join();
        SetEvent(let_go.get());
        holder.join();
        EXPECT_EQ(r.end, RunEnd::TimedOut);
        EXPECT_GE(took, std::chrono::seconds(c.held_ms == INFINITE ? 3 : 4));
        const auto lines = lines_for(c.label);
        ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[2], std::string(c.label) + ": the Windows Installer service is still at work; waiting up to " +
                                (c.bound ? "2" : "600") + "s for it to end");
        EXPECT_TRUE(starts_with(lines[3], c.ending)) << lines[3];
        EXPECT_TRUE(ends_with(lines[3], c.held_ms == INFINITE ? "s; going on" : "s")) << lines[3];
    }
    SetEnvironmentVariableW(L"QUARN_TEST_MSI_SERVICE_WAIT_MS", nullptr);
}
