#pragma once
// One view of a task dialog, in plain text: what the native window shows, made by whoever drives it.
// Portable, so that views can be built and compared without Windows.
#include <optional>
#include <string>
#include <vector>

// The system's IDCANCEL: Escape and the title bar's close ask for it too.
inline constexpr int TASK_CANCEL = 2;

enum class TaskIcon { None, App, Warning, Error };

struct TaskButton {
    int id = 0;
    std::string text;  // a command link's first line is its title, the rest its note
    bool enabled = true;
    bool operator==(const TaskButton&) const = default;
};

struct TaskView {
    std::string title;        // the window's
    TaskIcon icon = TaskIcon::None;
    std::string instruction;  // the large first line
    std::string content;
    std::string footer;       // may hold one <a href="...">link</a> when links is set
    std::vector<TaskButton> buttons;
    int default_button = 0;
    bool command_links = false;  // the buttons as large links, one a line
    bool links = false;          // content and footer may hold <a> links
    bool right_to_left = false;
    std::optional<int> progress;                // a bar, 0 to 100
    std::optional<std::string> verification;    // a check box under the content
    bool verification_checked = false;
    bool operator==(const TaskView&) const = default;
};

// Whether a view can follow another by changing the texts, the bar and which buttons are enabled, or
// needs a new page (a new set of controls).
inline bool same_layout(const TaskView& a, const TaskView& b) {
    if (a.buttons.size() != b.buttons.size()) return false;
    for (std::size_t i = 0; i < a.buttons.size(); ++i)
        if (a.buttons[i].id != b.buttons[i].id || a.buttons[i].text != b.buttons[i].text) return false;
    return a.title == b.title && a.icon == b.icon && a.default_button == b.default_button &&
           a.command_links == b.command_links && a.links == b.links && a.right_to_left == b.right_to_left &&
           a.progress.has_value() == b.progress.has_value() && a.verification == b.verification &&
           a.instruction.empty() == b.instruction.empty() && a.content.empty() == b.content.empty() &&
           a.footer.empty() == b.footer.empty();
}
