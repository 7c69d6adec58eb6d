// The native wizard of the shipped setup as a user of this machine meets it: under Wine there is no
// WebView2, so the web view cannot be made and the offer takes the help dialog's place. A fresh install
// played with the keyboard alone (through the language switch, the folder picker and the check box), an
// update in Persian, then a close asked for while a slow installer runs, in a prefix of its own; every
// view pictured in English and Persian.
#include "native_wizard_wine_util.h"

namespace {

using namespace native_test;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

const std::string kDefaultText = "C:\\Program Files\\QUARN GAME";
// Where the keyboard road installs: the folder chosen in the picker, with the application's name appended.
const fs::path kChosen = L"C:\\Games\\QUARN GAME";
const std::string kChosenText = "C:\\Games\\QUARN GAME";
const std::string kHelp = help_page_address("webview2");

fs::path shipped() { return build_file("QUARN_SETUP_EXE"); }
// The same setup carrying an application installer that takes seven seconds: the progress view stays.
fs::path slow() { return build_file("QUARN_SETUP_SLOW"); }

bool right_to_left(HWND dialog) { return (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0; }

// The offer, answered by the keyboard: its first choice is the default.
HWND offer_of(const RunningSetup& s) {
    return wait_text(s, offer_text(HelpTopic::Webview2));
}

TEST(NativeWizard, AFreshInstallPlayedWithTheKeyboardInBothLanguages) {
    use_prefix_local_profile();
    use_a_message_font_with_persian();
    const RunningSetup setup = start_setup(shipped());
    const HWND offer = offer_of(setup);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(window_title(offer), "QUARN GAME Setup");
    const auto links = controls_of(offer);
    ASSERT_NE(button_of(links, OFFER_NATIVE), nullptr) << texts_of(offer);
    EXPECT_EQ(button_of(links, OFFER_NATIVE)->text, offer_native_link());
    EXPECT_EQ(button_of(links, OFFER_GUIDE)->text, offer_guide_link());
    EXPECT_EQ(button_of(links, TASK_CANCEL)->text, offer_close_link());
    picture(offer, "native-0-offer");
    type_keys(offer, "Return");

    const std::string folder_line = "Install folder:\n" + kDefaultText;
    HWND first = wait_text(setup, folder_line);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(right_to_left(first));
    EXPECT_TRUE(shows(first, "QUARN GAME v3.3.3")) << texts_of(first);
    EXPECT_TRUE(shows(first, "The full setup window needs Microsoft Edge WebView2.\n<a href=\"" + kHelp +
                                 "\">Step-by-step guide</a>"))
        << texts_of(first);
    const auto buttons = controls_of(first);
    for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
             {NATIVE_GO, "Install"}, {NATIVE_CHANGE, "Change…"}, {NATIVE_LANGUAGE, "فارسی"}, {TASK_CANCEL, "Close"}}) {
        ASSERT_NE(button_of(buttons, id), nullptr) << text << ": " << texts_of(first);
        EXPECT_EQ(button_of(buttons, id)->text, text);
    }
    picture(first, "native-1-first-view");

    // The language switch, from the keyboard: the Persian view opens in a dialog of its own, right to left.
    type_keys(first, "Tab Tab Return");
    const HWND persian = wait_text(setup, "پوشه\u200Cی نصب:\n\u200E" + kDefaultText + "\u200E");
    ASSERT_NE(persian, nullptr);
    EXPECT_TRUE(right_to_left(persian));
    EXPECT_EQ(window_title(persian), "نصب QUARN GAME");
    picture(persian, "native-1-first-view-fa");
    type_keys(persian, "Tab Tab Return");
    first = wait_text(setup, folder_line);
    ASSERT_NE(first, nullptr);

    // Change…: the page's folder picker, the dialog held off while it shows; the folder typed there.
    fs::create_directories(L"C:\\Games");
    type_keys(first, "Tab Return");
    const HWND picker = wait_dialog(
        setup, [](HWND d) { return window_title(d) == "Choose install folder"; }, "the folder picker");
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(IsWindowEnabled(first));
    type_text(picker, "C:\\Games");
    type_keys(picker, "Return");
    first = wait_text(setup, "Install folder:\n" + kChosenText);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsWindowEnabled(first));
    // The keyboard is back on Change…: one step back to Install.
    type_keys(first, "shift+Tab Return");

    const HWND done = wait_text(setup, "QUARN GAME is installed", std::chrono::seconds(240));
    ASSERT_NE(done, nullptr);
    const auto done_controls = controls_of(done);
    const auto box = std::find_if(done_controls.begin(), done_controls.end(),
                                  [](const Control& c) { return c.text == "Start QUARN GAME"; });
    ASSERT_NE(box, done_controls.end()) << texts_of(done);
    picture(done, "native-3-done");
    // The check box off and on again from the keyboard, then Enter: Finish, and QUARN GAME starts.
    type_keys(done, "Tab space space Return");
    EXPECT_EQ(wait_exit(setup), 0);

    EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{path_text(kChosen / L"QUARN GAME.exe")});
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "InstallLocation"), kChosenText);
    EXPECT_TRUE(present(kChosen / L"QUARN GAME.exe"));
    const auto lines = native_lines();
    for (const char* line : {"wizard (native): chosen in place of the web view (help topic webview2)",
                             "wizard (native): language: en", "wizard (native): language: fa",
                             "wizard (native): install -> C:\\Games\\QUARN GAME",
                             "wizard (native): WireSock VPN Client: taken as in place under Wine",
                             "wizard (native): QUARN GAME: 3.3.3 is installed in C:\\Games\\QUARN GAME",
                             "wizard (native): finish (launch app: true)"})
        EXPECT_TRUE(has_line(lines, line)) << line << "\n" << ::testing::PrintToString(lines);
}

bool enabled(HWND dialog, int button) {
    const auto controls = controls_of(dialog);
    const Control* b = button_of(controls, button);
    return b && b->enabled;
}

TEST(NativeWizard, AnUpdateInPersianRightToLeftFromTheOfferToFinish) {
    const RunningSetup setup = start_setup_persian(slow());
    const HWND offer = offer_of(setup);
    ASSERT_NE(offer, nullptr);
    picture(offer, "native-0-offer-fa");
    press(offer, OFFER_NATIVE);
    // The installed copy's folder, and Update.
    const HWND first = wait_text(setup, "پوشه\u200Cی نصب:\n\u200E" + kChosenText + "\u200E");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(right_to_left(first));
    EXPECT_EQ(button_of(controls_of(first), NATIVE_GO)->text, "آپدیت");
    press(first, NATIVE_GO);
    const HWND progress = wait_line(setup, "در حال آپدیت QUARN GAME…");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(right_to_left(progress));
    picture(progress, "native-2-progress-fa");
    const HWND done = wait_text(setup, "QUARN GAME آپدیت شد");
    ASSERT_NE(done, nullptr);
    picture(done, "native-3-done-fa");
    // The check box off, then Finish: nothing is started.
    const std::size_t starts = app_starts().size();
    PostMessageW(done, TDM_CLICK_VERIFICATION, FALSE, 0);
    press(done, NATIVE_FINISH);
    EXPECT_EQ(wait_exit(setup), 0);
    EXPECT_TRUE(has_line(native_lines(), "wizard (native): finish (launch app: false)"));
    EXPECT_EQ(app_starts().size(), starts);
}

TEST(NativeWizard, AClosePressedWhileTheInstallerRunsWaitsForItsEnd) {
    const RunningSetup setup = start_setup(slow());
    press(offer_of(setup), OFFER_NATIVE);
    const HWND first = wait_text(setup, "Install folder:\n" + kChosenText);
    ASSERT_NE(first, nullptr);
    press(first, NATIVE_GO);
    const HWND progress = wait_line(setup, "Updating QUARN GAME…");
    ASSERT_NE(progress, nullptr);
    picture(progress, "native-2-progress");
    type_keys(progress, "Escape");
    const HWND closing = wait_line(setup, "Closing when this step is done…");
    ASSERT_NE(closing, nullptr);
    EXPECT_FALSE(enabled(closing, TASK_CANCEL));
    EXPECT_EQ(WaitForSingleObject(setup.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "it waits";
    picture(closing, "native-2-closing");
    EXPECT_EQ(wait_exit(setup), 0);

    // The stage ran to its end, and the setup closed without a done view.
    const auto lines = native_lines();
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    const auto asked = at("wizard (native): close asked while a stage runs: the setup closes once it has ended");
    const auto installed = at("wizard (native): QUARN GAME: 3.3.3 is installed in C:\\Games\\QUARN GAME");
    const auto closed = at("wizard (native): the stage has ended: the setup closes");
    ASSERT_LT(closed, static_cast<long>(lines.size())) << ::testing::PrintToString(lines);
    EXPECT_LT(asked, installed);
    EXPECT_LT(installed, closed);
    EXPECT_EQ(closed, static_cast<long>(lines.size()) - 1);
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
}

}  // namespace
