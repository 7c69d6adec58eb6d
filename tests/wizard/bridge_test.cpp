// The page bridge against a recording stand-in for the window, web view, system and log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "wizard/bridge.h"
#include "wizard/placement.h"

namespace {

std::string describe(const WizardEvent& event) {
    using namespace wizard_event;
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Drag>)
                return "Drag";
            else if constexpr (std::is_same_v<E, Browse>)
                return "Browse(" + e.dir + ")";
            else if constexpr (std::is_same_v<E, CheckWiresock>)
                return "CheckWiresock";
            else if constexpr (std::is_same_v<E, InstallWiresock>)
                return "InstallWiresock";
            else if constexpr (std::is_same_v<E, PurgeWiresock>)
                return "PurgeWiresock";
            else if constexpr (std::is_same_v<E, CheckSingbox>)
                return "CheckSingbox";
            else if constexpr (std::is_same_v<E, CheckFilter>)
                return "CheckFilter";
            else if constexpr (std::is_same_v<E, CheckFolder>)
                return "CheckFolder(" + e.dir + ")";
            else if constexpr (std::is_same_v<E, Install>)
                return "Install(" + e.dir + ")";
            else if constexpr (std::is_same_v<E, Finish>)
                return "Finish(" + e.dir + (e.run ? ", run)" : ", no run)");
            else if constexpr (std::is_same_v<E, SaveLog>)
                return "SaveLog";
            else if constexpr (std::is_same_v<E, Close>)
                return "Close";
            else if constexpr (std::is_same_v<E, JobEnded>)
                return "JobEnded";
            else
                return "Script(" + e.text + ")";
        },
        event);
}

std::string parsed(std::string_view text) {
    const auto event = parse_page_message(text);
    return event ? describe(*event) : "ignored";
}

const std::string DEFAULT = "C:\\Program Files\\QUARN GAME";

TEST(PageMessage, ActionsAndFields) {
    const struct {
        const char* text;
        std::string want;
    } cases[] = {
        {R"({"action":"drag"})", "Drag"},
        {R"({"action":"close"})", "Close"},
        {R"({"action":"check_wiresock"})", "CheckWiresock"},
        {R"({"action":"install_wiresock"})", "InstallWiresock"},
        {R"({"action":"purge_wiresock"})", "PurgeWiresock"},
        {R"({"action":"check_singbox","extra":[1,2]})", "CheckSingbox"},
        {R"({"action":"check_filter"})", "CheckFilter"},
        {R"({"action":"savelog"})", "SaveLog"},
        {R"({"action":"check_folder","dir":"D:/Games/Q \""})", "CheckFolder(D:/Games/Q \")"},  // checked as given
        {R"({"action":"check_folder"})", "CheckFolder(" + DEFAULT + ")"},
        {R"({"action":"browse","dir":"D:\\Games"})", "Browse(D:\\Games)"},
        {R"({"action":"browse"})", "Browse(" + DEFAULT + ")"},
        {R"({"action":"install","dir":"E:\\Q G"})", "Install(E:\\Q G)"},
        {R"({"action":"install","dir":""})", "Install()"},  // an empty folder stays empty
        {R"({"action":"install","dir":7})", "Install(" + DEFAULT + ")"},
        {R"({"action":"install","dir":null})", "Install(" + DEFAULT + ")"},
        {R"({"action":"finish"})", "Finish(" + DEFAULT + ", run)"},
        {R"({"action":"finish","run":false,"dir":"D:\\G"})", "Finish(D:\\G, no run)"},
        {R"({"action":"finish","run":true,"dir":"D:\\G"})", "Finish(D:\\G, run)"},
        {R"({"action":"finish","run":"false"})", "Finish(" + DEFAULT + ", run)"},
        {R"({"action":"finish","run":0})", "Finish(" + DEFAULT + ", run)"},
        {" \n {\"action\":\"drag\"} \r\n\t", "Drag"},  // white space around the value is fine
        {R"({"action":"browse","dir":"\u0642\u0648\u0627\u0631\u0646"})", "Browse(قوارن)"},
        // Only the message's own fields count, and a field given twice counts as its last value.
        {R"({"action":"install","opts":{"dir":"D:\\X","run":false},"dir":["E:\\Y"]})", "Install(" + DEFAULT + ")"},
        {R"({"action":"finish","dir":{"dir":"D:\\X"},"run":[false]})", "Finish(" + DEFAULT + ", run)"},
        {R"({"action":5,"action":"browse","dir":"D:\\X","dir":"E:\\Y"})", "Browse(E:\\Y)"},
        {R"({"action":"finish","run":false,"run":"no"})", "Finish(" + DEFAULT + ", run)"},
        {R"({"action":"install","dir":"D:\\X","dir":null})", "Install(" + DEFAULT + ")"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST(PageMessage, IgnoredMessages) {
    using namespace std::string_view_literals;
    const std::string_view cases[] = {
        "",
        "{\"action\":\"drag\"}\0"sv,  // a NUL is not white space
        "{\"action\":\"drag\"}\0{\"action\":\"close\"}"sv,
        "\xEF\xBB\xBF{\"action\":\"drag\"}",  // a byte-order mark is no part of JSON
        "not json",
        R"({"action":"drag"} x)",                  // anything after the value
        R"({"action":"drag"}{"action":"close"})",  // a second value
        R"({"action":"drag")",                     // cut short
        R"({"action":5})",
        R"({"action":null})",
        R"({"action":["drag"]})",
        R"({"action":"drag","action":{}})",  // the last one counts
        R"({"message":{"action":"drag"}})",
        R"([{"action":"drag"}])",
        R"({"dir":"D:\\G"})",
        R"({})",
        R"(["drag"])",
        R"("drag")",
        R"({"action":"Drag"})",  // names are case-sensitive
        R"({"action":"drag "})",
        R"({"action":"check-wiresock"})",
        R"({"action":"finish_now"})",
    };
    for (const std::string_view text : cases) EXPECT_EQ(parsed(text), "ignored") << text;
}

// A number anywhere in a message is read as far as the JSON library reads it: one too large for a
// double is an error to it, so the message is ignored; any other is only skipped.
TEST(PageMessage, NumbersAreErrorsWhereTheLibrarySaysSo) {
    const std::string below = "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490"
                              "1797758720709633028641669288791094655554785194040263065748867150582068190890200070838367"
                              "6273854845817711531764475730270069855571366959622842914819860834936475292719074168444365"
                              "510704342711559699508093042880177904174497791";  // 2^1024 - 2^970 - 1
    const std::string half_way = below.substr(0, below.size() - 1) + "2";
    const std::string numbers[] = {
        "0", "-0", "5", "-12", "18446744073709551616", "-9223372036854775809", "0.5", "-1.25e-3", "1e308",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "-1e309",
        "10e308", "0.1e310", "0.00000000000000001e325", "1e-400", "1e99999999999999999999", "1E+0308",
        below, half_way, below + ".9", half_way + ".0", "-" + half_way, "0." + half_way + "e309",
        "0.0000" + below + "e313",
    };
    for (const std::string& n : numbers) {
        const std::string text = R"({"action":"close","n":)" + n + "}";
        const bool library_reads = !nlohmann::json::parse(text, nullptr, false).is_discarded();
        EXPECT_EQ(parsed(text), library_reads ? "Close" : "ignored") << n;
    }
    EXPECT_EQ(parsed(R"({"action":"close","n":1e309})"), "ignored");  // the library's own verdict, checked once
}

TEST(PageMessage, PostsOnTheProxyInOrderAndSurvivesAnEndedLoop) {
    EventProxy proxy = make_event_proxy();
    handle_page_message(proxy, R"({"action":"install","dir":"D:\\A"})");
    handle_page_message(proxy, "garbage");
    handle_page_message(proxy, R"({"action":"close"})");
    const auto events = take_events(*proxy.queue);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(describe(events[0]), "Install(D:\\A)");
    EXPECT_EQ(describe(events[1]), "Close");

    close_queue(*proxy.queue);
    handle_page_message(proxy, R"({"action":"drag"})");  // dropped, not an error
    EXPECT_TRUE(take_events(*proxy.queue).empty());
}

// Every operation the handler performs, in order.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<EventProxy> job_proxies;
    std::vector<std::string> existing;  // paths that exist
    std::optional<std::string> picked;  // the picker's answer
    int jobs = 0;                       // jobs still running
    bool starts = true;                 // the application is started when asked
    BridgeOps ops() {
        BridgeOps o;
        o.start_drag = [this] { calls.push_back("drag"); };
        o.pick_folder = [this](const std::string& start) {
            calls.push_back("pick " + start);
            return picked;
        };
        o.eval_script = [this](const std::string& s) { calls.push_back("eval " + s); };
        o.exit_loop = [this] { calls.push_back("exit"); };
        o.start_app = [this] {
            calls.push_back("start");
            return starts;
        };
        o.start_job = [this](JobKind kind, const std::string& dir, EventProxy proxy) {
            calls.push_back("job " + std::to_string(static_cast<int>(kind)) + " " + dir);
            job_proxies.push_back(std::move(proxy));
        };
        o.path_exists = [this](const std::string& p) {
            for (const auto& e : existing)
                if (e == p) return true;
            return false;
        };
        o.log = [this](const std::string& line) { calls.push_back("log " + line); };
        o.running_jobs = [this] { return jobs; };
        return o;
    }
};

using Calls = std::vector<std::string>;

TEST(HandleEvent, ShortActionsOnTheLoopThread) {
    using namespace wizard_event;
    const struct {
        WizardEvent event;
        Calls want;
    } cases[] = {
        {Drag{}, {"drag"}},
        {Close{}, {"log closed by user", "exit"}},
        // Which application starts is start-up's to say (the folder the install job used), never the page's.
        {Finish{"D:\\Games\\QUARN GAME", true}, {"log finish (launch app: true)", "start", "exit"}},
        {Finish{"D:\\G", false}, {"log finish (launch app: false)", "exit"}},
        {Script{"window.__progress(12)"}, {"eval window.__progress(12)"}},
    };
    for (const auto& c : cases) {
        Recorder rec;
        handle_event(BridgeContext{rec.ops(), make_event_proxy()}, c.event);
        EXPECT_EQ(rec.calls, c.want) << describe(c.event);
    }
}

// Nothing started the application (no desktop shell): the done view says how to start it, and the setup
// stays until Finish is pressed again.
TEST(HandleEvent, FinishThatStartsNothingSaysHowAndWaits) {
    using namespace wizard_event;
    Recorder rec;
    rec.starts = false;
    const BridgeContext ctx{rec.ops(), make_event_proxy()};
    handle_event(ctx, Finish{"D:\\Games\\QUARN GAME", true});
    EXPECT_EQ(rec.calls, (Calls{"log finish (launch app: true)", "start", "eval window.__notStarted()"}));
    rec.calls.clear();
    handle_event(ctx, Finish{"D:\\Games\\QUARN GAME", false});
    EXPECT_EQ(rec.calls, (Calls{"log finish (launch app: false)", "exit"}));
}

TEST(HandleEvent, SystemCloseRequestExitsWithoutALogLine) {
    Recorder rec;
    handle_event(BridgeContext{rec.ops(), make_event_proxy()}, SystemCloseRequest{});
    EXPECT_EQ(rec.calls, Calls{"exit"});
}

// A close while a stage's job runs waits for it: the page is told, the page's next step is not taken, and
// the setup ends once the last job has ended (a job ending while another still runs does not end it).
TEST(HandleEvent, ACloseWhileAJobRunsWaitsForItsEnd) {
    using namespace wizard_event;
    const std::string closing = "log close asked while a stage runs: the setup closes once it has ended";
    for (const bool by_system : {true, false}) {
        SCOPED_TRACE(by_system ? "the system's close request" : "the page's close");
        Recorder rec;
        rec.jobs = 2;
        const BridgeContext ctx{rec.ops(), make_event_proxy()};
        const auto close = [&] {
            if (by_system)
                handle_event(ctx, SystemCloseRequest{});
            else
                handle_event(ctx, Close{});
        };
        close();
        close();  // asked again meanwhile: said once
        handle_event(ctx, Script{"window.__filter('ok')"});
        handle_event(ctx, CheckFilter{});  // the page's next step
        rec.jobs = 1;
        handle_event(ctx, JobEnded{});
        rec.jobs = 0;
        handle_event(ctx, JobEnded{});
        Calls want = {closing, "eval window.__closing()", "eval window.__filter('ok')",
                      "log the stage has ended: the setup closes", "exit"};
        if (!by_system) {
            want.insert(want.begin(), "log closed by user");
            want.insert(want.begin() + 3, "log closed by user");
        }
        EXPECT_EQ(rec.calls, want);
    }
    // Without a close asked for, a job's end is nothing to the handler.
    Recorder rec;
    handle_event(BridgeContext{rec.ops(), make_event_proxy()}, JobEnded{});
    EXPECT_EQ(rec.calls, Calls{});
}

TEST(HandleEvent, BrowseStartsAtAnExistingFolderElseDriveC) {
    const struct {
        std::string dir;
        std::vector<std::string> existing;
        std::optional<std::string> picked;
        Calls want;
    } cases[] = {
        {"D:\\Games",
         {"D:\\Games"},
         "D:\\Games",
         {"pick D:\\Games", "eval window.__setPath('D:\\\\Games\\\\QUARN GAME')"}},
        {"D:\\Nope",
         {},
         "C:\\Program Files",
         {"pick C:\\", "eval window.__setPath('C:\\\\Program Files\\\\QUARN GAME')"}},
        {"", {}, std::nullopt, {"pick C:\\"}},                                    // cancelled: nothing more
        {"D:\\file.txt", {"D:\\file.txt"}, std::nullopt, {"pick D:\\file.txt"}},  // a file counts too
        {"X", {}, "D:\\it's", {"pick C:\\", "eval window.__setPath('D:\\\\it\\'s\\\\QUARN GAME')"}},
    };
    for (const auto& c : cases) {
        Recorder rec;
        rec.existing = c.existing;
        rec.picked = c.picked;
        handle_event(BridgeContext{rec.ops(), make_event_proxy()}, wizard_event::Browse{c.dir});
        EXPECT_EQ(rec.calls, c.want) << c.dir;
    }
}

TEST(HandleEvent, ChosenFolderGetsTheAppFolderUnlessItEndsInIt) {
    const struct {
        const char* chosen;
        const char* want;
    } cases[] = {
        {"D:\\Games", "D:\\Games\\QUARN GAME"},
        {"D:\\Games\\QUARN GAME", "D:\\Games\\QUARN GAME"},
        {"D:\\", "D:\\QUARN GAME"},  // a root has no last component
        {"D:\\QUARN GAME", "D:\\QUARN GAME"},
        {"D:\\Games\\quarn game", "D:\\Games\\quarn game\\QUARN GAME"},  // case-sensitive
        {"D:\\Games\\QUARN GAME 2", "D:\\Games\\QUARN GAME 2\\QUARN GAME"},
        {"D:\\QUARN GAME\\Games", "D:\\QUARN GAME\\Games\\QUARN GAME"},
        {"\\\\server\\share", "\\\\server\\share\\QUARN GAME"},
        {"\\\\server\\QUARN GAME", "\\\\server\\QUARN GAME\\QUARN GAME"},  // the share root is no component
        {"\\\\server\\share\\QUARN GAME", "\\\\server\\share\\QUARN GAME"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_app_folder(c.chosen), c.want) << c.chosen;
}

TEST(HandleEvent, JobsStartWithAFreshProxyOnTheSameLoop) {
    using namespace wizard_event;
    const struct {
        WizardEvent event;
        JobKind kind;
        std::string dir;
    } cases[] = {
        {CheckWiresock{}, JobKind::CheckWiresock, ""},
        {InstallWiresock{}, JobKind::InstallWiresock, ""},
        {PurgeWiresock{}, JobKind::PurgeWiresock, ""},
        {CheckSingbox{}, JobKind::CheckSingbox, ""},
        {CheckFilter{}, JobKind::CheckFilter, ""},
        {CheckFolder{"D:\\Games\\QUARN GAME"}, JobKind::CheckFolder, "D:\\Games\\QUARN GAME"},
        {Install{"D:\\Games\\QUARN GAME"}, JobKind::Install, "D:\\Games\\QUARN GAME"},
        {Install{""}, JobKind::Install, ""},
        {SaveLog{}, JobKind::SaveLog, ""},
    };
    for (const auto& c : cases) {
        Recorder rec;
        const EventProxy loop = make_event_proxy();
        handle_event(BridgeContext{rec.ops(), loop}, c.event);
        EXPECT_EQ(rec.calls, Calls{"job " + std::to_string(static_cast<int>(c.kind)) + " " + c.dir})
            << describe(c.event);
        ASSERT_EQ(rec.job_proxies.size(), 1u);
        // What the job posts reaches the loop's queue.
        EXPECT_TRUE(post_script(rec.job_proxies[0], "window.__x()"));
        const auto got = take_events(*loop.queue);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(describe(got[0]), "Script(window.__x())");
    }
}

TEST(HandleEvent, SameJobTwiceRunsTwice) {
    Recorder rec;
    const BridgeContext ctx{rec.ops(), make_event_proxy()};
    handle_event(ctx, wizard_event::CheckWiresock{});
    handle_event(ctx, wizard_event::CheckWiresock{});
    EXPECT_EQ(rec.calls.size(), 2u);
}

TEST(InitScript, VersionAndFolderPassThroughEscaping) {
    EXPECT_EQ(installed_script("3.2.1", "C:\\Program Files\\QUARN GAME"),
              "window.__installed={v:'3.2.1',dir:'C:\\\\Program Files\\\\QUARN GAME',to:'3.3.3'};");
    EXPECT_EQ(installed_script("1'0", "D:\\a'b\r\nc"),
              "window.__installed={v:'1\\'0',dir:'D:\\\\a\\'b\\nc',to:'3.3.3'};");
}

TEST(Placement, CentredOnThePrimaryMonitor) {
    const struct {
        int mw, mh, ww, wh;
        WindowPosition want;
    } cases[] = {
        {1920, 1080, 400, 330, {760, 375}},  {1280, 1024, 400, 330, {440, 347}},  // odd remainder dropped
        {1366, 768, 401, 331, {482, 218}},   {400, 330, 400, 330, {0, 0}},
        {300, 200, 400, 330, {0, 0}},     // smaller monitor: top-left corner
        {300, 1080, 400, 330, {0, 375}},  // only too wide
        {1920, 300, 400, 330, {760, 0}},  // only too tall
        {3840, 2160, 800, 660, {1520, 750}}, {401, 331, 400, 330, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(centred_position(c.mw, c.mh, c.ww, c.wh), c.want)
            << c.mw << "x" << c.mh << " " << c.ww << "x" << c.wh;
}

TEST(Placement, LogicalSizeScalesWithDpi) {
    EXPECT_EQ(scale_for_dpi(400, 96), 400);
    EXPECT_EQ(scale_for_dpi(330, 96), 330);
    EXPECT_EQ(scale_for_dpi(400, 144), 600);
    EXPECT_EQ(scale_for_dpi(330, 144), 495);
    EXPECT_EQ(scale_for_dpi(330, 120), 413);  // 412.5 rounds up
    EXPECT_EQ(scale_for_dpi(400, 192), 800);
}

}  // namespace
