#include "wizard/window.h"

#include "runtime/text/os_error.h"
#include "wizard/native/task_dialog.h"
#include "wizard/placement.h"

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"QuarnGameSetupWindow";

// Attribute numbers of DwmSetWindowAttribute, named as the system names them.
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_ = 20;
constexpr DWORD DWMWA_WINDOW_CORNER_PREFERENCE_ = 33;
constexpr DWORD DWMWA_BORDER_COLOR_ = 34;
constexpr DWORD DWMWA_SYSTEMBACKDROP_TYPE_ = 38;
constexpr DWORD DWMWCP_ROUND_ = 2;
constexpr DWORD DWMSBT_TRANSIENTWINDOW_ = 3;
constexpr DWORD DWMWA_COLOR_NONE_ = 0xFFFFFFFE;

struct Margins {
    int left, right, top, bottom;
};
struct BlurBehind {
    DWORD flags;
    BOOL enable;
    HRGN region;
    BOOL transition_on_maximized;
};

using SetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using ExtendFrameFn = HRESULT(WINAPI*)(HWND, const Margins*);
using BlurBehindFn = HRESULT(WINAPI*)(HWND, const BlurBehind*);
using DpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// DWM is taken from the system folder only; systems without a function simply go without its effect.
struct Dwm {
    SetWindowAttributeFn set_attribute = nullptr;
    ExtendFrameFn extend_frame = nullptr;
    BlurBehindFn blur_behind = nullptr;
};

const Dwm& dwm() {
    static const Dwm d = [] {
        Dwm out;
        // Kept loaded for the life of the process.
        if (HMODULE m = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            out.set_attribute = reinterpret_cast<SetWindowAttributeFn>(
                reinterpret_cast<void*>(GetProcAddress(m, "DwmSetWindowAttribute")));
            out.extend_frame = reinterpret_cast<ExtendFrameFn>(
                reinterpret_cast<void*>(GetProcAddress(m, "DwmExtendFrameIntoClientArea")));
            out.blur_behind =
                reinterpret_cast<BlurBehindFn>(reinterpret_cast<void*>(GetProcAddress(m, "DwmEnableBlurBehindWindow")));
        }
        return out;
    }();
    return d;
}

HRESULT set_dwm_attribute(HWND hwnd, DWORD attribute, DWORD value) {
    if (!dwm().set_attribute) return E_NOTIMPL;
    return dwm().set_attribute(hwnd, attribute, &value, sizeof(value));
}

constexpr DWORD WINDOW_STYLE = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_APPWINDOW;

// The outer size that gives the wizard's logical client size at the given DPI.
SIZE outer_size_for_dpi(UINT dpi) {
    RECT rect{0, 0, scale_for_dpi(WIZARD_WIDTH, dpi), scale_for_dpi(WIZARD_HEIGHT, dpi)};
    AdjustWindowRectEx(&rect, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

HMONITOR primary_monitor() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

UINT primary_monitor_dpi() {
    static const DpiForMonitorFn dpi_for_monitor = [] {
        HMODULE m = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return m ? reinterpret_cast<DpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(m, "GetDpiForMonitor")))
                 : nullptr;
    }();
    UINT x = 0, y = 0;
    if (dpi_for_monitor && SUCCEEDED(dpi_for_monitor(primary_monitor(), 0 /*MDT_EFFECTIVE_DPI*/, &x, &y)) && x)
        return x;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_CLOSE:
            // Only the loop decides; before it runs, a close request is ignored.
            if (auto* loop = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
                deliver_close_request(*loop);
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: the same logical size at the new scale, where the system
            // suggests. The web view follows the new size.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            const SIZE size = outer_size_for_dpi(LOWORD(wparam));
            if (suggested)
                SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            // Black with zero alpha: the glass shows through wherever the page does not cover it.
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(hwnd, &ps)) {
                FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                EndPaint(hwnd, &ps);
            }
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool register_window_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void make_transparent(HWND hwnd) {
    // Blur-behind over an empty region makes DWM honour the alpha channel of what is drawn.
    if (!dwm().blur_behind) return;
    HRGN empty = CreateRectRgn(0, 0, -1, -1);
    const BlurBehind bb{0x1 /*DWM_BB_ENABLE*/ | 0x2 /*DWM_BB_BLURREGION*/, TRUE, empty, FALSE};
    (void)dwm().blur_behind(hwnd, &bb);
    if (empty) DeleteObject(empty);
}

// Returns the system's answer to the backdrop request.
HRESULT apply_styling(HWND hwnd) {
    (void)set_dwm_attribute(hwnd, DWMWA_WINDOW_CORNER_PREFERENCE_, DWMWCP_ROUND_);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    (void)set_dwm_attribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE_, 1);
    const HRESULT backdrop = set_dwm_attribute(hwnd, DWMWA_SYSTEMBACKDROP_TYPE_, DWMSBT_TRANSIENTWINDOW_);
    (void)set_dwm_attribute(hwnd, DWMWA_BORDER_COLOR_, DWMWA_COLOR_NONE_);
    if (dwm().extend_frame) {
        const Margins whole{-1, -1, -1, -1};
        (void)dwm().extend_frame(hwnd, &whole);
    }
    return backdrop;
}

void set_icons_from_exe(HWND hwnd) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The icons stay with the window for the rest of the process.
    HICON big = nullptr, small = nullptr;
    if (PrivateExtractIconsW(path.c_str(), 0, 64, 64, &big, nullptr, 1, 0) == 1 && big)
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (PrivateExtractIconsW(path.c_str(), 0, 32, 32, &small, nullptr, 1, 0) == 1 && small)
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void centre_on_primary_monitor(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    RECT outer{};
    if (!GetMonitorInfoW(primary_monitor(), &info) || !GetWindowRect(hwnd, &outer)) return;
    const WindowPosition pos =
        centred_position(info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top,
                         outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(hwnd, nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND shown_task_window() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            if (!IsWindowVisible(hwnd) || !GetPropW(hwnd, TASK_WINDOW_MARK)) return TRUE;
            *reinterpret_cast<HWND*>(lp) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

Expected<WizardWindow> build_window(EventLoop& loop) {
    if (!register_window_class()) return Expected<WizardWindow>::failure(last_os_error_text());
    // No caption and no sizing frame; the system menu and the two boxes only exist until the styling
    // clears them, so the taskbar treats the window like any application window meanwhile. Hidden until
    // it is styled and placed: no plain frame flashes at the screen's corner first.
    const SIZE size = outer_size_for_dpi(primary_monitor_dpi());
    HWND hwnd = CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, WIZARD_TITLE, WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), &loop);
    if (!hwnd) return Expected<WizardWindow>::failure(last_os_error_text());
    WizardWindow window{UniqueWindow(hwnd)};
    make_transparent(hwnd);
    window.backdrop_result = apply_styling(hwnd);
    set_icons_from_exe(hwnd);
    centre_on_primary_monitor(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    return window;
}

bool bring_wizard_forward() {
    HWND other = FindWindowW(WINDOW_CLASS, nullptr);
    // Without its page the window is out of sight, and a task dialog is what the other setup shows.
    if (!other || !IsWindowVisible(other))
        if (HWND task = shown_task_window()) other = task;
    if (!other) return false;
    if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
    // Allowed: the user has just started this setup, so it may hand the foreground on.
    SetForegroundWindow(other);
    return true;
}

void start_window_drag(HWND hwnd) {
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    const LPARAM packed = static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(cursor.x)) |
                                              (static_cast<DWORD>(static_cast<WORD>(cursor.y)) << 16));
    PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, packed);
}
