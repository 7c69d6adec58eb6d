// The whole wizard road on the native side, in a fresh prefix: the page's actions in the page's
// order go through the bridge, the jobs run on their own threads, and the script calls come back.
#include <chrono>
#include <functional>
#include <thread>

#include "runtime/base/constants.h"
#include "stages/app/app_install_plan.h"
#include "startup/jobs.h"
#include "tests/stages/stage_test_util.h"
#include "wizard/bridge.h"

namespace {

// The application is handed to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

// Stands in for the event loop: events are taken from the queue and handled in order.
struct Road {
    EventProxy proxy = make_event_proxy();
    BridgeContext ctx;
    std::vector<std::string> scripts;
    bool exited = false;

    Road() {
        ctx.proxy = proxy;
        ctx.ops.eval_script = [this](const std::string& s) { scripts.push_back(s); };
        ctx.ops.start_job = start_job_thread;
        ctx.ops.start_app = start_installed_app;
        ctx.ops.exit_loop = [this] { exited = true; };
        ctx.ops.log = [](const std::string& line) { log_line(line); };
    }

    // Posts the page message, then runs the loop until a script call with the prefix arrives.
    // Returns the calls that came in meanwhile, the awaited one last.
    std::vector<std::string> act(const std::string& message, const std::string& until_prefix,
                                 std::chrono::seconds limit = std::chrono::seconds(240)) {
        const std::size_t from = scripts.size();
        handle_page_message(proxy, message);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (auto& e : take_events(*proxy.queue)) handle_event(ctx, e);
            for (std::size_t i = from; i < scripts.size(); ++i)
                if (starts_with(scripts[i], until_prefix))
                    return std::vector<std::string>(scripts.begin() + from, scripts.begin() + i + 1);
            if (until_prefix.empty() || std::chrono::steady_clock::now() > deadline)
                return std::vector<std::string>(scripts.begin() + from, scripts.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

}  // namespace

TEST(WizardRoad, FreshInstallFromCheckToFinish) {
    LogMark mark;
    Road road;
    const std::string folder = DEFAULT_INSTALL_DIR;
    // Finish before anything was installed starts nothing, whatever folder the page names.
    road.act(R"({"action":"finish","dir":"C:\\Program Files\\QUARN GAME","run":true})", "");
    EXPECT_TRUE(mark.has("the application was not started: this run installed it nowhere"));
    road.exited = false;

    // The WireSock stage belongs to its own stage tests; here it only has to answer.
    auto calls = road.act(R"({"action":"check_wiresock"})", "window.__wiresock(");
    ASSERT_FALSE(calls.empty());
    ASSERT_TRUE(starts_with(calls.back(), "window.__wiresock(")) << ::testing::PrintToString(calls);
    calls = road.act(R"({"action":"install_wiresock"})", "window.__wiresockDone(");
    ASSERT_FALSE(calls.empty());
    ASSERT_TRUE(starts_with(calls.back(), "window.__wiresockDone(")) << ::testing::PrintToString(calls);
    std::printf("wiresock install answered: %s\n", calls.back().c_str());
    // What the job installed is recorded for a later removal; what it did not install is not.
    const auto setup_key = open_key(HKEY_LOCAL_MACHINE, "Software\\QUARN GAME Setup", KEY_READ);
    const bool recorded = setup_key && read_string(*setup_key, "WireSockProductCode").has_value();
    EXPECT_EQ(recorded, starts_with(calls.back(), "window.__wiresockDone(true"));

    // Under Wine the driver stage ends at once with its skip answer.
    calls = road.act(R"({"action":"check_filter"})", "window.__filter(");
    EXPECT_EQ(calls, std::vector<std::string>{"window.__filter('skip','Not available on this system. QUARN GAME will "
                                              "use its other routing method.')"});

    calls = road.act(R"({"action":"install","dir":"C:\\Program Files\\QUARN GAME"})", "window.__phase(");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "window.__status('Installing files\xE2\x80\xA6')");
    EXPECT_EQ(calls.back(), "window.__phase('finish')");
    std::vector<int> progress;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        int v = -1;
        EXPECT_EQ(std::sscanf(calls[i].c_str(), "window.__progress(%d)", &v), 1) << calls[i];
        progress.push_back(v);
    }
    EXPECT_EQ(progress, app_progress_values(progress.size()));
    std::string seen;
    for (int v : progress) seen += std::to_string(v) + " ";
    std::printf("progress seen: %s\n", seen.c_str());

    // The page names another folder (with a planted program): the folder the install job used is started,
    // by the desktop shell, as the signed-in user.
    write_file(L"C:\\Elsewhere\\QUARN GAME.exe", read_file(path_from(folder) / L"QUARN GAME.exe"));
    road.act(R"({"action":"finish","dir":"C:\\Elsewhere","run":true})", "");
    EXPECT_TRUE(road.exited);
    EXPECT_TRUE(mark.has("asked the desktop shell to start the application"));

    // The machine afterwards.
    const std::filesystem::path dir = path_from(folder);
    std::string started;
    for (int i = 0; i < 100 && started.empty(); ++i) {
        started = read_file(dir / L"quarn-game-started.txt");
        if (started.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(started, "started\n");
    const auto data = path_from(*get_env("ProgramData"));
    EXPECT_EQ(split_lines(read_file(data / L"quarn-game-starts.txt")),
              std::vector<std::string>{folder + "\\QUARN GAME.exe"});
    EXPECT_EQ(split_lines(read_file(data / L"quarn-game-parents.txt")), std::vector<std::string>{"explorer.exe"});
    auto key =
        open_key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME", KEY_READ);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(read_string(*key, "UninstallString").value(), "\"" + folder + "\\uninstall.exe\"");
    EXPECT_FALSE(read_string(*key, "QuietUninstallString").has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / L"uninstall.exe"));
    EXPECT_EQ(read_file(known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame" / L"fresh-install"), "1");
    EXPECT_FALSE(path_exists(working_file(L"QuarnGame-inner-setup.exe")));
    EXPECT_FALSE(path_exists(working_file(L"quarn-wpf.msi")));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ndisrd"));
    EXPECT_TRUE(mark.has("packet filter: skipped (not a native x64 Windows)"));
    EXPECT_TRUE(mark.has("app install: completed successfully (fresh: true)"));
    EXPECT_TRUE(mark.has("finish (launch app: true)"));
}
