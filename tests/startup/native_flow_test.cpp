// The native wizard's views as the run reports: the page's bar over the stages' spans, its lines, its
// failure and retry rules, the close that waits, the log row, and both languages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "startup/native_flow.h"
#include "startup/native_texts.h"

namespace {

const char* HELP = "https://quarn.game/help/install#webview2";

NativeFlow fresh(PageLanguage language = PageLanguage::English) { return start_flow(language, std::nullopt, HELP); }

std::vector<std::string> button_texts(const TaskView& v) {
    std::vector<std::string> out;
    for (const TaskButton& b : v.buttons) out.push_back(b.text + (b.enabled ? "" : " (off)"));
    return out;
}

// Plays events from an attempt's start, one at a time, checking the progress view after each.
struct Tick {
    RunEvent event;
    const char* content;  // the step's line and the percentage
};

void play(NativeFlow& f, const std::vector<Tick>& ticks) {
    for (const Tick& t : ticks) {
        apply(f, t.event);
        const TaskView v = flow_view(f);
        ASSERT_EQ(f.view, NativeView::Progress) << t.content;
        EXPECT_EQ(v.content, t.content);
        EXPECT_EQ(v.progress, static_cast<int>(std::lround(f.bar))) << t.content;
    }
}

using namespace run_event;

TEST(NativeFlow, AFreshInstallFromInstallToFinish) {
    NativeFlow f = fresh();
    TaskView first = flow_view(f);
    EXPECT_EQ(first.instruction, "QUARN GAME v3.3.3");
    EXPECT_EQ(first.content, "Install folder:\nC:\\Program Files\\QUARN GAME");
    EXPECT_EQ(button_texts(first), (std::vector<std::string>{"Install", "Change…", "فارسی", "Close"}));
    EXPECT_EQ(first.default_button, NATIVE_GO);
    EXPECT_TRUE(first.links);
    EXPECT_EQ(first.footer, "The full setup window needs Microsoft Edge WebView2.\n<a href=\"" + std::string(HELP) +
                                "\">Step-by-step guide</a>");
    EXPECT_FALSE(first.right_to_left);

    EXPECT_FALSE(start_attempt(f));
    // The folder check runs: nothing but Close can be pressed.
    EXPECT_EQ(button_texts(flow_view(f)),
              (std::vector<std::string>{"Install (off)", "Change… (off)", "فارسی (off)", "Close"}));
    apply(f, FolderTaken{});
    play(f, {
                {Step{RoadStep::CheckingWireSock}, "Checking WireSock…\n0%"},
                {Step{RoadStep::InstallingWireSock}, "Installing WireSock…\n0%"},
                {Bar{*stage_bar("window.__wiresockProgress(5,'uninstall')")}, "Installing WireSock…\n2%"},
                {Bar{*stage_bar("window.__wiresockProgress(50,'install')")}, "Installing WireSock…\n20%"},
                {Bar{*stage_bar("window.__wiresockProgress(100,'install')")}, "Installing WireSock…\n40%"},
                {Step{RoadStep::InstallingDriver}, "Installing the network driver…\n40%"},
                {Bar{*stage_bar("window.__filterStatus('Installing the driver...')")},
                 "Installing the network driver…\n44%"},
                {Step{RoadStep::InstallingApp}, "Installing QUARN GAME…\n48%"},
                {Bar{*stage_bar("window.__progress(50)")}, "Installing QUARN GAME…\n74%"},
                {Bar{*stage_bar("window.__progress(250)")}, "Installing QUARN GAME…\n100%"},
            });
    const TaskView progress = flow_view(f);
    EXPECT_EQ(button_texts(progress), std::vector<std::string>{"Close"});
    EXPECT_EQ(progress.default_button, TASK_CANCEL);
    EXPECT_EQ(progress.progress, 100);

    apply(f, Installed{"C:\\Program Files\\QUARN GAME"});
    const TaskView done = flow_view(f);
    EXPECT_EQ(f.view, NativeView::Done);
    EXPECT_EQ(done.instruction, "QUARN GAME is installed");
    EXPECT_EQ(done.verification, "Start QUARN GAME");
    EXPECT_TRUE(done.verification_checked);
    EXPECT_EQ(button_texts(done), std::vector<std::string>{"Finish"});
    EXPECT_EQ(f.installed_folder, "C:\\Program Files\\QUARN GAME");
    f.launch = false;
    EXPECT_FALSE(flow_view(f).verification_checked);
}

TEST(NativeFlow, AFailedWireSockInstallIsPurgedAndTriedOnceMoreWithinTheSpan) {
    NativeFlow f = fresh();
    start_attempt(f);
    apply(f, FolderTaken{});
    play(f, {
                {Step{RoadStep::CheckingWireSock}, "Checking WireSock…\n0%"},
                {Step{RoadStep::InstallingWireSock}, "Installing WireSock…\n0%"},
                {Bar{70}, "Installing WireSock…\n28%"},
                // The purge fills the first half of the span, the reinstall climbs from there.
                {Step{RoadStep::PurgingWireSock}, "Reinstalling WireSock…\n0%"},
                {Bar{*stage_bar("window.__wiresockPurge(100)")}, "Reinstalling WireSock…\n20%"},
                {Step{RoadStep::ReinstallingWireSock}, "Installing WireSock…\n20%"},
                {Bar{*stage_bar("window.__wiresockProgress(90,'install')")}, "Installing WireSock…\n36%"},
            });
}

TEST(NativeFlow, StageBarLinesAsThePageMapsThem) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"window.__wiresockProgress(42,'install')", 42},
        {"window.__wiresockProgress(12.5,'uninstall')", 12.5},
        {"window.__wiresockPurge(60)", 30},
        {"window.__filterStatus('Repairing the driver (1/2)...')", 50},
        {"window.__progress(61)", 61},
        {"window.__progress(-3)", -3},
        {"window.__progress()", std::nullopt},
        {"window.__progress(7x)", std::nullopt},
        {"window.__progress(7", std::nullopt},
        {"window.__phase('finish')", std::nullopt},
        {"window.__wiresockDone(true,'')", std::nullopt},
        {"window.__filter('installed','')", std::nullopt},
        {"window.__status('Installing files…')", std::nullopt},
    };
    for (const auto& [script, value] : cases) EXPECT_EQ(stage_bar(script), value) << script;
    // A value outside the stage's own span is held at its ends, as the page's bar is.
    NativeFlow f = fresh();
    apply(f, Step{RoadStep::InstallingDriver});
    apply(f, Bar{-3});
    EXPECT_EQ(f.bar, 40);
}

TEST(NativeFlow, TryAgainAfterWireSockStartsOverAndAfterTheApplicationResumesThere) {
    NativeFlow f = fresh();
    start_attempt(f);
    apply(f, FolderTaken{});
    apply(f, WireSockFailed{"WireSock could not be installed:\nنصب WireSock کامل نشد:"});
    TaskView failed = flow_view(f);
    EXPECT_EQ(f.view, NativeView::Failed);
    EXPECT_EQ(failed.icon, TaskIcon::Error);
    EXPECT_EQ(failed.instruction, "Something went wrong installing WireSock.");
    // The explanation's English part first in an English view; the Persian keeps its own reading order.
    EXPECT_EQ(failed.content, "WireSock could not be installed:\n\u202Bنصب WireSock کامل نشد:\u202C");
    EXPECT_EQ(button_texts(failed), (std::vector<std::string>{"Try again", "Change…", "Save log", "Close"}));
    EXPECT_EQ(failed.footer, "Install folder:\nC:\\Program Files\\QUARN GAME");
    EXPECT_FALSE(start_attempt(f)) << "a WireSock failure starts a whole new attempt";

    apply(f, FolderTaken{});
    apply(f, AppFailed{"Installer exited with code 2."});
    EXPECT_EQ(flow_view(f).instruction, "Something went wrong installing QUARN GAME.");
    EXPECT_EQ(flow_view(f).content, "Installer exited with code 2.");
    f.folder = "D:\\Games\\QUARN GAME";  // changed meanwhile: the next attempt takes it
    EXPECT_TRUE(start_attempt(f)) << "an application failure resumes at the application";
    EXPECT_EQ(button_texts(flow_view(f)),
              (std::vector<std::string>{"Try again (off)", "Change… (off)", "Save log (off)", "Close"}));
}

TEST(NativeFlow, AnUpdateSaysSoEverywhere) {
    NativeFlow f = start_flow(PageLanguage::English, "D:\\Games\\QUARN GAME", HELP);
    EXPECT_EQ(button_texts(flow_view(f))[0], "Update");
    EXPECT_EQ(flow_view(f).content, "Install folder:\nD:\\Games\\QUARN GAME");
    start_attempt(f);
    apply(f, FolderTaken{});
    apply(f, Step{RoadStep::InstallingApp});
    EXPECT_EQ(flow_view(f).content, "Updating QUARN GAME…\n48%");
    NativeFlow failed = f;
    apply(failed, AppFailed{""});
    EXPECT_EQ(flow_view(failed).instruction, "Something went wrong updating QUARN GAME.");
    EXPECT_EQ(flow_view(failed).content, "");
    apply(f, Installed{"D:\\Games\\QUARN GAME"});
    EXPECT_EQ(flow_view(f).instruction, "QUARN GAME is updated");
    // An installed copy registered without a folder: the default one.
    EXPECT_EQ(start_flow(PageLanguage::English, "", HELP).folder, "C:\\Program Files\\QUARN GAME");
}

TEST(NativeFlow, ARefusedFolderKeepsTheFirstViewWithTheReason) {
    NativeFlow f = fresh(PageLanguage::Persian);
    start_attempt(f);
    apply(f, FolderRefused{"Drive Q: was not found."});
    TaskView v = flow_view(f);
    EXPECT_EQ(f.view, NativeView::First);
    EXPECT_EQ(v.icon, TaskIcon::Warning);
    EXPECT_EQ(v.content, "پوشه\u200Cی نصب:\n\u200EC:\\Program Files\\QUARN GAME\u200E\n\nدرایو \u200EQ:\u200E پیدا نشد.");
    EXPECT_EQ(button_texts(v), (std::vector<std::string>{"نصب", "تغییر…", "English", "بستن"}));
    // The next attempt clears it.
    start_attempt(f);
    EXPECT_EQ(flow_view(f).icon, TaskIcon::App);

    // After a failure the button keeps saying Try again.
    NativeFlow g = fresh();
    start_attempt(g);
    apply(g, FolderTaken{});
    apply(g, AppFailed{"x"});
    start_attempt(g);
    apply(g, FolderRefused{"Choose a folder to install into."});
    EXPECT_EQ(button_texts(flow_view(g))[0], "Try again");
}

TEST(NativeFlow, AClosingRunSaysSoAndCannotBeClosedTwice) {
    NativeFlow f = fresh();
    start_attempt(f);
    apply(f, FolderTaken{});
    apply(f, Step{RoadStep::InstallingApp});
    f.closing = true;
    apply(f, Bar{10});
    EXPECT_EQ(flow_view(f).content, "Closing when this step is done…\n53%");
    EXPECT_EQ(button_texts(flow_view(f)), std::vector<std::string>{"Close (off)"});
}

TEST(NativeFlow, SavingTheLogFromTheFailureView) {
    NativeFlow f = fresh();
    start_attempt(f);
    apply(f, FolderTaken{});
    apply(f, WireSockFailed{""});
    const std::string folder = "Install folder:\nC:\\Program Files\\QUARN GAME";
    apply(f, LogSaved{true, "C:\\Users\\Sara\\Desktop\\x.txt"});
    EXPECT_EQ(flow_view(f).footer, folder) << "an answer nobody waits for changes nothing";

    ASSERT_TRUE(start_log_save(f));
    EXPECT_FALSE(start_log_save(f)) << "one save at a time";
    EXPECT_EQ(flow_view(f).footer, folder + "\n\nSaving…");
    EXPECT_EQ(button_texts(flow_view(f))[2], "Save log (off)");
    apply(f, LogSaved{false, ""});
    EXPECT_EQ(flow_view(f).footer, folder + "\n\nThe log could not be saved.");
    EXPECT_EQ(button_texts(flow_view(f))[2], "Save log");

    ASSERT_TRUE(start_log_save(f));
    apply(f, LogSaved{true, "C:\\Users\\Sara\\Desktop\\x.txt"});
    EXPECT_EQ(flow_view(f).footer, folder + "\n\nSaved to your desktop");
    EXPECT_EQ(button_texts(flow_view(f))[2], "Save log (off)");
    // The log row belongs to one failure: the next attempt starts without it.
    start_attempt(f);
    EXPECT_EQ(f.log, LogSave::Idle);
}

TEST(NativeFlow, ThePersianViewsReadRightToLeftInThePagesWords) {
    NativeFlow f = fresh(PageLanguage::Persian);
    const TaskView first = flow_view(f);
    EXPECT_TRUE(first.right_to_left);
    EXPECT_EQ(first.title, "نصب QUARN GAME");
    EXPECT_EQ(first.content, "پوشه\u200Cی نصب:\n\u200EC:\\Program Files\\QUARN GAME\u200E");
    start_attempt(f);
    apply(f, FolderTaken{});
    apply(f, Step{RoadStep::InstallingDriver});
    apply(f, Bar{50});
    EXPECT_EQ(flow_view(f).content, "در حال نصب درایور شبکه…\n۴۴٪");
    apply(f, WireSockFailed{"نصب WireSock کامل نشد:\nWireSock could not be installed:"});
    const TaskView failed = flow_view(f);
    EXPECT_EQ(failed.instruction, "نصب WireSock کامل نشد.");
    EXPECT_EQ(failed.content, "نصب WireSock کامل نشد:\n\u202AWireSock could not be installed:\u202C");
    EXPECT_EQ(button_texts(failed), (std::vector<std::string>{"دوباره امتحان کنید", "تغییر…", "ذخیره\u200Cی گزارش", "بستن"}));
    apply(f, Installed{"C:\\Program Files\\QUARN GAME"});
    EXPECT_EQ(flow_view(f).verification, "اجرای QUARN GAME");
    EXPECT_EQ(button_texts(flow_view(f)), std::vector<std::string>{"پایان"});
}

TEST(NativeFlow, TheBarAndLinesChangeInPlaceAndAnotherViewIsANewPage) {
    NativeFlow f = fresh();
    const TaskView first = flow_view(f);
    start_attempt(f);
    EXPECT_TRUE(same_layout(first, flow_view(f))) << "buttons held off during the folder check";
    apply(f, FolderTaken{});
    const TaskView progress = flow_view(f);
    EXPECT_FALSE(same_layout(first, progress));
    apply(f, Step{RoadStep::CheckingWireSock});
    apply(f, Bar{50});
    f.closing = true;
    EXPECT_TRUE(same_layout(progress, flow_view(f)));
    apply(f, WireSockFailed{""});
    const TaskView failed = flow_view(f);
    EXPECT_FALSE(same_layout(progress, failed));
    start_log_save(f);
    EXPECT_TRUE(same_layout(failed, flow_view(f))) << "the log row changes in place";
}

}  // namespace
