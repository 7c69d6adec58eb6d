// The stages' portable rules: the driver's attempt sequence and outcomes, the application's command
// line and progress, the sing-box version word and the log bundle's content.
#include <gtest/gtest.h>

#include "runtime/environment/search_path.h"
#include "runtime/log_bundle/log_bundle_content.h"
#include "stages/app/app_install_plan.h"
#include "stages/app/singbox_version.h"
#include "stages/driver/packet_filter_plan.h"

namespace {

// One scripted msiexec run: its result and whether the service key exists afterwards.
struct Step {
    RunResult result;
    bool key_after;
};

struct FakeMachine {
    std::vector<Step> steps;
    bool key = false;
    std::vector<std::string> runs;  // "<switch> <tag>"
    std::vector<std::string> logs, posts;
    std::vector<long long> sleeps;

    FilterHooks hooks() {
        FilterHooks h;
        h.run = [this](const FilterRun& r) {
            runs.push_back(std::string(r.msi_switch) + " " + std::string(r.tag));
            if (runs.size() > steps.size()) return RunResult::failed("unscripted run");
            key = steps[runs.size() - 1].key_after;
            return steps[runs.size() - 1].result;
        };
        h.service_present = [this] { return key; };
        h.sleep = [this](std::chrono::seconds s) { sleeps.push_back(s.count()); };
        h.log = [this](const std::string& l) { logs.push_back(l); };
        h.post = [this](const std::string& p) { posts.push_back(p); };
        return h;
    }
};

struct AttemptCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> runs;
    std::vector<std::string> logs;
    std::vector<long long> sleeps;
    std::string final_form;
    bool installed;
};

const std::string REPAIR1 = "window.__filterStatus('Repairing the driver (1/2)...')";
const std::string REPAIR2 = "window.__filterStatus('Repairing the driver (2/2)...')";
const std::vector<std::string> ALL_FOUR = {"/i wpf", "/fa wpf-repair", "/x wpf-remove", "/i wpf-again"};

}  // namespace

TEST(PacketFilterPlan, AttemptSequences) {
    const RunResult ok = RunResult::exited(0), busy = RunResult::exited(1618), fail = RunResult::exited(1603);
    const RunResult hung = RunResult::failed("timed out after 240s (stuck / no response)");
    const AttemptCase cases[] = {
        {"first install works", {{ok, true}}, {"/i wpf"}, {}, {}, "Ok(0)", true},
        {"restart required counts", {{RunResult::exited(3010), true}}, {"/i wpf"}, {}, {}, "Ok(3010)", true},
        {"zero without the key is a failure",
         {{ok, false}, {ok, true}},
         {"/i wpf", "/fa wpf-repair"},
         {"packet filter: attempt 1 failed (Ok(0)), trying a repair"},
         {},
         "Ok(0)",
         true},
        {"busy installer gets the pause",
         {{busy, false}, {ok, true}},
         {"/i wpf", "/fa wpf-repair"},
         {"packet filter: attempt 1 failed (Ok(1618)), trying a repair"},
         {20},
         "Ok(0)",
         true},
        {"reboot initiated is not success",
         {{RunResult::exited(1641), true}, {RunResult::exited(3010), true}},
         {"/i wpf", "/fa wpf-repair"},
         {"packet filter: attempt 1 failed (Ok(1641)), trying a repair"},
         {},
         "Ok(3010)",
         true},
        {"every run fails",
         {{fail, false}, {fail, false}, {ok, false}, {fail, false}},
         ALL_FOUR,
         {"packet filter: attempt 1 failed (Ok(1603)), trying a repair",
          "packet filter: attempt 2 failed (Ok(1603)), trying a reinstall"},
         {},
         "Ok(1603)",
         false},
        {"busy repair pauses before the reinstall; removal result ignored",
         {{hung, false}, {busy, false}, {fail, false}, {ok, true}},
         ALL_FOUR,
         {"packet filter: attempt 1 failed (Err(\"timed out after 240s (stuck / no response)\")), trying a repair",
          "packet filter: attempt 2 failed (Ok(1618)), trying a reinstall"},
         {20},
         "Ok(0)",
         true},
        {"fresh install zero without key: no further run",
         {{fail, false}, {fail, false}, {ok, false}, {ok, false}},
         ALL_FOUR,
         {"packet filter: attempt 1 failed (Ok(1603)), trying a repair",
          "packet filter: attempt 2 failed (Ok(1603)), trying a reinstall"},
         {},
         "Ok(0)",
         false},
    };
    for (const AttemptCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine m;
        m.steps = c.steps;
        const RunResult r = run_filter_attempts(m.hooks());
        EXPECT_EQ(m.runs, c.runs);
        EXPECT_EQ(m.logs, c.logs);
        EXPECT_EQ(m.sleeps, c.sleeps);
        std::vector<std::string> posts;
        if (c.runs.size() >= 2) posts.push_back(REPAIR1);
        if (c.runs.size() == 4) posts.push_back(REPAIR2);
        EXPECT_EQ(m.posts, posts);
        EXPECT_EQ(run_result_form(r), c.final_form);
        EXPECT_EQ(filter_run_succeeded(r, m.key), c.installed);
    }
}

TEST(PacketFilterPlan, NativeOnlyForExactAmd64OutsideWine) {
    EXPECT_TRUE(is_native_x64(false, std::string("AMD64")));
    EXPECT_FALSE(is_native_x64(true, std::string("AMD64")));
    for (const char* arch : {"amd64", "x86", "ARM64", "AMD64 ", "", "IA64"})
        EXPECT_FALSE(is_native_x64(false, std::string(arch))) << arch;
    EXPECT_FALSE(is_native_x64(false, std::nullopt));
}

TEST(PacketFilterPlan, OutcomeTable) {
    struct Row {
        FilterOutcome outcome;
        const char* log;
        const char* script;
    };
    const Row rows[] = {
        {FilterOutcome::NotNative, "packet filter: skipped (not a native x64 Windows)",
         "window.__filter('skip','Not available on this system. QUARN GAME will use its other routing method.')"},
        {FilterOutcome::AlreadyPresent, "packet filter: already installed (left as it is)",
         "window.__filter('ok','Already installed on this computer - left as it is.')"},
        {FilterOutcome::UnpackFailed, "packet filter: could not unpack the package",
         "window.__filter('skip','Could not be unpacked. QUARN GAME will use its other routing method.')"},
        {FilterOutcome::Installed, "", "window.__filter('ok','Installed.')"},
        {FilterOutcome::Failed, "",
         "window.__filter('skip','Could not be installed. QUARN GAME will still work, with its other routing "
         "method.')"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(filter_early_log_line(r.outcome), r.log);
        EXPECT_EQ(filter_final_script(r.outcome), r.script);
    }
    EXPECT_EQ(filter_result_log_line(RunResult::exited(1603), false),
              "packet filter: msiexec -> Ok(1603), service present: false");
    EXPECT_EQ(filter_result_log_line(RunResult::failed("a \"b\"\\c"), true),
              "packet filter: msiexec -> Err(\"a \\\"b\\\"\\\\c\"), service present: true");
    EXPECT_FALSE(filter_run_succeeded(RunResult::failed("x"), true));
}

TEST(AppInstallPlan, CommandLineKeepsTheFolderVerbatimAndLast) {
    EXPECT_EQ(app_installer_command_line("C:\\Temp\\QuarnGame-inner-setup.exe", "C:\\Program Files\\QUARN GAME"),
              "\"C:\\Temp\\QuarnGame-inner-setup.exe\" /S /D=C:\\Program Files\\QUARN GAME");
    EXPECT_EQ(app_installer_command_line("C:\\T\\s.exe", ""), "\"C:\\T\\s.exe\" /S /D=");
    EXPECT_EQ(app_installer_command_line("C:\\T\\s.exe", "D:\\a \"b\"\\"), "\"C:\\T\\s.exe\" /S /D=D:\\a \"b\"\\");
}

TEST(AppInstallPlan, UninstallerRunsInPlaceOfTheFolderGivenLast) {
    EXPECT_EQ(app_uninstaller_command_line("C:\\W\\QuarnGame-uninstall.exe", "C:\\Program Files\\QUARN GAME"),
              "\"C:\\W\\QuarnGame-uninstall.exe\" /S _?=C:\\Program Files\\QUARN GAME");
    // NSIS takes everything after _?= as the folder; a trailing backslash would be part of its name.
    EXPECT_EQ(app_uninstaller_command_line("C:\\u.exe", "D:\\Games\\Q G\\\\"), "\"C:\\u.exe\" /S _?=D:\\Games\\Q G");
    EXPECT_EQ(app_uninstaller_command_line("C:\\u.exe", "D:\\"), "\"C:\\u.exe\" /S _?=D:\\");
}

TEST(AppInstallPlan, ProgressRisesBySteppedSinglePrecisionAndStopsAt92) {
    const std::vector<int> v = app_progress_values(40);
    const std::vector<int> head = {6, 9, 11, 14, 16, 19, 21, 24, 26, 29};
    EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 10), head);
    EXPECT_EQ(v[34], 91);  // the 35th poll
    for (std::size_t i = 35; i < v.size(); ++i) EXPECT_EQ(v[i], 92) << i;
    EXPECT_EQ(app_progress_script(91.5f), "window.__progress(91)");
    EXPECT_EQ(app_progress_script(92.0f), "window.__progress(92)");
    EXPECT_EQ(next_app_progress(91.5f), 92.0f);
}

TEST(AppInstallPlan, EndingScripts) {
    EXPECT_EQ(std::string(APP_STATUS_SCRIPT), "window.__status('Installing files\xE2\x80\xA6')");
    EXPECT_EQ(app_error_script(app_exit_code_text(2)), "window.__phase('error','Installer exited with code 2.')");
    EXPECT_EQ(app_error_script(app_exit_code_text(-1073741819)), "window.__phase('error','Installer exited with code -1073741819.')");
    EXPECT_EQ(app_error_script("It's gone.\r\n (os error 2)"),
              "window.__phase('error','It\\'s gone.\\n (os error 2)')");
}

TEST(SingboxVersion, FirstDottedWordStartingWithADigit) {
    struct Row {
        const char* output;
        const char* version;
    };
    const Row rows[] = {
        {"sing-box version 1.8.0\n", "1.8.0"},
        {"sing-box version 1.10.2\n\nEnvironment: go1.21.4 windows/amd64\nTags: with_gvisor\nRevision: abc\nCGO: "
         "disabled\n",
         "1.10.2"},
        {"sing-box version v1.8.0 build 1.8.0-beta\n", "1.8.0-beta"},
        {"sing-box version v1.8.0\n", ""},
        {"go1.21 1 2 3\n", ""},
        {"version\xE3\x80\x80"
         "2.0.1\xC2\xA0"
         "x",
         "2.0.1"},                              // ideographic and no-break spaces separate words
        {"\xFF 1.2\xFE\n", "1.2\xEF\xBF\xBD"},  // invalid bytes replaced, not dropped
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(singbox_version_word(r.output), r.version) << r.output;
    EXPECT_EQ(singbox_script("1.8.0"), "window.__singbox('1.8.0')");
    EXPECT_EQ(singbox_script(""), "window.__singbox('')");
    // Zero bytes are no white space, so they stay in the word; the call still reaches the page whole.
    constexpr char with_zeros[] = "sing-box version 1.10.0\0\0 x";
    EXPECT_EQ(singbox_script(singbox_version_word(std::string(with_zeros, sizeof with_zeros - 1))),
              "window.__singbox('1.10.0\\x00\\x00')");
}

// The search path's entries on local fixed disks (runtime/environment/search_path.h), each with the tool's name.
TEST(SingboxVersion, OnlyFullPathFoldersOnLocalFixedDisksAreSearched) {
    const auto local_fixed = [](std::string_view path) {
        return local_fixed_path_entries(path, [](char d) { return d != 'E' && d != 'e'; });
    };
    EXPECT_EQ(singbox_candidates(local_fixed(
                  "C:\\Windows\\system32;.;;bin;C:tools;\\tools;\"D:\\Net Tools\\\";\\\\nas\\bin\\;C:/go/bin;E:\\cd")),
              (std::vector<std::string>{"C:\\Windows\\system32\\sing-box.exe", "D:\\Net Tools\\sing-box.exe",
                                        "C:/go/bin\\sing-box.exe"}));
    EXPECT_EQ(singbox_candidates(local_fixed("")), std::vector<std::string>{});
    EXPECT_EQ(singbox_candidates(local_fixed(".;\"\";sub\\dir")), std::vector<std::string>{});
    EXPECT_EQ(singbox_candidates({"C:\\", "", "D:/bin/"}),
              (std::vector<std::string>{"C:\\sing-box.exe", "D:/bin/sing-box.exe"}));
}

TEST(LogBundleContent, NamesAndOrder) {
    EXPECT_EQ(log_bundle_file_name(2026, 1, 31, 4, 5, 9), "QUARN-GAME-setup-log-20260131-040509.txt");
    for (const char* n : {"msi-wpf.log", "msi-.log", "msi-wiresock-purge-0.log"}) EXPECT_TRUE(is_msi_log_name(n)) << n;
    for (const char* n : {"MSI-x.LOG", "msi-x.LOG", "notes.txt", "xmsi-a.log", "msi-a.log.txt", "setup.log"})
        EXPECT_FALSE(is_msi_log_name(n)) << n;
    std::vector<std::string> paths = {"C:\\L\\msi-wpf.log",      "C:\\L\\msi-wiresock-purge-0.log",
                                      "C:\\L\\msi-old.log",      "C:\\L\\msi-wpf-again.log",
                                      "C:\\L\\msi-\xC3\xA9.log", "C:\\L\\msi-Z.log"};
    sort_bundle_paths(paths);
    const std::vector<std::string> want = {
        "C:\\L\\msi-Z.log",         "C:\\L\\msi-old.log", "C:\\L\\msi-wiresock-purge-0.log",
        "C:\\L\\msi-wpf-again.log", "C:\\L\\msi-wpf.log", "C:\\L\\msi-\xC3\xA9.log"};
    EXPECT_EQ(paths, want);
}

TEST(LogBundleContent, SectionsDecodeAndAssemble) {
    // "hé\r\n" in UTF-16 LE after the byte-order mark, with a stray last byte.
    const std::string utf16("\xFF\xFEh\0\xE9\0\r\0\n\0\x41", 11);
    EXPECT_EQ(bundle_section_text(utf16), "h\xC3\xA9\r\n");
    EXPECT_EQ(bundle_section_text(std::string("\xFF\xFE\x00\xD8z\0", 6)), "\xEF\xBF\xBDz");  // unpaired surrogate
    EXPECT_EQ(bundle_section_text("plain\n\xC3"), "plain\n\xEF\xBF\xBD");
    EXPECT_EQ(bundle_section_text("\xFE\xFFno"), "\xEF\xBF\xBD\xEF\xBF\xBDno");  // big-endian mark is not special
    const std::string bundle = assemble_log_bundle({{"C:\\L\\setup.log", true, "line\n"},
                                                    {"C:\\L\\msi-old.log", false, "Access is denied. (os error 5)"},
                                                    {"C:\\L\\msi-wpf.log", true, "no end"}});
    EXPECT_EQ(bundle,
              "\n\n===== C:\\L\\setup.log =====\nline\n"
              "\n\n===== C:\\L\\msi-old.log =====\n(could not read: Access is denied. (os error 5))\n"
              "\n\n===== C:\\L\\msi-wpf.log =====\nno end");
}
