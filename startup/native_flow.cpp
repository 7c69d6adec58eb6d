#include "startup/native_flow.h"

#include <cmath>
#include <type_traits>

#include "runtime/base/constants.h"
#include "runtime/text/text.h"
#include "startup/native_texts.h"

namespace {

// The page's `span` and `set`: the stage owns lo..hi of the bar; p is its own 0..100.
void span(NativeFlow& f, double lo, double hi) {
    f.lo = lo;
    f.hi = hi;
}

void set(NativeFlow& f, double p) {
    if (!(p >= 0)) p = 0;
    if (p > 100) p = 100;
    f.bar = f.lo + (f.hi - f.lo) * p / 100;
}

std::string_view step_text(const NativeFlow& f) {
    const NativeTexts& t = native_texts(f.language);
    if (f.closing) return t.closing;
    if (!f.step) return t.ready;
    switch (*f.step) {
        case RoadStep::CheckingWireSock: return t.checking_wiresock;
        case RoadStep::InstallingWireSock:
        case RoadStep::ReinstallingWireSock: return t.installing_wiresock;
        case RoadStep::PurgingWireSock: return t.reinstalling_wiresock;
        case RoadStep::InstallingDriver: return t.installing_driver;
        case RoadStep::InstallingApp: break;
    }
    return f.update ? t.updating_app : t.installing_app;
}

void on_step(NativeFlow& f, RoadStep s) {
    f.step = s;
    switch (s) {
        case RoadStep::CheckingWireSock:
            span(f, 0, 40);
            set(f, 0);
            break;
        case RoadStep::InstallingWireSock: break;
        // The purge fills the first half of the WireSock span, the reinstall climbs from there.
        case RoadStep::PurgingWireSock: set(f, 0); break;
        case RoadStep::ReinstallingWireSock: set(f, 50); break;
        case RoadStep::InstallingDriver:
            span(f, 40, 48);
            set(f, 0);
            break;
        case RoadStep::InstallingApp:
            span(f, 48, 100);
            set(f, 0);
            break;
    }
}

std::string product_line() { return concat({"QUARN GAME v", APP_VERSION}); }

std::string folder_line(const NativeFlow& f, std::string_view folder) {
    return concat({native_texts(f.language).folder, ":\n", left_to_right(f.language, folder)});
}

std::string joined(PageLanguage language, const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + in_reading_order(language, line);
    return out;
}

TaskButton button(int id, std::string_view text, bool enabled = true) { return {id, std::string(text), enabled}; }

std::string go_text(const NativeFlow& f) {
    const NativeTexts& t = native_texts(f.language);
    if (f.failed_at != FailedAt::Nowhere) return std::string(t.try_again);
    return std::string(f.update ? t.update : t.install);
}

void first_view(const NativeFlow& f, TaskView& v) {
    const NativeTexts& t = native_texts(f.language);
    v.icon = f.refusal.empty() ? TaskIcon::App : TaskIcon::Warning;
    v.instruction = product_line();
    v.content = folder_line(f, f.folder);
    if (!f.refusal.empty()) v.content += "\n\n" + shown_text(f.language, f.refusal);
    v.buttons = {button(NATIVE_GO, go_text(f), !f.checking), button(NATIVE_CHANGE, t.change, !f.checking),
                 button(NATIVE_LANGUAGE, native_texts(other_language(f.language)).name, !f.checking),
                 button(TASK_CANCEL, t.close)};
    v.default_button = NATIVE_GO;
    v.links = true;
    // The link on a line of its own: a link broken over two lines reads as two.
    v.footer = concat({t.needs_webview, "\n<a href=\"", f.help_address, "\">", t.guide, "</a>"});
}

void progress_view(const NativeFlow& f, TaskView& v) {
    const NativeTexts& t = native_texts(f.language);
    v.icon = TaskIcon::App;
    v.instruction = product_line();
    const int shown = static_cast<int>(std::lround(f.bar));
    v.content = concat({step_text(f), "\n", percent_text(f.language, shown)});
    v.progress = shown;
    v.buttons = {button(TASK_CANCEL, t.close, !f.closing)};
    v.default_button = TASK_CANCEL;
}

void done_view(const NativeFlow& f, TaskView& v) {
    const NativeTexts& t = native_texts(f.language);
    v.icon = TaskIcon::App;
    v.instruction = std::string(f.update ? t.updated : t.installed);
    v.content = folder_line(f, f.installed_folder);
    v.verification = std::string(t.start_app);
    v.verification_checked = f.launch;
    v.buttons = {button(NATIVE_FINISH, t.finish)};
    v.default_button = NATIVE_FINISH;
}

std::string log_note(const NativeFlow& f) {
    const NativeTexts& t = native_texts(f.language);
    switch (f.log) {
        case LogSave::Idle: break;
        case LogSave::Saving: return std::string(t.saving);
        case LogSave::Saved: return saved_text(f.language, f.log_text);
        case LogSave::NotSaved:
            return trim_unicode(f.log_text).empty() ? std::string(t.not_saved) : shown_text(f.language, f.log_text);
    }
    return {};
}

void failed_view(const NativeFlow& f, TaskView& v) {
    const NativeTexts& t = native_texts(f.language);
    v.icon = TaskIcon::Error;
    if (f.failed_at == FailedAt::WireSock)
        v.instruction = std::string(t.wiresock_failed);
    else
        v.instruction = std::string(f.update ? t.update_failed : t.install_failed);
    v.content = joined(f.language, explanation_lines(f.language, f.failure));
    v.footer = folder_line(f, f.folder);
    if (const std::string note = log_note(f); !note.empty()) v.footer += "\n\n" + note;
    const bool can_save = !f.checking && f.log != LogSave::Saving && f.log != LogSave::Saved;
    v.buttons = {button(NATIVE_GO, t.try_again, !f.checking), button(NATIVE_CHANGE, t.change, !f.checking),
                 button(NATIVE_SAVE_LOG, t.save_log, can_save), button(TASK_CANCEL, t.close)};
    v.default_button = NATIVE_GO;
}

// A number as page script writes one: an optional minus, digits, an optional fraction.
std::optional<double> number_at(std::string_view s) {
    std::size_t at = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) ++at;
    double value = 0;
    const std::size_t digits_from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') value = value * 10 + (s[at++] - '0');
    if (at == digits_from) return std::nullopt;
    if (at < s.size() && s[at] == '.') {
        double scale = 0.1;
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, scale /= 10) value += (s[at] - '0') * scale;
    }
    if (at >= s.size() || (s[at] != ',' && s[at] != ')')) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

NativeFlow start_flow(PageLanguage language, const std::optional<std::string>& installed_folder,
                      std::string help_address) {
    NativeFlow f;
    f.language = language;
    f.update = installed_folder.has_value();
    f.folder = installed_folder && !installed_folder->empty() ? *installed_folder : DEFAULT_INSTALL_DIR;
    f.help_address = std::move(help_address);
    return f;
}

bool start_attempt(NativeFlow& f) {
    f.refusal.clear();
    f.checking = true;
    f.log = LogSave::Idle;
    f.log_text.clear();
    return f.failed_at == FailedAt::App;
}

bool start_log_save(NativeFlow& f) {
    if (f.log == LogSave::Saving) return false;
    f.log = LogSave::Saving;
    f.log_text.clear();
    return true;
}

void apply(NativeFlow& f, const RunEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, run_event::FolderTaken>) {
                f.checking = false;
                f.view = NativeView::Progress;
                f.step.reset();
                span(f, 0, 100);
                set(f, 0);
            } else if constexpr (std::is_same_v<E, run_event::FolderRefused>) {
                f.checking = false;
                f.refusal = e.text;
                f.view = NativeView::First;
            } else if constexpr (std::is_same_v<E, run_event::Step>) {
                on_step(f, e.step);
            } else if constexpr (std::is_same_v<E, run_event::Bar>) {
                set(f, e.percent);
            } else if constexpr (std::is_same_v<E, run_event::WireSockFailed>) {
                f.failed_at = FailedAt::WireSock;
                f.failure = e.message;
                f.view = NativeView::Failed;
            } else if constexpr (std::is_same_v<E, run_event::AppFailed>) {
                f.failed_at = FailedAt::App;
                f.failure = e.text;
                f.view = NativeView::Failed;
            } else if constexpr (std::is_same_v<E, run_event::Installed>) {
                span(f, 0, 100);
                set(f, 100);
                f.installed_folder = e.folder;
                f.view = NativeView::Done;
            } else if constexpr (std::is_same_v<E, run_event::Stopped>) {
                f.closing = true;
            } else if constexpr (std::is_same_v<E, run_event::LogSaved>) {
                // Only an answer to a save still waited for counts.
                if (f.log != LogSave::Saving) return;
                f.log = e.ok ? LogSave::Saved : LogSave::NotSaved;
                f.log_text = e.text;
            }
        },
        event);
}

TaskView flow_view(const NativeFlow& f) {
    TaskView v;
    v.title = std::string(native_texts(f.language).title);
    v.right_to_left = f.language == PageLanguage::Persian;
    switch (f.view) {
        case NativeView::First: first_view(f, v); break;
        case NativeView::Progress: progress_view(f, v); break;
        case NativeView::Done: done_view(f, v); break;
        case NativeView::Failed: failed_view(f, v); break;
    }
    return v;
}

std::optional<double> stage_bar(std::string_view script) {
    const auto after = [&](std::string_view call) -> std::optional<std::string_view> {
        if (!starts_with(script, call)) return std::nullopt;
        return script.substr(call.size());
    };
    if (const auto rest = after("window.__wiresockProgress(")) return number_at(*rest);
    if (const auto rest = after("window.__wiresockPurge(")) {
        if (const auto p = number_at(*rest)) return *p * 0.5;
        return std::nullopt;
    }
    if (after("window.__filterStatus(")) return 50.0;
    if (const auto rest = after("window.__progress(")) return number_at(*rest);
    return std::nullopt;
}
