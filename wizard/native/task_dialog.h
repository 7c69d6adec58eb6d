#pragma once
// The native window: a task dialog of the system's common controls (version 6), modal on the calling
// thread, showing one TaskView after another. Native controls, so the keyboard, screen readers, contrast
// themes and the screen's scale work as Windows gives them. What the user does comes back through hooks,
// on the same thread; a hook may show the next view.
#include <windows.h>

#include <string>

#include "runtime/base/expected.h"
#include "wizard/native/task_view.h"

// Every task dialog of the setup carries this window property, so that a second setup finds it.
inline constexpr wchar_t TASK_WINDOW_MARK[] = L"QuarnGameSetupTaskWindow";

struct TaskWindow;  // the dialog being shown, given to every hook

// Each hook is given the caller's context; a hook left out does nothing.
struct TaskHooks {
    void* context = nullptr;
    // A button (or Escape, or the title bar's close: TASK_CANCEL): true ends the dialog with it, false
    // keeps it open. None: every button ends it.
    bool (*clicked)(void* context, TaskWindow&, int button) = nullptr;
    void (*verification)(void* context, TaskWindow&, bool checked) = nullptr;
    void (*link)(void* context, TaskWindow&, const std::string& address) = nullptr;
    // About every 200 ms while the dialog shows.
    void (*tick)(void* context, TaskWindow&) = nullptr;
};

// Shows the view and blocks until a button ends the dialog: that button. Error: why the system showed none.
Expected<int> run_task_dialog(const TaskView& first, const TaskHooks& hooks);

// From a hook: the dialog shows `next`, changing texts, the bar and the buttons' states in place when the
// layout stays (same_layout), else as a new page. The window's title and reading order are those of the
// first view: a view of another language needs a dialog of its own.
void show_view(TaskWindow& dialog, const TaskView& next);
// From a hook: ends the dialog as the button would, without asking the clicked hook again.
void end_task_dialog(TaskWindow& dialog, int button);
// The dialog's window, to own or disable while another modal window shows.
HWND task_dialog_window(const TaskWindow& dialog);
