// The web-view layer at its COM boundary: build_webview against the stand-in runtime, in a plain window.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/files/work_folder.h"
#include "tests/harness/unix_calls.h"
#include "tests/wizard/webview/webview_test_util.h"
#include "wizard/webview.h"
#include "wizard/window.h"

using namespace webview_test;

namespace {

struct Session {
    std::filesystem::path folder = unique_temp_folder("webview");
    std::filesystem::path record = folder / L"record.txt";
    std::filesystem::path actions = folder / L"actions.txt";
    std::filesystem::path runtimes = folder / L"runtimes";
    HWND window = nullptr;
    std::vector<std::string> messages;

    Session() {
        unregister_runtimes();
        set_env("QUARN_STANDIN_RECORD", path_text(record));
        set_env("QUARN_STANDIN_ACTIONS", path_text(actions));
        set_env("QUARN_STANDIN_FAIL", "");
        SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
        write_file(actions, "");
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QuarnWebViewTestWindow";
            RegisterClassW(&wc);
            registered = true;
        }
        RECT r{0, 0, 400, 330};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        window = CreateWindowExW(0, L"QuarnWebViewTestWindow", L"test", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~Session() {
        DestroyWindow(window);
        unregister_runtimes();
    }

    WebViewConfig config(std::vector<std::string> init = {}) {
        WebViewConfig c;
        c.parent = window;
        c.init_scripts = std::move(init);
        c.on_message = [this](const std::string& text) { messages.push_back(text); };
        c.start_url = "quarn://localhost/index.html";
        return c;
    }

    std::vector<std::string> lines() const { return split_lines(read_file(record)); }

    // Runs this thread's messages (the runtime's callbacks come through them) until the record holds the line.
    bool pump_until_recorded(const std::string& line, DWORD limit_ms = 20000) {
        const ULONGLONG end = GetTickCount64() + limit_ms;
        while (GetTickCount64() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (has_line(lines(), line)) return true;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return false;
    }
};

// Where the runtime's profile must go: a folder of its own in the run's private working folder.
std::string profile_folder() { return work_folder().value() + "\\webview2-profile"; }

// A switch a user's environment may carry, which would start any program as administrator.
constexpr char USERS_SWITCH[] = "--browser-subprocess-path=C:\\users\\Public\\run-me.exe";

// The stand-in library at that path is loaded in this process.
bool loaded(const std::filesystem::path& library) { return GetModuleHandleW(library.c_str()) != nullptr; }
std::filesystem::path library_in(const std::filesystem::path& runtime_folder) {
    return runtime_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::string client_bounds(HWND window) {
    RECT c{};
    GetClientRect(window, &c);
    return "bounds " + std::to_string(c.left) + " " + std::to_string(c.top) + " " + std::to_string(c.right) + " " +
           std::to_string(c.bottom);
}

TEST(WebView2Layer, FullSessionAtTheComBoundary) {
    Session s;
    register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
    set_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", USERS_SWITCH);
    write_file(s.actions,
               "request\thttp://quarn.localhost/index.html\n"
               "request\thttp://quarn.localhost/logo.png\n"
               "request\thttp://quarn.localhost/img/wordmark.png?v=1\n"
               "request\thttps://example.com/logo.png\n"
               "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n"
               "message\thttps://example.com/\t{\"action\":\"finish\"}\n"
               "message-json\thttp://quarn.localhost/index.html\n"
               "message\thttp://quarn.localhost/index.html\tnot json at all\n"
               "resize\t520\t410\n"
               "done\n");
    const std::string init = "window.__installed={v:'1\\'2',dir:'C:\\\\Games\\\\Q',to:'3.3.3'};";

    WebViewConfig config = s.config({init});
    config.browser_arguments = "--no-sandbox --disable-gpu";
    auto view = build_webview(config);
    ASSERT_TRUE(view.has_value()) << view.error();
    // Read by the runtime; the programs the jobs start later do not inherit them.
    EXPECT_FALSE(get_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS").has_value());
    EXPECT_FALSE(get_env("WEBVIEW2_DEFAULT_BACKGROUND_COLOR").has_value());
    ASSERT_TRUE(s.pump_until_recorded("actions done")) << read_file(s.record);
    evaluate_script(**view, "window.__phase('finish')");
    ASSERT_TRUE(s.pump_until_recorded("execute window.__phase('finish')"));

    const auto lines = s.lines();
    const std::string all = read_file(s.record);
    EXPECT_TRUE(lines_starting(lines, "fault").empty()) << all;
    for (const auto& qi : lines_starting(lines, "qi ")) EXPECT_TRUE(ends_with(qi, " ok")) << qi;

    // Environment: made on a single-threaded apartment, with our options (the switches we gave, none of
    // the environment's), our profile folder and no white first paint.
    EXPECT_TRUE(has_line(lines, "create use_custom_loader=1 runtime_type=0 user_data=" + profile_folder() +
                                    " apartment=sta default_background=0"))
        << all;
    EXPECT_TRUE(has_line(lines,
                         "options arguments=\"--no-sandbox --disable-gpu\" language=\"\" "
                         "target=\"109.0.1518.140\" sso=0"))
        << all;

    // Controller: in our window, transparent, filling the client area, visible, focused.
    EXPECT_TRUE(has_line(lines, "create_controller parent=window client=400x330")) << all;
    EXPECT_TRUE(has_line(lines, "background 0 0 0 0")) << all;
    EXPECT_TRUE(has_line(lines, "bounds 0 0 400 330")) << all;
    EXPECT_TRUE(has_line(lines, "visible 1")) << all;
    EXPECT_TRUE(has_line(lines, "focus 0")) << all;
    for (const char* setting : {"dev_tools", "zoom", "context_menus", "status_bar"})
        EXPECT_TRUE(has_line(lines, std::string("setting ") + setting + " 0")) << setting;

    // The quarn scheme at its http stand-in, every kind of resource.
    EXPECT_EQ(lines_starting(lines, "filter "), std::vector<std::string>{"filter http://quarn.localhost/* context=0"});

    // Scripts: the bridge first, then the initialisation script as given, both in place before navigating.
    const auto scripts = lines_starting(lines, "script ");
    ASSERT_EQ(scripts.size(), 2u) << all;
    EXPECT_TRUE(contains(scripts[0], "window") && contains(scripts[0], "ipc") &&
                contains(scripts[0], "chrome.webview.postMessage"))
        << scripts[0];
    EXPECT_EQ(scripts[1], "script 2 " + init);
    EXPECT_EQ(lines_starting(lines, "navigate "),
              std::vector<std::string>{"navigate http://quarn.localhost/index.html scripts_completed=2"});

    // Responses: status 200, one Content-Type header, the assets' bytes.
    const auto responses = lines_starting(lines, "response ");
    ASSERT_EQ(responses.size(), 4u) << all;
    EXPECT_TRUE(starts_with(responses[0],
                            "response http://quarn.localhost/index.html status=200 reason=OK "
                            "headers=Content-Type: text/html length="))
        << responses[0];
    EXPECT_EQ(body_of(responses[0]), served_page());
    EXPECT_FALSE(contains(body_of(responses[0]), "{{VERSION}}"));
    EXPECT_TRUE(starts_with(responses[1],
                            "response http://quarn.localhost/logo.png status=200 reason=OK "
                            "headers=Content-Type: image/png length="))
        << responses[1];
    EXPECT_EQ(body_of(responses[1]), read_file(env_path("QUARN_PAGE_DIR") / L"logo.png"));
    EXPECT_TRUE(starts_with(responses[2],
                            "response http://quarn.localhost/img/wordmark.png?v=1 status=200 reason=OK "
                            "headers=Content-Type: image/png length="))
        << responses[2];
    EXPECT_EQ(body_of(responses[2]), read_file(env_path("QUARN_PAGE_DIR") / L"wordmark.png"));
    EXPECT_EQ(responses[3], "response https://example.com/logo.png unfiltered");

    // Messages: strings from our own page only, passed on unchanged.
    EXPECT_EQ(s.messages, (std::vector<std::string>{"{\"action\":\"close\"}", "not json at all"}));

    // Still filling the window after its size changed.
    EXPECT_EQ(lines_starting(lines, "bounds ").back(), client_bounds(s.window)) << all;
    EXPECT_NE(client_bounds(s.window), "bounds 0 0 400 330");

    // Every reference the layer took is given back: per request, per script handler, and at the end.
    for (const char* uri : {"http://quarn.localhost/index.html", "http://quarn.localhost/logo.png",
                            "http://quarn.localhost/img/wordmark.png?v=1"})
        EXPECT_TRUE(has_line(lines, std::string("refs after ") + uri + " request=1 args=1 response=1 stream=1"))
            << uri << "\n"
            << all;
    EXPECT_EQ(lines_starting(lines, "released script "),
              (std::vector<std::string>{"released script 1 handler left=0", "released script 2 handler left=0"}));

    view->reset();
    const auto after = s.lines();
    EXPECT_TRUE(has_line(after, "close"));
    EXPECT_EQ(lines_starting(after, "unload refs "),
              std::vector<std::string>{"unload refs environment=1 controller=1 webview=1 settings=1"})
        << read_file(s.record);
}

TEST(WebView2Layer, ThePageCannotBeReplaced) {
    struct Case {
        const char* name;
        bool old_runtime;
    };
    for (const Case& c : {Case{"current runtime", false}, Case{"runtime without the newer interfaces", true}}) {
        SCOPED_TRACE(c.name);
        Session s;
        register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
        set_env("QUARN_STANDIN_OLD", c.old_runtime ? "1" : "");
        // A reload (F5), a file dropped on the window, a link, a page asking for a window.
        write_file(s.actions,
                   "navigate\thttp://quarn.localhost/index.html\n"
                   "navigate\tfile:///C:/Users/me/Desktop/photo.html\n"
                   "navigate\thttps://example.com/\n"
                   "new-window\thttps://example.com/ad\n"
                   "request\thttp://quarn.localhost/index.html\n"
                   "done\n");
        auto view = build_webview(s.config());
        ASSERT_TRUE(view.has_value()) << view.error();
        ASSERT_TRUE(s.pump_until_recorded("actions done")) << read_file(s.record);
        set_env("QUARN_STANDIN_OLD", "");
        const auto lines = s.lines();
        const std::string all = read_file(s.record);
        EXPECT_TRUE(lines_starting(lines, "fault").empty()) << all;
        for (const auto& qi : lines_starting(lines, "qi ")) EXPECT_TRUE(ends_with(qi, " ok")) << qi;
        EXPECT_EQ(lines_starting(lines, "navigation "),
                  (std::vector<std::string>{
                      "navigation http://quarn.localhost/index.html allowed",
                      "navigation http://quarn.localhost/index.html cancelled",
                      "navigation file:///C:/Users/me/Desktop/photo.html cancelled",
                      "navigation https://example.com/ cancelled",
                  }))
            << all;
        EXPECT_TRUE(has_line(lines, "new window https://example.com/ad handled")) << all;
        // The page itself is still served.
        EXPECT_EQ(lines_starting(lines, "response ").size(), 1u) << all;
        // Browser keys and drops from outside are off where the runtime has the switches.
        EXPECT_EQ(has_line(lines, "setting accelerator_keys 0"), !c.old_runtime) << all;
        EXPECT_EQ(has_line(lines, "external_drop 0"), !c.old_runtime) << all;
    }
}

TEST(WebView2Layer, OnlyTheBrowserOrThePageRendererEndsThePage) {
    Session s;
    register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
    // A frame renderer, an unresponsive renderer and the GPU process leave the page; the renderer's exit
    // ends it, once, however many failures follow.
    write_file(s.actions,
               "process-failed\t3\n"
               "process-failed\t2\n"
               "process-failed\t6\n"
               "done\n"
               "process-failed\t1\n"
               "process-failed\t0\n"
               "done\n");
    std::vector<std::string> gone_after;
    WebViewConfig c = s.config();
    c.on_page_gone = [&] { gone_after = lines_starting(s.lines(), "process failed "); };
    auto view = build_webview(c);
    ASSERT_TRUE(view.has_value()) << view.error();
    ASSERT_TRUE(s.pump_until_recorded("process failed 0 reported")) << read_file(s.record);
    EXPECT_TRUE(lines_starting(s.lines(), "fault").empty()) << read_file(s.record);
    EXPECT_EQ(gone_after, (std::vector<std::string>{"process failed 3", "process failed 3 reported", "process failed 2",
                                                    "process failed 2 reported", "process failed 6",
                                                    "process failed 6 reported", "process failed 1"}))
        << read_file(s.record);
}

// The wizard window on a monitor of another scale, and activated again: the web view follows.
TEST(WebView2Layer, FollowsTheWindowToANewScaleAndTakesTheKeysBack) {
    Session s;
    register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
    write_file(s.actions, "done\n");
    auto loop = create_event_loop();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    (*loop)->end_process_on_exit = false;
    auto window = build_window(**loop);
    ASSERT_TRUE(window.has_value()) << window.error();
    WebViewConfig c = s.config();
    c.parent = window->get();
    auto view = build_webview(c);
    ASSERT_TRUE(view.has_value()) << view.error();
    ASSERT_TRUE(s.pump_until_recorded("actions done")) << read_file(s.record);
    EXPECT_EQ(lines_starting(s.lines(), "bounds ").back(), "bounds 0 0 400 330");

    RECT suggested{50, 60, 650, 555};
    SendMessageW(window->get(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT r{};
    GetWindowRect(window->get(), &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 495);
    EXPECT_EQ(lines_starting(s.lines(), "bounds ").back(), "bounds 0 0 600 495") << read_file(s.record);

    // Activated by Alt+Tab or by a click: the page gets the keys back either way; losing the
    // activation asks for nothing.
    for (const WORD how : {WA_ACTIVE, WA_CLICKACTIVE}) {
        const std::size_t focused = lines_starting(s.lines(), "focus ").size();
        SendMessageW(window->get(), WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(lines_starting(s.lines(), "focus ").size(), focused);
        SendMessageW(window->get(), WM_ACTIVATE, how, 0);
        const auto focus = lines_starting(s.lines(), "focus ");
        ASSERT_EQ(focus.size(), focused + 1) << how << "\n" << read_file(s.record);
        EXPECT_EQ(focus.back(), "focus 0");
    }
    EXPECT_TRUE(lines_starting(s.lines(), "fault").empty()) << read_file(s.record);
    view->reset();
}

// The elevated browser writes its profile by path: into a folder of the run's own, which only
// administrators may enter and nobody may rename while it is held, whatever the user's folders say; it
// goes when the setup ends. Without a private folder there is no web view at all.
TEST(WebView2Layer, TheProfileIsAPrivateFolderOfTheRunAndGoesAtTheEnd) {
    const std::string local = get_env("LOCALAPPDATA").value_or("");
    ASSERT_FALSE(local.empty());
    const std::filesystem::path users_folder = unique_temp_folder("webview-users-profile");
    std::filesystem::path made;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Session s;
        register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
        set_env("LOCALAPPDATA", path_text(users_folder));
        set_env("WEBVIEW2_USER_DATA_FOLDER", path_text(users_folder));
        write_file(s.actions, "done\n");
        auto view = build_webview(s.config());
        set_env("LOCALAPPDATA", local);
        SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
        ASSERT_TRUE(view.has_value()) << view.error() << "\n" << read_file(s.record);
        ASSERT_TRUE(s.pump_until_recorded("actions done"));
        const auto created = lines_starting(s.lines(), "create ");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_TRUE(contains(created[0], " user_data=" + profile_folder() + " ")) << created[0];
        made = path_from(profile_folder());
        // The runtime wrote there; nothing went into the user's folders.
        EXPECT_TRUE(path_exists(made / L"standin-profile"));
        EXPECT_TRUE(std::filesystem::is_empty(users_folder));
        const auto facts = access_facts_at(made);
        ASSERT_TRUE(facts) << facts.error();
        EXPECT_TRUE(is_setup_own_access(*facts));
        EXPECT_FALSE(MoveFileW(made.c_str(), (made.wstring() + L"-moved").c_str())) << "renamed while held";
        view->reset();
        end_webview_profile();
        EXPECT_FALSE(path_exists(made)) << "the profile outlived the end";
    }
    {
        end_work_folder();
        Session s;
        register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
        const NoWorkingFolderPossible no_folder;
        auto view = build_webview(s.config());
        ASSERT_FALSE(view.has_value()) << read_file(s.record);
        EXPECT_TRUE(contains(view.error(), "no folder for its profile")) << view.error();
        EXPECT_TRUE(lines_starting(s.lines(), "create ").empty()) << read_file(s.record);
    }
    EXPECT_FALSE(path_exists(path_from(local) / L"QuarnGame" / L"WebView2"));
}

TEST(WebView2Layer, WithoutInitialisationScript) {
    Session s;
    register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "120.0.2210.91");
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);
    write_file(s.actions, "done\n");

    auto view = build_webview(s.config());
    ASSERT_TRUE(view.has_value()) << view.error() << "\n" << read_file(s.record);
    ASSERT_TRUE(s.pump_until_recorded("actions done"));
    const auto lines = s.lines();
    EXPECT_TRUE(lines_starting(lines, "fault").empty()) << read_file(s.record);
    EXPECT_EQ(lines_starting(lines, "script ").size(), 1u);
    EXPECT_TRUE(has_line(lines, "options arguments=\"\" language=\"\" target=\"120.0.2210.91\" sso=0"))
        << read_file(s.record);
    EXPECT_TRUE(has_line(lines, "navigate http://quarn.localhost/index.html scripts_completed=1"));
}

// A runtime registered for the user alone lies in a folder that user may change: the elevated setup never
// loads it, also when the machine has none, and takes the machine's when it has one.
TEST(WebView2Layer, OnlyTheMachinesRuntimeIsLoaded) {
    const std::filesystem::path users = L"C:\\users\\Public\\EdgeWebView";
    struct Case {
        const char* name;
        bool machine_runtime;
    };
    for (const Case& c : {Case{"the user's alone", false}, Case{"the user's beside the machine's", true}}) {
        SCOPED_TRACE(c.name);
        Session s;
        const auto users_runtime = register_runtime(HKEY_CURRENT_USER, users / widen(std::to_string(GetTickCount64())),
                                                    "120.0.2210.91");
        if (c.machine_runtime) register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
        write_file(s.actions, "done\n");
        auto view = build_webview(s.config());
        EXPECT_FALSE(loaded(library_in(users_runtime))) << read_file(s.record);
        EXPECT_FALSE(contains(read_file(s.record), "library loaded " + path_text(library_in(users_runtime))));
        if (!c.machine_runtime) {
            ASSERT_FALSE(view.has_value());
            EXPECT_TRUE(contains(view.error(), "the WebView2 runtime is not installed")) << view.error();
            EXPECT_TRUE(lines_starting(s.lines(), "create ").empty()) << read_file(s.record);
            continue;
        }
        ASSERT_TRUE(view.has_value()) << view.error();
        ASSERT_TRUE(s.pump_until_recorded("actions done")) << read_file(s.record);
        EXPECT_TRUE(has_line(s.lines(), "options arguments=\"\" language=\"\" target=\"109.0.1518.140\" sso=0"))
            << read_file(s.record);
    }
}

// The runtime's folder, its library's folder and the library must be ones only administrators can change
// (under Wine, others' rights are the Unix permissions); anything else is not loaded at all.
TEST(WebView2Layer, ARuntimeOthersCanChangeIsNotLoaded) {
    const struct {
        const char* name;
        std::function<bool(const std::filesystem::path& runtime)> arrange;
        const char* error;  // <runtime> and <library> stand for the paths
    } cases[] = {
        {"users can change the runtime's folder",
         [](const std::filesystem::path& r) { return unix_calls::chmod(r, 0777); },
         "the WebView2 runtime in \"<runtime>\" is not used: other users can change it"},
        {"users can take the runtime's folder away",
         [](const std::filesystem::path& r) { return unix_calls::chmod(r.parent_path(), 0777); },
         "the WebView2 runtime in \"<runtime>\" is not used: other users can move it away"},
        {"users can change the library's folder",
         [](const std::filesystem::path& r) { return unix_calls::chmod(r / L"EBWebView" / L"x64", 0777); },
         "the WebView2 runtime library \"<library>\" is not loaded: other users can change its folder"},
        {"users can take the library's folder away",
         [](const std::filesystem::path& r) { return unix_calls::chmod(r / L"EBWebView", 0777); },
         "the WebView2 runtime library \"<library>\" is not loaded: other users can move its folder away"},
        {"users can change the library",
         [](const std::filesystem::path& r) { return unix_calls::chmod(library_in(r), 0666); },
         "the WebView2 runtime library \"<library>\" is not loaded: other users can change it"},
        {"the library's folder is a link",
         [](const std::filesystem::path& r) {
             const auto x64 = r / L"EBWebView" / L"x64";
             const auto elsewhere = r.parent_path() / L"elsewhere";
             std::error_code ec;
             std::filesystem::rename(x64, elsewhere, ec);
             return !ec && unix_calls::make_link(x64, elsewhere);
         },
         "is a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const auto runtime = register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
        ASSERT_TRUE(c.arrange(runtime));
        auto view = build_webview(s.config());
        ASSERT_FALSE(view.has_value()) << read_file(s.record);
        const std::string error = replace_all(replace_all(c.error, "<runtime>", replace_all(path_text(runtime), "\\",
                                                                                          "\\\\")),
                                              "<library>", replace_all(path_text(library_in(runtime)), "\\", "\\\\"));
        EXPECT_TRUE(contains(view.error(), error)) << view.error();
        EXPECT_FALSE(loaded(library_in(runtime)));
        EXPECT_TRUE(s.lines().empty()) << read_file(s.record);
    }
}

struct FailureCase {
    const char* name;
    bool registered;
    bool with_library;
    const char* fail;
    std::vector<const char*> error_parts;
};

TEST(WebView2Layer, EveryFailureIsAnErrorWithADescription) {
    const FailureCase cases[] = {
        {"no runtime registered", false, true, "", {"not installed", "EBWebView"}},
        {"registered folder without the library", true, false, "", {"incomplete", "EmbeddedBrowserWebView.dll"}},
        {"entry point refuses", true, true, "entry", {"environment could not be created", "0x80070005"}},
        {"environment creation fails", true, true, "environment", {"environment could not be created", "0x80070002"}},
        {"controller creation fails", true, true, "controller", {"controller could not be created", "0x80004004"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        if (c.registered) register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140", c.with_library);
        set_env("QUARN_STANDIN_FAIL", c.fail);
        auto view = build_webview(s.config());
        ASSERT_FALSE(view.has_value()) << read_file(s.record) << " temp=" << temp_folder() << " exists=" << path_exists(system_temp_folder()) ;
        for (const char* part : c.error_parts) EXPECT_TRUE(contains(view.error(), part)) << view.error();
        EXPECT_TRUE(lines_starting(s.lines(), "fault").empty()) << read_file(s.record);
    }
}

TEST(WebView2Layer, NoWindowIsAnError) {
    Session s;
    register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
    WebViewConfig c = s.config();
    c.parent = nullptr;
    auto view = build_webview(c);
    ASSERT_FALSE(view.has_value());
    EXPECT_FALSE(view.error().empty());
}

}  // namespace
