// The wizard window after it is built: styles, size at 96 DPI, centring, icons, close request, drag.
// This program carries the setup's icon group, as the exe does.
#include <gtest/gtest.h>

#include <string>

#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"
#include "wizard/placement.h"
#include "wizard/window.h"

namespace {

// What the window looked like when it was first shown.
struct FirstShow {
    bool seen = false;
    RECT rect{};
    LONG_PTR style = 0;
};
FirstShow g_first_show;

LRESULT CALLBACK watch_show(int code, WPARAM wp, LPARAM lp) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && call->message == WM_SHOWWINDOW && call->wParam && !g_first_show.seen) {
        wchar_t cls[64] = {};
        GetClassNameW(call->hwnd, cls, 64);
        if (std::wstring(cls) == L"QuarnGameSetupWindow") {
            g_first_show.seen = true;
            GetWindowRect(call->hwnd, &g_first_show.rect);
            g_first_show.style = GetWindowLongPtrW(call->hwnd, GWL_STYLE);
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

struct Fixture : ::testing::Test {
    void SetUp() override {
        auto made = create_event_loop();
        ASSERT_TRUE(made.has_value()) << made.error();
        loop = std::move(*made);
        loop->end_process_on_exit = false;
        auto built = build_window(*loop);
        ASSERT_TRUE(built.has_value()) << built.error();
        window = std::move(*built);
    }
    EventLoopPtr loop;
    WizardWindow window;
};

TEST_F(Fixture, StyledFramelessInTheTaskbar) {
    const HWND hwnd = window.get();
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);  // no decorations, not resizable
    EXPECT_NE(style & WS_POPUP, 0);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_NE(ex & WS_EX_APPWINDOW, 0);
    EXPECT_EQ(ex & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0);
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);

    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(narrow(title), "QUARN GAME Setup");
}

TEST(WindowShow, ShownOnlyOnceStyledAndCentred) {
    g_first_show = {};
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, watch_show, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    auto loop = create_event_loop();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    (*loop)->end_process_on_exit = false;
    auto window = build_window(**loop);
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(window.has_value()) << window.error();

    ASSERT_TRUE(g_first_show.seen);
    EXPECT_EQ(g_first_show.style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const WindowPosition want = centred_position(info.rcMonitor.right - info.rcMonitor.left,
                                                 info.rcMonitor.bottom - info.rcMonitor.top, 400, 330);
    EXPECT_EQ(g_first_show.rect.left, want.x);
    EXPECT_EQ(g_first_show.rect.top, want.y);
    EXPECT_TRUE(IsWindowVisible(window->get()));
}

// Moved to a monitor of another scale: the same logical size at the new scale, where the system says.
TEST_F(Fixture, NewScaleKeepsTheLogicalSizeAtTheSuggestedPlace) {
    struct Case {
        UINT dpi;
        RECT suggested;
        RECT want;
    };
    const Case cases[] = {
        {144, {100, 120, 700, 615}, {100, 120, 700, 615}},
        // The suggestion's size is the system's guess; the window keeps 400 x 330 logical pixels.
        {120, {30, 40, 600, 500}, {30, 40, 530, 453}},
        {96, {-200, 10, 300, 400}, {-200, 10, 200, 340}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        RECT suggested = c.suggested;
        SendMessageW(window.get(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));
        RECT r{};
        ASSERT_TRUE(GetWindowRect(window.get(), &r));
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST_F(Fixture, SizeAtNinetySixDpiAndCentredOnThePrimaryMonitor) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window.get(), &r));
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 330);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const int mw = info.rcMonitor.right - info.rcMonitor.left, mh = info.rcMonitor.bottom - info.rcMonitor.top;
    const WindowPosition want = centred_position(mw, mh, 400, 330);
    EXPECT_EQ(r.left, want.x);
    EXPECT_EQ(r.top, want.y);
    EXPECT_GT(r.left, 0);  // the harness's screen is larger than the window
}

TEST_F(Fixture, IconsFromTheRunningProgram) {
    const auto big = reinterpret_cast<HICON>(SendMessageW(window.get(), WM_GETICON, ICON_BIG, 0));
    const auto small = reinterpret_cast<HICON>(SendMessageW(window.get(), WM_GETICON, ICON_SMALL, 0));
    EXPECT_EQ(icon_width(big), 64);
    EXPECT_EQ(icon_width(small), 32);
    // The group itself: index 0 of this program holds all six sizes.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int size : {16, 24, 32, 48, 64, 256}) {
        HICON icon = nullptr;
        ASSERT_EQ(PrivateExtractIconsW(self, 0, size, size, &icon, nullptr, 1, 0), 1u) << size;
        EXPECT_EQ(icon_width(icon), size);
        DestroyIcon(icon);
    }
}

TEST_F(Fixture, DwmComesFromTheSystemFolder) {
    const HMODULE dwm = GetModuleHandleW(L"dwmapi.dll");
    ASSERT_NE(dwm, nullptr);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(dwm, path, MAX_PATH);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(to_lower_full(narrow(path)), to_lower_full(narrow(system) + "\\dwmapi.dll"));
}

TEST_F(Fixture, CloseRequestGoesToTheLoopAndKeepsTheWindow) {
    PostMessageW(window.get(), WM_CLOSE, 0, 0);
    int closes = 0, events = 0;
    run_event_loop(
        *loop, [&](const WizardEvent&) { ++events; },
        [&] {
            ++closes;
            request_exit(*loop);
        });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(IsWindow(window.get()));
}

TEST_F(Fixture, DragPostsACaptionPressAtTheCursor) {
    SetCursorPos(321, 123);
    POINT cursor{};
    GetCursorPos(&cursor);
    start_window_drag(window.get());
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, window.get(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(LOWORD(msg.lParam), cursor.x);
    EXPECT_EQ(HIWORD(msg.lParam), cursor.y);
}

TEST_F(Fixture, DestroyedWithItsOwner) {
    const HWND hwnd = window.get();
    { WizardWindow gone = std::move(window); }
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
