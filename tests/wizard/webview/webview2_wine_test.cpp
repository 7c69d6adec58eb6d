// The web-view layer at its COM boundary: build_webview against the stand-in runtime, in a plain window.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/wizard/webview/webview_test_util.h"
#include "wizard/webview.h"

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

    WebViewConfig config(std::optional<std::string> init = std::nullopt) {
        WebViewConfig c;
        c.parent = window;
        c.init_script = std::move(init);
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

std::string client_bounds(HWND window) {
    RECT c{};
    GetClientRect(window, &c);
    return "bounds " + std::to_string(c.left) + " " + std::to_string(c.top) + " " + std::to_string(c.right) + " " +
           std::to_string(c.bottom);
}

TEST(WebView2Layer, FullSessionAtTheComBoundary) {
    Session s;
    register_runtime(HKEY_LOCAL_MACHINE, s.runtimes, "109.0.1518.140");
    set_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--no-sandbox --disable-gpu");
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

    auto view = build_webview(s.config(init));
    ASSERT_TRUE(view.has_value()) << view.error();
    ASSERT_TRUE(s.pump_until_recorded("actions done")) << read_file(s.record);
    evaluate_script(**view, "window.__phase('finish')");
    ASSERT_TRUE(s.pump_until_recorded("execute window.__phase('finish')"));

    const auto lines = s.lines();
    const std::string all = read_file(s.record);
    EXPECT_TRUE(lines_starting(lines, "fault").empty()) << all;
    for (const auto& qi : lines_starting(lines, "qi ")) EXPECT_TRUE(ends_with(qi, " ok")) << qi;

    // Environment: made on a single-threaded apartment, with our options and no white first paint.
    EXPECT_TRUE(has_line(lines, "create use_custom_loader=1 runtime_type=0 user_data=(null) apartment=sta "
                                "default_background=0"))
        << all;
    EXPECT_TRUE(has_line(lines, "options arguments=\"--no-sandbox --disable-gpu\" language=\"\" "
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
    EXPECT_TRUE(starts_with(responses[0], "response http://quarn.localhost/index.html status=200 reason=OK "
                                          "headers=Content-Type: text/html length="))
        << responses[0];
    EXPECT_EQ(body_of(responses[0]), served_page());
    EXPECT_FALSE(contains(body_of(responses[0]), "{{VERSION}}"));
    EXPECT_TRUE(starts_with(responses[1], "response http://quarn.localhost/logo.png status=200 reason=OK "
                                          "headers=Content-Type: image/png length="))
        << responses[1];
    EXPECT_EQ(body_of(responses[1]), read_file(env_path("QUARN_PAGE_DIR") / L"logo.png"));
    EXPECT_TRUE(starts_with(responses[2], "response http://quarn.localhost/img/wordmark.png?v=1 status=200 reason=OK "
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
            << uri << "\n" << all;
    EXPECT_EQ(lines_starting(lines, "released script "),
              (std::vector<std::string>{"released script 1 handler left=0", "released script 2 handler left=0"}));

    view->reset();
    const auto after = s.lines();
    EXPECT_TRUE(has_line(after, "close"));
    EXPECT_EQ(lines_starting(after, "unload refs "),
              std::vector<std::string>{"unload refs environment=1 controller=1 webview=1 settings=1"})
        << read_file(s.record);
}

TEST(WebView2Layer, PerUserRuntimeWithoutInitialisationScript) {
    Session s;
    register_runtime(HKEY_CURRENT_USER, s.runtimes, "120.0.2210.91");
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
        ASSERT_FALSE(view.has_value());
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
