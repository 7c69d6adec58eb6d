// The real setup in wizard mode, end to end at the COM boundary: the stand-in runtime plays the page.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/run_lock.h"
#include "startup/help_dialog.h"
#include "tests/harness/unix_calls.h"
#include "tests/wizard/webview/webview_test_util.h"

using namespace webview_test;

namespace {

// Finish and the saved log go to the desktop shell: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

// Bounds one whole run, a help dialog and the job included; past it the setup is terminated and
// the test fails.
constexpr DWORD kRunLimitMs = 60000;

struct Outcome {
    // Stays empty when the process could not be started or its exit code not read, so comparing
    // with an optional holding 0 fails in those cases too.
    std::optional<DWORD> exit_code;
    std::string dialog_text;                    // the help dialog's text, when one showed
    std::vector<std::string> record_at_dialog;  // what the stand-in runtime had recorded when it showed
    std::vector<std::string> record;
    std::string setup_log;
};

// Joins the text of the dialog's direct children of class Static in window order, with nothing
// between them; buttons and other controls are skipped. Text beyond 4095 characters of a single
// control is cut off by the buffer.
std::string dialog_text_of(HWND dialog) {
    std::string text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = L"";
        GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, L"Static") != 0) continue;
        wchar_t buf[4096] = L"";
        GetWindowTextW(child, buf, 4096);
        text += narrow(buf);
    }
    return text;
}

struct FindDialog {
    DWORD pid;
    HWND found;
};
// Picks the first visible top-level window of the given process whose class is #32770, the
// system's class for dialog boxes. Returning FALSE ends the enumeration, so a later match cannot
// overwrite the first one.
BOOL CALLBACK find_dialog(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<FindDialog*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[16] = L"";
    GetClassNameW(hwnd, cls, 16);
    if (pid == f->pid && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(hwnd)) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

struct SetupSession {
    std::filesystem::path folder = unique_temp_folder("setup-webview");
    std::filesystem::path record = folder / L"record.txt";
    std::filesystem::path actions = folder / L"actions.txt";

    SetupSession() {
        unregister_runtimes();
        set_env("QUARN_STANDIN_RECORD", path_text(record));
        set_env("QUARN_STANDIN_ACTIONS", path_text(actions));
        set_env("QUARN_STANDIN_FAIL", "");
        write_file(actions, "");
        // The log's path does not depend on this session, so an old log is removed: what run()
        // reads afterwards comes from this run.
        DeleteFileW(widen(setup_log_path()).c_str());
    }
    ~SetupSession() { unregister_runtimes(); }

    // Starts the setup, answers a help dialog if one shows (No, or Close), and waits for the end.
    Outcome run(const std::filesystem::path& exe = env_path("QUARN_SETUP_EXE")) {
        Outcome out;
        std::wstring command = L"\"" + exe.wstring() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ADD_FAILURE() << "the setup could not be started: " << GetLastError();
            return out;
        }
        const ULONGLONG end = GetTickCount64() + kRunLimitMs;
        while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT) {
            FindDialog f{pi.dwProcessId, nullptr};
            EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&f));
            if (f.found && out.dialog_text.empty()) {
                out.record_at_dialog = split_lines(read_file(record));
                out.dialog_text = dialog_text_of(f.found);
                // No, to a message box; Close, to the offer that takes the WebView2 dialogs' place.
                PostMessageW(f.found, WM_COMMAND, IDNO, 0);
                PostMessageW(f.found, TDM_CLICK_BUTTON, IDCANCEL, 0);
            }
            if (GetTickCount64() > end) {
                TerminateProcess(pi.hProcess, 99);
                ADD_FAILURE() << "the setup did not end in time";
                break;
            }
        }
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) out.exit_code = code;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        out.record = split_lines(read_file(record));
        out.setup_log = read_file(setup_log_path());
        return out;
    }
};

std::string dump(const Outcome& r) {
    std::string s = "record:\n";
    for (const auto& l : r.record) s += "  " + l + "\n";
    return s + "setup log:\n" + r.setup_log;
}

// The two roads of the wizard: Wine's (the shipped exe), and a Windows machine's (the test build told it
// is not under Wine, on a machine with the Visual C++ runtime), which checks the prerequisites first.
struct Road {
    const char* name;
    bool windows;
};
constexpr Road ROADS[] = {{"under Wine", false}, {"a Windows machine", true}};

constexpr const wchar_t* VC_RUNTIME_KEY = L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";

Outcome run_on(SetupSession& s, const Road& road) {
    if (!road.windows) return s.run();
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, VC_RUNTIME_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const DWORD one = 1;
    RegSetValueExW(key, L"Installed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");
    Outcome out = s.run(env_path("QUARN_SETUP_TESTHOOKS"));
    SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, VC_RUNTIME_KEY);
    return out;
}

// Variables of the user's environment, set in this process (which the setup inherits) while it lives.
class UsersVariables {
public:
    explicit UsersVariables(std::vector<std::pair<std::wstring, std::wstring>> values) : values_(std::move(values)) {
        for (const auto& [name, value] : values_) SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    ~UsersVariables() {
        for (const auto& [name, value] : values_) SetEnvironmentVariableW(name.c_str(), nullptr);
    }
    UsersVariables(const UsersVariables&) = delete;
    UsersVariables& operator=(const UsersVariables&) = delete;

private:
    std::vector<std::pair<std::wstring, std::wstring>> values_;
};

// The profile folder the runtime was given, from its "create" line.
std::string user_data_of(const Outcome& r) {
    const auto created = lines_starting(r.record, "create ");
    if (created.size() != 1) return "(" + std::to_string(created.size()) + " create lines)";
    const auto at = created[0].find(" user_data="), end = created[0].find(" apartment=");
    if (at == std::string::npos || end == std::string::npos) return "(no user_data)";
    return created[0].substr(at + 11, end - at - 11);
}

TEST(SetupWebView, ServesThePageAndClosesOnRequest) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
    // The actions file holds one action per line, its fields separated by tabs.
    write_file(s.actions,
               "request\thttp://quarn.localhost/index.html\n"
               "request\thttp://quarn.localhost/logo.png\n"
               "request\thttp://quarn.localhost/wordmark.png\n"
               // Neither an unknown action nor a text that is not JSON changes anything.
               "message\thttp://quarn.localhost/index.html\t{\"action\":\"explode\"}\n"
               "message\thttp://quarn.localhost/index.html\t{\"action\":\n"
               "message-json\thttp://quarn.localhost/index.html\n"
               "request\thttp://quarn.localhost/index.html?again=1\n"
               "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n"
               "done\n");
    const Outcome r = s.run();
    ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    EXPECT_TRUE(r.dialog_text.empty()) << r.dialog_text;
    EXPECT_TRUE(lines_starting(r.record, "fault").empty()) << dump(r);
    EXPECT_TRUE(contains(r.setup_log, "] closed by user")) << dump(r);

    // Under Wine the setup asks the runtime for its switches through our options.
    EXPECT_TRUE(has_line(r.record,
                         "options arguments=\"--no-sandbox --disable-gpu\" language=\"\" "
                         "target=\"109.0.1518.140\" sso=0"))
        << dump(r);
    // The count covers the bridge and the language script; no installation is registered here, so
    // no third script describes one.
    EXPECT_EQ(lines_starting(r.record, "navigate "),
              std::vector<std::string>{"navigate http://quarn.localhost/index.html scripts_completed=2"});
    EXPECT_TRUE(has_line(r.record, "background 0 0 0 0")) << dump(r);

    const auto responses = lines_starting(r.record, "response ");
    ASSERT_EQ(responses.size(), 4u) << dump(r);
    EXPECT_TRUE(contains(responses[0], " status=200 reason=OK headers=Content-Type: text/html ")) << responses[0];
    EXPECT_EQ(body_of(responses[0]), served_page());
    EXPECT_TRUE(contains(responses[1], " status=200 reason=OK headers=Content-Type: image/png ")) << responses[1];
    EXPECT_EQ(body_of(responses[1]), read_file(env_path("QUARN_PAGE_DIR") / L"logo.png"));
    EXPECT_TRUE(contains(responses[2], " status=200 reason=OK headers=Content-Type: image/png ")) << responses[2];
    EXPECT_EQ(body_of(responses[2]), read_file(env_path("QUARN_PAGE_DIR") / L"wordmark.png"));
    // Still serving after the messages that must change nothing; only the close ended the run.
    EXPECT_EQ(body_of(responses[3]), served_page());
    EXPECT_FALSE(contains(r.setup_log, "finish (")) << dump(r);
}

// Finish starts the application the install job put in place, handed to the desktop shell; the folder the
// page names on Finish (here one holding a program of that name) plays no part.
TEST(SetupWebView, ExistingInstallationReachesThePageEscapedAndFinishStartsWhatWasInstalled) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
    // The apostrophe has to survive a single-quoted script string and the backslashes a JSON
    // string; the version text below carries an apostrophe too.
    const std::filesystem::path app_folder = s.folder / L"Quarn's Games" / L"QUARN GAME";
    std::filesystem::create_directories(app_folder);
    CopyFileW(env_path("QUARN_STANDIN_APP").c_str(), (app_folder / L"QUARN GAME.exe").c_str(), FALSE);
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME";
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(uninstall).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        RegKey owned(key);
        set_string(owned, "DisplayName", "QUARN GAME");
        set_string(owned, "DisplayVersion", "3.2.1'beta");
        set_string(owned, "InstallLocation", path_text(app_folder));
    }
    const std::filesystem::path elsewhere = s.folder / L"Elsewhere";
    std::filesystem::create_directories(elsewhere);
    CopyFileW(env_path("QUARN_STANDIN_APP").c_str(), (elsewhere / L"QUARN GAME.exe").c_str(), FALSE);
    const auto json = [](const std::filesystem::path& p) { return replace_all(path_text(p), "\\", "\\\\"); };
    // The until line names the start of the script the setup sends when the job ends, which holds
    // back the finish message until there is something installed to start.
    write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"install\",\"dir\":\"" +
                              json(app_folder) +
                              "\"}\n"
                              "until\twindow.__phase(\n"
                              "message\thttp://quarn.localhost/index.html\t{\"action\":\"finish\",\"dir\":\"" +
                              json(elsewhere) +
                              "\",\"run\":true}\n"
                              "done\n");
    const Outcome r = s.run();
    // Removed before the first ASSERT, which leaves the test at once when it fails: an entry left
    // behind would make later runs report an existing installation and add a script to their page.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, widen(uninstall).c_str());
    ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    EXPECT_TRUE(lines_starting(r.record, "fault").empty()) << dump(r);

    // Backslashes first, then the apostrophe: Quarn's becomes Quarn\'s. In the other order the
    // backslash put before the apostrophe would itself be doubled, giving Quarn\\'s, and the
    // script string would end there.
    const std::string escaped_dir = replace_all(replace_all(path_text(app_folder), "\\", "\\\\"), "'", "\\'");
    EXPECT_TRUE(has_line(r.record, "execute window.__phase('finish')")) << dump(r);
    const auto scripts = lines_starting(r.record, "script ");
    // Three here: the bridge, the existing installation and the language.
    ASSERT_EQ(scripts.size(), 3u) << dump(r);
    EXPECT_EQ(scripts[1], "script 2 window.__installed={v:'3.2.1\\'beta',dir:'" + escaped_dir + "',to:'3.3.3'};");
    EXPECT_TRUE(has_line(r.record, "navigate http://quarn.localhost/index.html scripts_completed=3")) << dump(r);
    EXPECT_TRUE(contains(r.setup_log, "] finish (launch app: true)\n")) << dump(r);
    EXPECT_TRUE(contains(r.setup_log, "] asked the desktop shell to start the application\n")) << dump(r);

    // The application is not waited for; give it a moment to leave its trace. Explorer started it, so it
    // has none of the variables meant for the setup's own web view.
    const auto trace = app_folder / L"quarn-game-started.txt";
    // Up to 100 waits of 100 ms, so at most about ten seconds; the loop ends as soon as the file
    // exists.
    for (int i = 0; i < 100 && !std::filesystem::exists(trace); ++i) Sleep(100);
    EXPECT_EQ(read_file(trace), "started\n");
    EXPECT_EQ(read_file(app_folder / L"quarn-game-env.txt"),
              "WEBVIEW2_DEFAULT_BACKGROUND_COLOR unset\nWEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS unset\n");
    // Only the last line is compared, so entries from earlier starts in the same file do not
    // matter.
    EXPECT_EQ(split_lines(read_file(path_from(*get_env("ProgramData")) / L"quarn-game-parents.txt")).back(),
              "explorer.exe");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / L"quarn-game-started.txt")) << "the page's folder was started";
}

// The saved log goes to the desktop of the user the desktop shell runs as, and the shell shows it.
TEST(SetupWebView, SaveLogAnswersThePage) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
    write_file(s.actions,
               "message\thttp://quarn.localhost/index.html\t{\"action\":\"savelog\"}\n"
               "until\twindow.__logSaved(\n"
               "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n");
    // Made before the run, so that the Explorer window the setup asks for can be told from those
    // already open.
    const ExplorerWindows explorers;
    const Outcome r = s.run();
    ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    EXPECT_TRUE(lines_starting(r.record, "fault").empty()) << dump(r);
    const auto answers = lines_starting(r.record, "execute window.__logSaved(");
    ASSERT_EQ(answers.size(), 1u) << dump(r);
    // What lies between this prefix and the closing quote and bracket is the path, hence the 2
    // taken off the length. An answer with false in place of true does not match and fails here.
    const std::string prefix = "execute window.__logSaved(true,'";
    ASSERT_TRUE(starts_with(answers[0], prefix) && ends_with(answers[0], "')")) << answers[0];
    // The path comes escaped for the quotes it sits in.
    const std::string path =
        replace_all(answers[0].substr(prefix.size(), answers[0].size() - prefix.size() - 2), "\\\\", "\\");
    EXPECT_TRUE(contains(read_file(path_from(path)), "setup.log")) << path;
    wchar_t* desktop = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &desktop), S_OK);
    EXPECT_EQ(path_from(path).parent_path(), std::filesystem::path(desktop));
    // SHGetKnownFolderPath hands the string's memory to the caller, who frees it once the
    // comparison is done.
    CoTaskMemFree(desktop);
    EXPECT_TRUE(contains(r.setup_log, "] asked the desktop shell to start Explorer\n")) << dump(r);
    EXPECT_TRUE(explorers.end_the_new_one()) << "Explorer was not started";
}

TEST(SetupWebView, APageGoneMidJobWaitsForTheJobThenExplains) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
    const std::filesystem::path target = s.folder / L"Games" / L"QUARN GAME";
    const std::string dir_json = replace_all(path_text(target), "\\", "\\\\");
    // The renderer exits right after the installation has started.
    write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"install\",\"dir\":\"" + dir_json +
                              "\"}\n"
                              "process-failed\t1\n");
    const Outcome r = s.run();
    // This test uses EXPECT throughout, so that a failure still reaches the registry clean-up
    // further down.
    EXPECT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    EXPECT_TRUE(contains(r.dialog_text, std::string(help_texts(HelpTopic::Webview2Broken).english).substr(0, 40)))
        << r.dialog_text << "\n"
        << dump(r);
    EXPECT_TRUE(contains(r.setup_log, "] webview: process failed (kind 1, page renderer exited): the page is gone"))
        << dump(r);
    EXPECT_TRUE(contains(r.setup_log, "] webview: waiting for the running job to end")) << dump(r);
    // The installation ran to its end before the dialog showed.
    EXPECT_TRUE(has_line(r.record_at_dialog, "execute window.__phase('finish')")) << dump(r);
    EXPECT_TRUE(std::filesystem::exists(target / L"QUARN GAME.exe"));
    EXPECT_TRUE(working_folders_left().empty());  // the run's folder goes on this way out too
    // The installation leaves an uninstall entry, which later tests would see as an existing
    // installation and get one script more than they count on.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME");
    EXPECT_TRUE(lines_starting(r.record, "fault").empty()) << dump(r);
}

// A share or a mounted image cannot take the runtime's default folder beside the setup. As root under
// Wine every folder is writable, so a file stands where that folder would go.
TEST(SetupWebView, StartedWhereNothingCanBeWrittenItStillReachesThePage) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
    const std::filesystem::path place = s.folder / L"share";
    std::filesystem::create_directories(place);
    const std::filesystem::path exe = place / L"QuarnGame-Setup.exe";
    ASSERT_TRUE(CopyFileW(env_path("QUARN_SETUP_EXE").c_str(), exe.c_str(), FALSE));
    write_file(place / L"QuarnGame-Setup.exe.WebView2", "taken\n");
    write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n");
    const Outcome r = s.run(exe);
    ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    EXPECT_TRUE(r.dialog_text.empty()) << r.dialog_text;
    EXPECT_TRUE(has_line(r.record, "navigation http://quarn.localhost/index.html allowed")) << dump(r);
    // Nor anywhere the user could reach: in a folder of the run's private working folder, which went
    // with the run.
    const std::filesystem::path profile = path_from(user_data_of(r));
    EXPECT_EQ(profile.filename(), L"webview2-profile") << dump(r);
    EXPECT_EQ(profile.parent_path().parent_path(), system_temp_folder()) << dump(r);
    EXPECT_TRUE(profile.parent_path().filename().wstring().starts_with(L"QuarnGame-work-")) << dump(r);
    EXPECT_TRUE(contains(r.setup_log,
                         "] webview: runtime data in \"" + replace_all(path_text(profile), "\\", "\\\\") + "\""))
        << dump(r);
    EXPECT_FALSE(path_exists(profile)) << "the profile outlived the setup";
    EXPECT_TRUE(working_folders_left().empty());
}

// A runtime installed for the user alone lies in a folder that user may change: the elevated setup never
// loads it, on either road, and explains that WebView2 is missing.
TEST(SetupWebView, APerUserRuntimeIsNeverLoaded) {
    for (const Road& road : ROADS) {
        SCOPED_TRACE(road.name);
        SetupSession s;
        register_runtime(HKEY_CURRENT_USER, L"C:\\users\\Public\\EdgeWebView", "120.0.2210.91");
        // Were the page shown, it would close at once.
        write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n");
        const Outcome r = run_on(s, road);
        EXPECT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
        EXPECT_TRUE(r.record.empty()) << "the user's runtime was loaded\n" << dump(r);
        EXPECT_TRUE(contains(r.dialog_text, std::string(help_texts(HelpTopic::Webview2).english).substr(0, 40)))
            << r.dialog_text << "\n"
            << dump(r);
        EXPECT_TRUE(contains(r.setup_log, road.windows ? "] WebView2 Runtime is missing: setup does not start\n"
                                                       : "] the wizard window could not be made: the WebView2 "
                                                         "runtime is not installed"))
            << dump(r);
    }
}

// Every WEBVIEW2_* variable the user's environment brings is gone before the runtime is asked for
// anything: the switches (one starting any program as administrator), the browser's folder, the profile's
// folder. The runtime sees only the setup's own, and its options carry only the setup's own switches.
TEST(SetupWebView, TheUsersWebView2VariablesNeverReachTheRuntime) {
    const UsersVariables users({
        {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--browser-subprocess-path=C:\\users\\Public\\run-me.exe"},
        {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\users\\Public\\EdgeWebView"},
        {L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\users\\Public\\profile"},
        {L"webview2_release_channel_preference", L"1"},
    });
    for (const Road& road : ROADS) {
        SCOPED_TRACE(road.name);
        SetupSession s;
        register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
        write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n");
        const Outcome r = run_on(s, road);
        ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
        const std::string wine_switches = road.windows ? "" : "--no-sandbox --disable-gpu";
        EXPECT_TRUE(has_line(r.record, "options arguments=\"" + wine_switches +
                                           "\" language=\"\" target=\"109.0.1518.140\" sso=0"))
            << dump(r);
        EXPECT_TRUE(has_line(r.record, "webview2 variables " +
                                           (road.windows ? std::string()
                                                         : "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=" + wine_switches + "; ") +
                                           "WEBVIEW2_DEFAULT_BACKGROUND_COLOR=0"))
            << dump(r);
        EXPECT_FALSE(contains(user_data_of(r), "Public")) << dump(r);
        EXPECT_TRUE(contains(r.setup_log, "] closed by user")) << dump(r);
    }
}

// Without the system backdrop the page is told to draw itself opaque, before its own scripts run.
TEST(SetupWebView, OpaquePageWhereTheSystemHasNoBackdrop) {
    // The library is put in the system folder, and dwmapi=n tells Wine to load that file in place
    // of its built-in one. The last argument FALSE lets the copy overwrite an existing file.
    const auto target = path_from(system_folder()) / L"dwmapi.dll";
    ASSERT_TRUE(CopyFileW(env_path("QUARN_DWM_STANDIN").c_str(), target.c_str(), FALSE)) << path_text(target);
    const std::string overrides = get_env("WINEDLLOVERRIDES").value_or("");
    // Entries are separated by semicolons, so one is added only when there is something before it:
    // a=b becomes a=b;dwmapi=n. The setup inherits the variable when it is started.
    set_env("WINEDLLOVERRIDES", overrides + (overrides.empty() ? "" : ";") + "dwmapi=n");
    struct Case {
        const char* name;
        const char* no_backdrop;
        bool opaque;
    };
    // Both cases run with the same library and differ only in QUARN_DWM_NO_BACKDROP, so a
    // difference between them comes from the backdrop.
    for (const Case& c : {Case{"backdrop taken", "", false}, Case{"no backdrop", "1", true}}) {
        SCOPED_TRACE(c.name);
        SetupSession s;
        register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
        set_env("QUARN_DWM_NO_BACKDROP", c.no_backdrop);
        write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n");
        const Outcome r = s.run();
        ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
        // Right after the bridge, before anything else the page is given.
        const auto scripts = lines_starting(r.record, "script ");
        ASSERT_GE(scripts.size(), 1u) << dump(r);
        // The size is looked at first, since with the bridge alone there is no second script to
        // read.
        const bool told = scripts.size() >= 2 && scripts[1] == "script 2 window.__opaque=true;";
        EXPECT_EQ(told, c.opaque) << dump(r);
        // The page is opened only after the scripts have been completed: the count at navigation
        // equals the number recorded in the whole run.
        EXPECT_TRUE(has_line(
            r.record, "navigate http://quarn.localhost/index.html scripts_completed=" + std::to_string(scripts.size())))
            << dump(r);
        if (c.opaque) {
            EXPECT_TRUE(contains(r.setup_log,
                                 "] webview: the system backdrop is not available (0x80070057): the page "
                                 "is drawn opaque"))
                << dump(r);
        } else {
            for (const auto& script : scripts) EXPECT_FALSE(contains(script, "__opaque")) << script;
            EXPECT_FALSE(contains(r.setup_log, "drawn opaque")) << dump(r);
        }
    }
    set_env("WINEDLLOVERRIDES", overrides);
    set_env("QUARN_DWM_NO_BACKDROP", "");
}

// The page is told the user's language once, before its own scripts, and the setup log says which. This
// test's Wine process runs under a Persian or an English locale (QUARN_EXPECT_LANGUAGE names which).
TEST(SetupWebView, ThePageIsToldTheUsersLanguage) {
    const std::optional<std::string> expected = get_env("QUARN_EXPECT_LANGUAGE");
    // An unset variable equals neither text, so the test ends here before expected is dereferenced
    // below.
    ASSERT_TRUE(expected == "fa" || expected == "en") << "QUARN_EXPECT_LANGUAGE names the locale's language";
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
    write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n");
    const Outcome r = s.run();
    ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    const auto scripts = lines_starting(r.record, "script ");
    std::vector<std::string> told;
    for (const auto& script : scripts)
        if (contains(script, "__lang")) told.push_back(script);
    ASSERT_EQ(told.size(), 1u) << dump(r);
    // Compared by its end because the number in front depends on how many scripts came earlier.
    EXPECT_TRUE(ends_with(told[0], " window.__lang='" + *expected + "';")) << dump(r);
    EXPECT_TRUE(has_line(
        r.record, "navigate http://quarn.localhost/index.html scripts_completed=" + std::to_string(scripts.size())))
        << dump(r);
    const std::string logged = "] language: " + *expected + "\n";
    EXPECT_TRUE(contains(r.setup_log, logged)) << dump(r);
    // The first and the last occurrence are at the same position only when there is just one; that
    // there is one at all is checked above.
    EXPECT_EQ(r.setup_log.find("] language: "), r.setup_log.rfind("] language: ")) << "logged once\n" << dump(r);
}

TEST(SetupWebView, AFailingWebViewLeadsToTheFittingHelpDialog) {
    struct Case {
        const char* name;
        bool registered;
        HelpTopic topic;
        const char* logged;
    };
    const Case cases[] = {
        {"runtime whose environment fails", true, HelpTopic::Webview2Broken,
         "] the wizard window could not be made: the WebView2 environment could not be created: "},
        {"no runtime registered", false, HelpTopic::Webview2,
         "] the wizard window could not be made: the WebView2 runtime is not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupSession s;
        if (c.registered) register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
        // Set after the session is made, because its constructor clears the variable. The failure
        // is asked for in both cases, but without a runtime the setup stops earlier and reports
        // that instead.
        set_env("QUARN_STANDIN_FAIL", "environment");
        const Outcome r = s.run();
        // Showing the help dialog and having it answered with No is a normal end, so the exit code
        // is 0 although no page was shown.
        EXPECT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
        EXPECT_TRUE(contains(r.setup_log, c.logged)) << dump(r);
        EXPECT_TRUE(contains(r.dialog_text, std::string(help_texts(c.topic).english).substr(0, 40))) << r.dialog_text;
    }
}

// The run lock cannot be had: its folder was made by someone else and cannot be taken back (under Wine, a
// folder of another Unix account, whose owner Wine never changes). The page opens on its failure view with
// why, in Persian and English; what it asks for then runs nothing and shows the failure again; the setup
// log is not opened, and the skipped-runs log says why.
TEST(SetupWebView, ARefusedRunLockShowsTheFailureViewAndRunsNothing) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
    const std::filesystem::path lock = std::filesystem::path(L"C:\\Program Files") / widen(RUN_LOCK_FOLDER_NAME);
    struct RemovedAtEnd {
        std::filesystem::path folder;
        ~RemovedAtEnd() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } removed{lock};
    std::error_code ec;
    std::filesystem::remove_all(lock, ec);
    ASSERT_TRUE(CreateDirectoryW(lock.c_str(), nullptr));
    ASSERT_TRUE(unix_calls::chown(lock, 65534, 65534));
    const std::string skipped_before = read_file(path_from(skipped_runs_log_path()));
    const std::filesystem::path target = s.folder / L"Games" / L"QUARN GAME";
    const std::string dir_json = replace_all(path_text(target), "\\", "\\\\");
    write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"check_folder\",\"dir\":\"" +
                              dir_json +
                              "\"}\n"
                              "until\twindow.__phase('error',\n"
                              "message\thttp://quarn.localhost/index.html\t{\"action\":\"install\",\"dir\":\"" +
                              dir_json +
                              "\"}\n"
                              "message\thttp://quarn.localhost/index.html\t{\"action\":\"check_wiresock\"}\n"
                              "message\thttp://quarn.localhost/index.html\t{\"action\":\"close\"}\n");
    const Outcome r = s.run();
    ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    EXPECT_TRUE(lines_starting(r.record, "fault").empty()) << dump(r);

    const std::string shown = "window.__phase('error','";
    const auto scripts = lines_starting(r.record, "script ");
    std::vector<std::string> on_load;
    for (const auto& script : scripts)
        if (contains(script, shown)) on_load.push_back(script.substr(script.find(shown)));
    // Given once the page's own scripts have run.
    ASSERT_EQ(on_load.size(), 1u) << dump(r);
    ASSERT_TRUE(contains(scripts.back(), " addEventListener('DOMContentLoaded',function(){" + shown) &&
                ends_with(on_load[0], "')});"))
        << dump(r);
    const std::string failure = on_load[0].substr(0, on_load[0].size() - 3);
    EXPECT_TRUE(contains(failure, "نصب شروع نشد")) << failure;
    EXPECT_TRUE(contains(failure,
                         "\\nThe setup did not start: the folder C:\\\\Program Files\\\\QUARN GAME Setup "
                         "was made by another program"))
        << failure;
    // Each job the page asked for answered with the failure, and none ran.
    EXPECT_EQ(lines_starting(r.record, "execute "), std::vector<std::string>(3, "execute " + failure)) << dump(r);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(r.setup_log, "") << "the setup log was opened";
    EXPECT_EQ(log_messages(read_file(path_from(skipped_runs_log_path())).substr(skipped_before.size())),
              std::vector<std::string>{"wizard: not run: the setup lock cannot be used: the folder C:\\Program "
                                       "Files\\QUARN GAME Setup was made by someone else (its owner or access list "
                                       "is not the setup's own) and could not be taken back"});
}

}  // namespace
