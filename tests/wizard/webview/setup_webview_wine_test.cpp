// The real setup in wizard mode, end to end at the COM boundary: the stand-in runtime plays the page.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/setup_log.h"
#include "startup/help_dialog.h"
#include "tests/wizard/webview/webview_test_util.h"

using namespace webview_test;

namespace {

constexpr DWORD kRunLimitMs = 60000;

struct Outcome {
    std::optional<DWORD> exit_code;
    std::string dialog_text;  // the help dialog's text, when one showed
    std::vector<std::string> record;
    std::string setup_log;
};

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
        DeleteFileW(setup_log_path().c_str());
    }
    ~SetupSession() { unregister_runtimes(); }

    // Starts the setup, answers "No" to a help dialog if one shows, and waits for the end.
    Outcome run() {
        Outcome out;
        std::wstring command = L"\"" + env_path("QUARN_SETUP_EXE").wstring() + L"\"";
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
                out.dialog_text = dialog_text_of(f.found);
                PostMessageW(f.found, WM_COMMAND, IDNO, 0);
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

TEST(SetupWebView, ServesThePageAndClosesOnRequest) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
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
    EXPECT_TRUE(has_line(r.record, "options arguments=\"--no-sandbox --disable-gpu\" language=\"\" "
                                   "target=\"109.0.1518.140\" sso=0"))
        << dump(r);
    EXPECT_EQ(lines_starting(r.record, "navigate "),
              std::vector<std::string>{"navigate http://quarn.localhost/index.html scripts_completed=1"});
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

TEST(SetupWebView, ExistingInstallationReachesThePageEscapedAndFinishStartsTheApp) {
    SetupSession s;
    register_runtime(HKEY_LOCAL_MACHINE, s.folder / L"runtimes", "109.0.1518.140");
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
    const std::string dir_json = replace_all(path_text(app_folder), "\\", "\\\\");
    write_file(s.actions, "message\thttp://quarn.localhost/index.html\t{\"action\":\"finish\",\"dir\":\"" + dir_json +
                              "\",\"run\":true}\n"
                              "done\n");
    const Outcome r = s.run();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, widen(uninstall).c_str());
    ASSERT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
    EXPECT_TRUE(lines_starting(r.record, "fault").empty()) << dump(r);

    const std::string escaped_dir = replace_all(replace_all(path_text(app_folder), "\\", "\\\\"), "'", "\\'");
    const auto scripts = lines_starting(r.record, "script ");
    ASSERT_EQ(scripts.size(), 2u) << dump(r);
    EXPECT_EQ(scripts[1], "script 2 window.__installed={v:'3.2.1\\'beta',dir:'" + escaped_dir + "',to:'3.3.3'};");
    EXPECT_TRUE(has_line(r.record, "navigate http://quarn.localhost/index.html scripts_completed=2")) << dump(r);
    EXPECT_TRUE(contains(r.setup_log, "] finish (launch app: true)")) << dump(r);

    // The application is started detached; give it a moment to leave its trace.
    const auto trace = app_folder / L"quarn-game-started.txt";
    for (int i = 0; i < 100 && !std::filesystem::exists(trace); ++i) Sleep(100);
    EXPECT_EQ(read_file(trace), "started\n");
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
        set_env("QUARN_STANDIN_FAIL", "environment");
        const Outcome r = s.run();
        EXPECT_EQ(r.exit_code, std::optional<DWORD>(0)) << dump(r);
        EXPECT_TRUE(contains(r.setup_log, c.logged)) << dump(r);
        EXPECT_TRUE(contains(r.dialog_text, std::string(help_texts(c.topic).english).substr(0, 40)))
            << r.dialog_text;
    }
}

}  // namespace
