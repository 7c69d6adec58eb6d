// The native wizard's failure view on the road of a Windows machine (the test build, told it is not under
// Wine), with a scripted stand-in msiexec that fails every WireSock install: after the one purge and
// reinstall the cause shows in the user's language first, the log can be saved, and nothing reads as
// installed. In English, then on a Persian Windows.
#include "native_wizard_wine_util.h"

namespace {

using namespace native_test;

constexpr const char* kStandinClient =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{QUARN-STANDIN-CLIENT}";
const fs::path kStandinDir = L"C:\\standin";
const char* kFailedRun = "1603 utf8 MSI (s) (00:00) [00:00:00:000]: Product: WireSock -- Installation failed.";

fs::path setup_exe() { return build_file("QUARN_SETUP_TESTHOOKS"); }

void plan_failing_wiresock() {
    static const bool placed = [] {
        use_a_message_font_with_persian();
        SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");
        SetEnvironmentVariableW(L"QUARN_STANDIN_DIR", kStandinDir.c_str());
        return replace_system_tool("msiexec", build_file("QUARN_STANDIN_MSIEXEC")) &&
               replace_system_tool("sc", build_file("QUARN_STANDIN_SC"));
    }();
    ASSERT_TRUE(placed);
    register_vc_runtime();
    write_file(kStandinDir / L"msiexec-plan.txt", std::string(kFailedRun) + "\n");
    std::error_code ec;
    fs::remove(kStandinDir / L"msiexec-count.txt", ec);
}

// The desktop the log bundle goes to: the profile's own (made a real folder in every test prefix).
fs::path desktop() { return path_from(get_env("USERPROFILE").value_or("")) / L"Desktop"; }

std::vector<fs::path> bundles() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(desktop(), ec))
        if (e.path().filename().wstring().starts_with(L"QUARN-GAME-setup-log-")) out.push_back(e.path());
    return out;
}

// The dialog whose footer holds the line.
HWND wait_footer(const RunningSetup& s, const std::string& text) {
    return wait_dialog(
        s,
        [&](HWND d) {
            for (const Control& c : controls_of(d))
                if (c.visible && contains(c.text, text)) return true;
            return false;
        },
        "a dialog saying \"" + text + "\"");
}

struct Road {
    const char* name;
    bool persian;
    std::string failure;                     // the view's first line
    std::vector<std::string> first_lines;  // the explanation's first and its last line
    std::string saved;
};

const Road ROADS[] = {
    {"English", false, "Something went wrong installing WireSock.",
     {"WireSock could not be installed:", "\u202B۲- آنتی\u200Cویروس خود را موقتاً خاموش کنید.\u202C"},
     "Saved to your desktop"},
    {"Persian", true, "نصب WireSock کامل نشد.",
     {"نصب WireSock کامل نشد:", "\u202A2- Pause your antivirus.\u202C"}, "روی دسکتاپ شما ذخیره شد"},
};

TEST(NativeWizardFaults, WireSockFailingTwiceShowsTheCauseInTheUsersLanguageAndSavesTheLog) {
    for (const Road& road : ROADS) {
        SCOPED_TRACE(road.name);
        plan_failing_wiresock();
        const RunningSetup setup =
            road.persian ? start_setup_persian(setup_exe(), "QUARN_TEST_NOT_WINE=1 QUARN_STANDIN_DIR='C:\\standin'")
                         : start_setup(setup_exe());
        press(wait_text(setup, offer_text(HelpTopic::Webview2)), OFFER_NATIVE);
        const HWND first = wait_dialog(
            setup, [](HWND d) { return button_of(controls_of(d), NATIVE_GO) != nullptr; }, "the first view");
        ASSERT_NE(first, nullptr);
        press(first, NATIVE_GO);

        const HWND failed = wait_text(setup, road.failure, std::chrono::seconds(300));
        ASSERT_NE(failed, nullptr);
        // The explanation: the user's language first, the other below, each line in its own reading order.
        const std::string content = [&] {
            for (const Control& c : controls_of(failed))
                if (starts_with(c.text, road.first_lines[0])) return c.text;
            return std::string();
        }();
        const auto lines = split_lines(content);
        ASSERT_EQ(lines.size(), 6u) << texts_of(failed);
        EXPECT_EQ(lines.front(), road.first_lines[0]);
        EXPECT_EQ(lines.back(), road.first_lines[1]);
        const auto buttons = controls_of(failed);
        for (const int id : {NATIVE_GO, NATIVE_CHANGE, NATIVE_SAVE_LOG, TASK_CANCEL})
            EXPECT_NE(button_of(buttons, id), nullptr) << id << ": " << texts_of(failed);
        picture(failed, road.persian ? "native-4-failure-fa" : "native-4-failure");

        const std::size_t saved_before = bundles().size();
        const ExplorerWindows explorers;
        press(failed, NATIVE_SAVE_LOG);
        const HWND saved = wait_footer(setup, road.saved);
        ASSERT_NE(saved, nullptr);
        EXPECT_FALSE(button_of(controls_of(saved), NATIVE_SAVE_LOG)->enabled) << "saved once";
        EXPECT_EQ(bundles().size(), saved_before + 1);
        // Explorer shows the saved file, as after the page's Save log: not left open.
        (void)explorers.end_the_new_one();
        picture(saved, road.persian ? "native-5-log-saved-fa" : "native-5-log-saved");
        press(saved, TASK_CANCEL);
        EXPECT_EQ(wait_exit(setup), 0);

        // Two install jobs, each with its own clean retry, and a purge between them; nothing after.
        const auto log = setup_log_messages();
        EXPECT_TRUE(has_line(log, "wizard (native): WireSock VPN Client: FAILED: WireSock could not be installed: 1- "
                                  "Another WireSock may be installed; uninstall it first. 2- Pause your antivirus."));
        EXPECT_TRUE(has_line(log, "wiresock: full removal asked by the user"));
        EXPECT_TRUE(lines_starting(log, "app install").empty());
        EXPECT_TRUE(has_line(log, "wizard (native): closed by user"));
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kStandinClient));
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
        EXPECT_FALSE(present(L"C:\\Program Files\\QUARN GAME"));
        // The bundle holds the run's own log.
        const auto saved_files = bundles();
        ASSERT_FALSE(saved_files.empty());
        EXPECT_TRUE(contains(read_file(saved_files.back()), "wizard (native): WireSock VPN Client: FAILED"));
    }
}

}  // namespace
