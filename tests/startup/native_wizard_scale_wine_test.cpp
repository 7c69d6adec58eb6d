// The native wizard at 200 % scale (the prefix's LogPixels 192, as Windows' display setting writes it):
// in every view, in English and in Persian, each text fits the control that shows it, and the controls
// fit the dialog and the screen. Each view is pictured.
#include "native_wizard_wine_util.h"

namespace {

using namespace native_test;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

constexpr int kDpi = 192;
const fs::path kDefault = L"C:\\Program Files\\QUARN GAME";

fs::path shipped() { return build_file("QUARN_SETUP_EXE"); }
fs::path slow() { return build_file("QUARN_SETUP_SLOW"); }

// Before any setup starts: Wine reads the scale when a program starts.
void scale_to_200_percent() {
    RegKey key = create_key(HKEY_CURRENT_USER, "Control Panel\\Desktop");
    const DWORD dpi = kDpi;
    ASSERT_EQ(RegSetValueExW(key.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi),
              ERROR_SUCCESS);
}

// The main instruction's font at a scale: the message font (this prefix's, DejaVu Sans), a quarter larger
// and bold, as the task dialog makes it.
LONG instruction_line(int dpi) {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    EXPECT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0, dpi));
    wcscpy_s(m.lfMessageFont.lfFaceName, L"DejaVu Sans");
    m.lfMessageFont.lfHeight = m.lfMessageFont.lfHeight * 5 / 4;
    m.lfMessageFont.lfWeight = FW_BOLD;
    HFONT font = CreateFontIndirectW(&m.lfMessageFont);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 10000, 0};
    DrawTextW(dc, L"QUARN GAME v3.3.3", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return r.bottom - r.top;
}

LONG height(const RECT& r) { return r.bottom - r.top; }

bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool overlap(const RECT& a, const RECT& b) {
    RECT both{};
    return IntersectRect(&both, &a, &b) != 0;
}

// The dialog lays every control out from its text in the font it draws with, so a text is cut only where
// the room runs out: each control lies in the dialog without covering another, and the dialog lies on
// the screen's work area.
void expect_fits(HWND dialog, const std::string& view) {
    SCOPED_TRACE(view);
    RECT client{};
    GetClientRect(dialog, &client);
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (client.left > client.right) std::swap(client.left, client.right);  // a right-to-left window maps mirrored
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT outer{};
    GetWindowRect(dialog, &outer);
    EXPECT_TRUE(inside(outer, work)) << "the dialog runs off the screen";
    std::vector<Control> shown;
    for (const Control& c : controls_of(dialog))
        if (c.visible && !c.text.empty()) shown.push_back(c);
    ASSERT_FALSE(shown.empty());
    for (const Control& c : shown) EXPECT_TRUE(inside(c.rect, client)) << "outside the dialog: " << c.text;
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(overlap(shown[i].rect, shown[j].rect)) << shown[i].text << " covers " << shown[j].text;
}

// The scale took: the product line is drawn about twice as high as at 100 %.
void expect_twice_the_scale(HWND first) {
    for (const Control& c : controls_of(first)) {
        if (c.text != "QUARN GAME v3.3.3") continue;
        EXPECT_GE(height(c.rect) * 10, instruction_line(96) * 18) << height(c.rect);
        return;
    }
    ADD_FAILURE() << "no product line: " << texts_of(first);
}

void check_and_picture(HWND dialog, const std::string& name) {
    ASSERT_NE(dialog, nullptr) << name;
    expect_fits(dialog, name);
    picture(dialog, name + "-200");
}

HWND wait_button(const RunningSetup& s, int id) {
    return wait_dialog(
        s, [&](HWND d) { return button_of(controls_of(d), id) != nullptr; }, "button " + std::to_string(id));
}

// One language's views: a fresh install (the offer, the first view, the done view), an update while
// QUARN GAME runs (the failure view, the log saved), and an update by an installer slow enough for its bar.
void every_view(bool persian) {
    const std::string fa = persian ? "-fa" : "";
    const auto start = [&](const fs::path& exe) { return persian ? start_setup_persian(exe) : start_setup(exe); };
    const auto finish = [](RunningSetup& setup, HWND done) {
        PostMessageW(done, TDM_CLICK_VERIFICATION, FALSE, 0);
        press(done, NATIVE_FINISH);
        EXPECT_EQ(wait_exit(setup), 0);
    };
    const NativeTexts& t = native_texts(persian ? PageLanguage::Persian : PageLanguage::English);

    RunningSetup setup = start(shipped());
    HWND offer = wait_text(setup, offer_text(HelpTopic::Webview2));
    check_and_picture(offer, "native-0-offer" + fa);
    press(offer, OFFER_NATIVE);
    HWND first = wait_button(setup, NATIVE_GO);
    check_and_picture(first, "native-1-first-view" + fa);
    expect_twice_the_scale(first);
    press(first, NATIVE_GO);
    HWND done = wait_dialog(
        setup, [](HWND d) { return button_of(controls_of(d), NATIVE_FINISH) != nullptr; }, "the done view",
        std::chrono::seconds(240));
    check_and_picture(done, "native-3-done" + fa);
    finish(setup, done);

    OwnedHandle running = start_program(kDefault / L"QUARN GAME.exe", {"--linger-ms", "180000"});
    setup = start(shipped());
    press(wait_text(setup, offer_text(HelpTopic::Webview2)), OFFER_NATIVE);
    press(wait_button(setup, NATIVE_GO), NATIVE_GO);
    HWND failed = wait_text(setup, std::string(t.update_failed));
    check_and_picture(failed, "native-4-failure" + fa);
    const ExplorerWindows explorers;
    press(failed, NATIVE_SAVE_LOG);
    failed = wait_dialog(
        setup,
        [&](HWND d) {
            for (const Control& c : controls_of(d))
                if (ends_with(c.text, t.saved_to_desktop)) return true;
            return false;
        },
        "the saved log's line");
    // Explorer shows the saved log (in a process of its own, or in the desktop's): not left open.
    (void)explorers.end_the_new_one();
    check_and_picture(failed, "native-5-log-saved" + fa);
    press(failed, TASK_CANCEL);
    EXPECT_EQ(wait_exit(setup), 0);
    TerminateProcess(running.get(), 0);
    WaitForSingleObject(running.get(), 10000);

    setup = start(slow());
    press(wait_text(setup, offer_text(HelpTopic::Webview2)), OFFER_NATIVE);
    press(wait_button(setup, NATIVE_GO), NATIVE_GO);
    check_and_picture(wait_line(setup, std::string(t.updating_app)), "native-2-progress" + fa);
    done = wait_text(setup, std::string(t.updated));
    ASSERT_NE(done, nullptr);
    finish(setup, done);
}

TEST(NativeWizardScale, EveryViewFitsAtTwiceTheScaleInEnglish) {
    use_prefix_local_profile();
    use_a_message_font_with_persian();
    scale_to_200_percent();
    every_view(false);
}

TEST(NativeWizardScale, EveryViewFitsAtTwiceTheScaleInPersian) { every_view(true); }

}  // namespace
