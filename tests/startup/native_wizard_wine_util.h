#pragma once
// Playing the native wizard of a running setup as a user does: its task dialogs found among the setup's
// windows, their controls read, buttons pressed by the dialog's own messages or keys typed through the X
// server (xdotool), and every view pictured (ImageMagick's import) when QUARN_NATIVE_SHOTS names a folder.
// Each test program runs on an X display of its own, so a picture holds nothing but the setup.
#include "install_wine_util.h"
#include "tests/harness/unix_calls.h"

#include <commctrl.h>

#include <chrono>
#include <functional>

#include "startup/native_flow.h"
#include "startup/native_texts.h"

namespace native_test {

using namespace startup_test;

struct Control {
    std::wstring cls;
    std::string text;
    int id = 0;
    RECT rect{};  // on the screen
    bool enabled = true;
    bool visible = true;
};

inline std::vector<Control> controls_of(HWND dialog) {
    std::vector<Control> out;
    EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            Control c;
            wchar_t cls[64] = {};
            GetClassNameW(hwnd, cls, 64);
            c.cls = cls;
            const int n = GetWindowTextLengthW(hwnd);
            std::wstring text(n + 1, L'\0');
            GetWindowTextW(hwnd, text.data(), n + 1);
            text.resize(n);
            c.text = narrow(text);
            // A right-to-left button's text has a no-break space of room on each side.
            if (c.text.size() >= 4 && starts_with(c.text, "\u00A0") && ends_with(c.text, "\u00A0"))
                c.text = c.text.substr(2, c.text.size() - 4);
            c.id = GetDlgCtrlID(hwnd);
            GetWindowRect(hwnd, &c.rect);
            c.enabled = IsWindowEnabled(hwnd);
            c.visible = IsWindowVisible(hwnd);
            reinterpret_cast<std::vector<Control>*>(lp)->push_back(c);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

inline std::string texts_of(HWND dialog) {
    std::string out;
    for (const Control& c : controls_of(dialog))
        if (c.visible && !c.text.empty()) out += "[" + c.text + "] ";
    return out;
}

inline bool shows(HWND dialog, std::string_view text) {
    for (const Control& c : controls_of(dialog))
        if (c.visible && c.text == text) return true;
    return false;
}

inline const Control* button_of(const std::vector<Control>& controls, int id) {
    for (const Control& c : controls)
        if (c.id == id && c.cls == L"Button" && c.visible) return &c;
    return nullptr;
}

// The setup's visible dialogs (its task dialogs, and the folder picker).
inline std::vector<HWND> dialogs_of(DWORD pid) {
    std::pair<DWORD, std::vector<HWND>> found{pid, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* f = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[64] = {};
            GetClassNameW(hwnd, cls, 64);
            if (owner == f->first && IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0) f->second.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.second;
}

inline std::string window_title(HWND hwnd) {
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    return narrow(title);
}

// A running setup and its process.
struct RunningSetup {
    OwnedHandle process;
    DWORD pid = 0;
};

inline RunningSetup start_setup(const fs::path& exe) {
    std::wstring cmd = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    RunningSetup s;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "could not start " << path_text(exe) << ": " << GetLastError();
        return s;
    }
    CloseHandle(pi.hThread);
    s.process = OwnedHandle(pi.hProcess);
    s.pid = pi.dwProcessId;
    return s;
}

// Waits (bounded) for a dialog of the setup that passes the test; fails the test when none comes.
inline HWND wait_dialog(const RunningSetup& s, const std::function<bool(HWND)>& test, const std::string& what,
                        std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string last;
    while (std::chrono::steady_clock::now() < end) {
        for (HWND d : dialogs_of(s.pid)) {
            if (test(d)) return d;
            last = texts_of(d);
        }
        if (WaitForSingleObject(s.process.get(), 100) == WAIT_OBJECT_0) {
            ADD_FAILURE() << "the setup ended while " << what << " was awaited; its log:\n"
                          << ::testing::PrintToString(setup_log_messages());
            return nullptr;
        }
    }
    ADD_FAILURE() << "no " << what << "; the setup shows: " << last;
    return nullptr;
}

// The dialog showing this text in one of its controls.
inline HWND wait_text(const RunningSetup& s, std::string_view text, std::chrono::seconds limit = std::chrono::seconds(120)) {
    return wait_dialog(s, [&](HWND d) { return shows(d, text); }, "dialog showing \"" + std::string(text) + "\"", limit);
}

// The dialog whose content begins with the line.
inline HWND wait_line(const RunningSetup& s, const std::string& line) {
    return wait_dialog(
        s,
        [&](HWND d) {
            for (const Control& c : controls_of(d))
                if (c.visible && starts_with(c.text, line + "\n")) return true;
            return false;
        },
        "the line \"" + line + "\"");
}

// As a click on the button: the dialog's own message, posted (a modal window the button opens would
// otherwise hold the test).
inline void press(HWND dialog, int button) { PostMessageW(dialog, TDM_CLICK_BUTTON, button, 0); }

// A command of this machine's (a Linux program and its arguments, in shell words), run from the Wine process
// to its end: its exit code. Wine starts a Linux program named by its path on the drive mapping the Unix root,
// but gives no handle to wait on, so a script of the test's own says when it is done.
inline int run_unix(const std::string& command) {
    static const fs::path folder = unique_temp_folder("native-wizard-unix");
    static int runs = 0;
    const std::string n = std::to_string(++runs);
    const fs::path script = folder / widen("run-" + n + ".sh"), done = folder / widen("done-" + n);
    const std::string done_unix = unix_calls::unix_path(done);
    write_file(script, command + "\necho $? > '" + done_unix + ".part' && mv '" + done_unix + ".part' '" + done_unix +
                           "'\n");
    std::wstring cmd = L"/bin/sh \"" + widen(unix_calls::unix_path(script)) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\bin\\sh", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "could not run " << command << ": " << GetLastError();
        return -1;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!wait_for_file(done, std::chrono::seconds(60))) {
        ADD_FAILURE() << "did not end: " << command;
        return -1;
    }
    return std::stoi(read_file(done));
}

// The X window Wine made for the dialog.
inline std::string x_window(HWND dialog) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(GetPropW(dialog, L"__wine_x11_whole_window")));
}

// Keys typed into the dialog through the X server, as a keyboard types them. Without a window manager the
// window takes the keyboard only once it is given the focus by name.
inline void type_keys(HWND dialog, const std::string& keys) {
    const std::string window = x_window(dialog);
    ASSERT_NE(window, "0") << "the dialog has no X window";
    EXPECT_EQ(run_unix("xdotool windowfocus --sync " + window + " key --delay 150 --window " + window + " " + keys), 0)
        << keys;
}

// Text typed into a window (the folder picker's name field) through the X server.
inline void type_text(HWND window, const std::string& text) {
    const std::string x = x_window(window);
    EXPECT_EQ(run_unix("xdotool windowfocus --sync " + x + " type --delay 100 --window " + x + " '" + text + "'"), 0);
}

// The dialog pictured as the screen shows it, into QUARN_NATIVE_SHOTS/<name>.png.
inline void picture(HWND dialog, const std::string& name) {
    const auto folder = get_env("QUARN_NATIVE_SHOTS");
    if (!folder || folder->empty()) return;
    Sleep(400);  // the last change painted
    const std::string file = *folder + "/" + name + ".png";
    // Raised first: a window the setup had opened (Explorer showing a saved log) may lie over it.
    const std::string window = x_window(dialog);
    EXPECT_EQ(run_unix("mkdir -p '" + *folder + "' && xdotool windowraise " + window + " && sleep 1.5 && import -window " +
                       window + " '" + file + "'"),
              0)
        << name;
}

inline long wait_exit(const RunningSetup& s, DWORD limit_ms = 120000) {
    if (WaitForSingleObject(s.process.get(), limit_ms) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the setup did not end";
        TerminateProcess(s.process.get(), 99);
        return -1;
    }
    DWORD code = 99;
    GetExitCodeProcess(s.process.get(), &code);
    return static_cast<long>(code);
}

// The processes running this image now.
inline std::vector<DWORD> processes_of(const fs::path& exe) {
    std::vector<DWORD> out;
    const OwnedHandle snap = own_file(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    if (!snap || !Process32FirstW(snap.get(), &pe)) return out;
    do {
        const OwnedHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID));
        wchar_t image[MAX_PATH];
        DWORD n = MAX_PATH;
        if (p && QueryFullProcessImageNameW(p.get(), 0, image, &n) && lstrcmpiW(image, exe.c_str()) == 0)
            out.push_back(pe.th32ProcessID);
    } while (Process32NextW(snap.get(), &pe));
    return out;
}

// The setup on a Persian Windows: Wine takes the display language and the locale from the Linux locale of
// the process it starts from Linux (a Windows program's children keep the one Wine started with), so
// this one is started from a shell with the generated fa_IR.UTF-8 locale; `env` adds NAME=value words.
inline RunningSetup start_setup_persian(const fs::path& exe, const std::string& env = "") {
    const auto locales = get_env("QUARN_TEST_LOCPATH");
    const auto prefix = get_env("QUARN_TEST_PREFIX_UNIX");
    RunningSetup s;
    if (!locales || !prefix) {
        ADD_FAILURE() << "QUARN_TEST_LOCPATH and QUARN_TEST_PREFIX_UNIX must be set";
        return s;
    }
    const auto before = processes_of(exe);
    // Wine keeps its own variables to itself: the test's DLL choices are passed on by name.
    const std::string overrides = get_env("WINEDLLOVERRIDES").value_or("");
    run_unix("env WINEPREFIX='" + *prefix + "' WINEDLLOVERRIDES='" + overrides + "' LOCPATH='" + *locales +
             "' LC_ALL=fa_IR.UTF-8 " + env +
             " /usr/lib/wine/wine64 '" + unix_calls::unix_path(exe) + "' >/dev/null 2>&1 &");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        for (const DWORD pid : processes_of(exe)) {
            if (std::find(before.begin(), before.end(), pid) != before.end()) continue;
            s.process = OwnedHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
            s.pid = pid;
            return s;
        }
        Sleep(100);
    }
    ADD_FAILURE() << "the Persian setup did not start: " << path_text(exe);
    return s;
}

// The native wizard's lines of the setup log.
inline std::vector<std::string> native_lines() { return lines_starting(setup_log_messages(), "wizard (native): "); }

}  // namespace native_test
