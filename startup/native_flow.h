#pragma once
// The native wizard's state and views: what the page's script keeps and shows (its views, its bar over
// the stages' spans, its lines and texts), kept from what the stages' run reports instead of from page
// calls. The run itself and the window are the caller's. Portable.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "startup/page_language.h"
#include "startup/stage_road.h"
#include "wizard/native/task_view.h"

// The native wizard's buttons; closing (Escape, the title bar, its Close button) is TASK_CANCEL.
inline constexpr int NATIVE_GO = 100;  // Install, Update or Try again
inline constexpr int NATIVE_CHANGE = 101;
inline constexpr int NATIVE_LANGUAGE = 102;
inline constexpr int NATIVE_SAVE_LOG = 103;
inline constexpr int NATIVE_FINISH = 104;

enum class NativeView { First, Progress, Done, Failed };
enum class FailedAt { Nowhere, WireSock, App };
enum class LogSave { Idle, Saving, Saved, NotSaved };

// What the run and the log job report, in the order they report it.
namespace run_event {
struct FolderTaken {};  // the folder check took it: the stages run
struct FolderRefused {
    std::string text;  // the folder rule's reason, in the page's words
};
struct Step {
    RoadStep step;
};
struct Bar {
    double percent;  // of the running stage's own span
};
struct WireSockFailed {
    std::string message;  // the stage's bilingual explanation
};
struct AppFailed {
    std::string text;  // the stage's words
};
struct Installed {
    std::string folder;  // the folder the installer used
};
struct Stopped {};  // a close was asked for: the run went no further
struct LogSaved {
    bool ok;
    std::string text;  // where the bundle went, or why it did not
};
}  // namespace run_event
using RunEvent = std::variant<run_event::FolderTaken, run_event::FolderRefused, run_event::Step, run_event::Bar, run_event::WireSockFailed,
                              run_event::AppFailed, run_event::Installed, run_event::Stopped, run_event::LogSaved>;

struct NativeFlow {
    PageLanguage language = PageLanguage::English;
    bool update = false;       // an installed copy was found: Update, and its folder
    std::string folder;        // the install folder, as shown and as the next attempt takes it
    std::string help_address;  // the WebView2 help page the first view links to
    NativeView view = NativeView::First;
    bool checking = false;  // an attempt's folder check runs: the first view waits for it
    std::string refusal;    // why the folder was refused, while the first view shows it
    double lo = 0, hi = 100, bar = 0;  // the running stage's span, and the bar, in percent of the whole
    std::optional<RoadStep> step;
    bool closing = false;  // a close was asked for while the run went on
    FailedAt failed_at = FailedAt::Nowhere;
    std::string failure;  // what the stage sent with its failure
    LogSave log = LogSave::Idle;
    std::string log_text;
    bool launch = true;            // the done view's check box
    std::string installed_folder;  // where this run installed QUARN GAME
};

NativeFlow start_flow(PageLanguage language, const std::optional<std::string>& installed_folder,
                      std::string help_address);

// Install, Update or Try again: the attempt starts with its folder check; true when it resumes at the
// QUARN GAME stage (after a failure there, as the page's Try again does).
bool start_attempt(NativeFlow& flow);
// Save log: true when a save starts (none is waited for already).
bool start_log_save(NativeFlow& flow);
void apply(NativeFlow& flow, const RunEvent& event);

// The view the flow is in, in its language.
TaskView flow_view(const NativeFlow& flow);

// A stage's bar line (the page call it posts) as a percentage of the stage's own span, mapped as the page
// maps it; nothing for any other line.
std::optional<double> stage_bar(std::string_view script);
