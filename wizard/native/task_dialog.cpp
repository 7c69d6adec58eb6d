#include "wizard/native/task_dialog.h"

#include <commctrl.h>

#include <memory>
#include <utility>
#include <vector>

#include "runtime/text/os_error.h"
#include "runtime/text/win_text.h"

namespace {

// A view in the system's terms. The dialog reads the strings as long as it shows the page, so each page
// lives until the one after the next has replaced it.
struct Page {
    std::wstring title, instruction, content, footer, verification;
    std::vector<std::wstring> button_texts;
    std::vector<TASKDIALOG_BUTTON> buttons;
    TASKDIALOGCONFIG config{};
};

const wchar_t* or_null(const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

struct TaskWindow {
    const TaskHooks& hooks;
    TaskView view;
    std::unique_ptr<Page> page, previous;
    HWND hwnd = nullptr;
    HICON app_icon = nullptr;
    bool ending = false;
};

namespace {

HRESULT CALLBACK on_notify(HWND hwnd, UINT note, WPARAM wp, LPARAM lp, LONG_PTR data);

HICON app_icon() {
    // The exe's own icon group (its first icon resource), at the size the dialog gives a main icon.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
}

std::unique_ptr<Page> make_page(TaskWindow& d, const TaskView& v) {
    auto p = std::make_unique<Page>();
    p->title = widen(v.title);
    p->instruction = widen(v.instruction);
    p->content = widen(v.content);
    p->footer = widen(v.footer);
    if (v.verification) p->verification = widen(*v.verification);
    // A right-to-left push button draws its text a margin off the centre on some systems (Wine's, for
    // one) and cuts its first letter when the text fills it: a no-break space on each side gives it room.
    const std::wstring pad = v.right_to_left && !v.command_links ? L"\u00A0" : L"";
    for (const TaskButton& b : v.buttons) p->button_texts.push_back(pad + widen(b.text) + pad);
    for (std::size_t i = 0; i < v.buttons.size(); ++i) p->buttons.push_back({v.buttons[i].id, p->button_texts[i].c_str()});

    TASKDIALOGCONFIG& c = p->config;
    c.cbSize = sizeof c;
    c.hInstance = GetModuleHandleW(nullptr);
    // Escape and the title bar's close always ask the hooks (as TASK_CANCEL); the timer drives the views.
    c.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER;
    if (v.command_links) c.dwFlags |= TDF_USE_COMMAND_LINKS;
    if (v.links) c.dwFlags |= TDF_ENABLE_HYPERLINKS;
    if (v.right_to_left) c.dwFlags |= TDF_RTL_LAYOUT;
    if (v.progress) c.dwFlags |= TDF_SHOW_PROGRESS_BAR;
    if (v.verification && v.verification_checked) c.dwFlags |= TDF_VERIFICATION_FLAG_CHECKED;
    c.pszWindowTitle = p->title.c_str();
    switch (v.icon) {
        case TaskIcon::App:
            if (d.app_icon) {
                c.dwFlags |= TDF_USE_HICON_MAIN;
                c.hMainIcon = d.app_icon;
            }
            break;
        case TaskIcon::Warning: c.pszMainIcon = TD_WARNING_ICON; break;
        case TaskIcon::Error: c.pszMainIcon = TD_ERROR_ICON; break;
        case TaskIcon::None: break;
    }
    c.pszMainInstruction = or_null(p->instruction);
    c.pszContent = or_null(p->content);
    c.pszFooter = or_null(p->footer);
    c.pszVerificationText = v.verification ? p->verification.c_str() : nullptr;
    c.cButtons = static_cast<UINT>(p->buttons.size());
    c.pButtons = p->buttons.empty() ? nullptr : p->buttons.data();
    c.nDefaultButton = v.default_button;
    c.pfCallback = on_notify;
    c.lpCallbackData = reinterpret_cast<LONG_PTR>(&d);
    return p;
}

// What a page cannot say in its configuration: disabled buttons and the bar's position.
void apply_states(const TaskWindow& d) {
    for (const TaskButton& b : d.view.buttons)
        if (!b.enabled) SendMessageW(d.hwnd, TDM_ENABLE_BUTTON, b.id, FALSE);
    if (d.view.progress) SendMessageW(d.hwnd, TDM_SET_PROGRESS_BAR_POS, *d.view.progress, 0);
}

void set_text(TaskWindow& d, TASKDIALOG_ELEMENTS element, std::wstring& kept, const std::string& text) {
    kept = widen(text);
    SendMessageW(d.hwnd, TDM_SET_ELEMENT_TEXT, element, reinterpret_cast<LPARAM>(kept.c_str()));
}

HRESULT CALLBACK on_notify(HWND hwnd, UINT note, WPARAM wp, LPARAM lp, LONG_PTR data) {
    TaskWindow& d = *reinterpret_cast<TaskWindow*>(data);
    d.hwnd = hwnd;
    switch (note) {
        case TDN_CREATED:
            SetPropW(hwnd, TASK_WINDOW_MARK, reinterpret_cast<HANDLE>(1));
            // The title bar and the taskbar show the setup's own icon.
            if (d.app_icon) {
                SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(d.app_icon));
                SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(d.app_icon));
            }
            apply_states(d);
            break;
        case TDN_NAVIGATED: apply_states(d); break;
        case TDN_BUTTON_CLICKED:
            if (d.ending || !d.hooks.clicked) return S_OK;
            return d.hooks.clicked(d.hooks.context, d, static_cast<int>(wp)) ? S_OK : S_FALSE;
        case TDN_VERIFICATION_CLICKED:
            if (d.hooks.verification) d.hooks.verification(d.hooks.context, d, wp != 0);
            break;
        case TDN_HYPERLINK_CLICKED:
            if (d.hooks.link && lp) d.hooks.link(d.hooks.context, d, narrow(reinterpret_cast<const wchar_t*>(lp)));
            break;
        case TDN_TIMER:
            if (d.hooks.tick && !d.ending) d.hooks.tick(d.hooks.context, d);
            break;
        default: break;
    }
    return S_OK;
}

}  // namespace

Expected<int> run_task_dialog(const TaskView& first, const TaskHooks& hooks) {
    TaskWindow d{hooks, first, nullptr, nullptr};
    d.app_icon = app_icon();
    d.page = make_page(d, first);
    int button = 0;
    const HRESULT hr = TaskDialogIndirect(&d.page->config, &button, nullptr, nullptr);
    if (FAILED(hr)) return Expected<int>::failure(hresult_text(hr));
    return button;
}

void show_view(TaskWindow& d, const TaskView& next) {
    if (!same_layout(d.view, next)) {
        d.view = next;
        d.previous = std::move(d.page);
        d.page = make_page(d, next);
        SendMessageW(d.hwnd, TDM_NAVIGATE_PAGE, 0, reinterpret_cast<LPARAM>(&d.page->config));
        return;
    }
    const TaskView was = std::exchange(d.view, next);
    Page& p = *d.page;
    if (next.instruction != was.instruction) set_text(d, TDE_MAIN_INSTRUCTION, p.instruction, next.instruction);
    if (next.content != was.content) set_text(d, TDE_CONTENT, p.content, next.content);
    if (next.footer != was.footer) set_text(d, TDE_FOOTER, p.footer, next.footer);
    for (std::size_t i = 0; i < next.buttons.size(); ++i)
        if (next.buttons[i].enabled != was.buttons[i].enabled)
            SendMessageW(d.hwnd, TDM_ENABLE_BUTTON, next.buttons[i].id, next.buttons[i].enabled);
    if (next.progress && next.progress != was.progress)
        SendMessageW(d.hwnd, TDM_SET_PROGRESS_BAR_POS, *next.progress, 0);
}

void end_task_dialog(TaskWindow& d, int button) {
    d.ending = true;
    // A button held off (Close, while the setup waits to close) is clicked too.
    SendMessageW(d.hwnd, TDM_ENABLE_BUTTON, button, TRUE);
    SendMessageW(d.hwnd, TDM_CLICK_BUTTON, button, 0);
}

HWND task_dialog_window(const TaskWindow& d) { return d.hwnd; }
