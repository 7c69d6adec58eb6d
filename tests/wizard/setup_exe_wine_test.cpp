// The real setup in wizard mode, in a prefix of its own: under Wine the checks are skipped, the web
// view cannot be made (no WebView2 runtime here), and the offer in the "webview2" help dialog's place
// explains it, with its three choices.
// Set QUARN_HOLD_DIALOG_MS to keep the dialog up that long before answering, e.g. for a screenshot.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "startup/help_dialog.h"
#include "startup/native_texts.h"
#include "tests/harness/wine_test_util.h"

namespace {

constexpr char ENV_NAME[] = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

struct Found {
    DWORD pid;
    const wchar_t* cls;
    HWND hwnd = nullptr;
};

HWND find_window(DWORD pid, const wchar_t* cls) {
    Found f{pid, cls};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* f = reinterpret_cast<Found*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[64] = {}, title[64] = {};
            GetClassNameW(hwnd, cls, 64);
            GetWindowTextW(hwnd, title, 64);
            if (owner == f->pid && wcscmp(cls, f->cls) == 0 && wcscmp(title, L"QUARN GAME Setup") == 0) {
                f->hwnd = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.hwnd;
}

std::vector<std::string> child_texts(HWND dialog) {
    std::vector<std::string> texts;
    EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            const int n = GetWindowTextLengthW(hwnd);
            std::wstring text(n + 1, L'\0');
            GetWindowTextW(hwnd, text.data(), n + 1);
            text.resize(n);
            reinterpret_cast<std::vector<std::string>*>(lp)->push_back(narrow(text));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The environment block of another process, read through its process parameters.
std::vector<std::string> process_environment(HANDLE process) {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info{};
    if (!query || query(process, ProcessBasicInformation, &info, sizeof info, nullptr) != 0) return {};
    auto read_ptr = [&](const void* at) {
        void* value = nullptr;
        ReadProcessMemory(process, at, &value, sizeof value, nullptr);
        return value;
    };
    // x64 layouts: PEB.ProcessParameters at 0x20, RTL_USER_PROCESS_PARAMETERS.Environment at 0x80.
    const auto* params = static_cast<const char*>(read_ptr(reinterpret_cast<const char*>(info.PebBaseAddress) + 0x20));
    if (!params) return {};
    const auto* env = static_cast<const char*>(read_ptr(params + 0x80));
    std::wstring block;
    for (SIZE_T offset = 0; offset < (1u << 20); offset += 512) {
        wchar_t chunk[256];
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, env + offset, chunk, sizeof chunk, &got) || got == 0) break;
        block.append(chunk, got / sizeof(wchar_t));
        if (block.find(std::wstring(L"\0\0", 2)) != std::wstring::npos) break;
    }
    std::vector<std::string> vars;
    for (size_t start = 0; start < block.size();) {
        const size_t end = block.find(L'\0', start);
        if (end == start || end == std::wstring::npos) break;
        vars.push_back(narrow(block.substr(start, end - start)));
        start = end + 1;
    }
    return vars;
}

std::string list_texts(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += "[" + t + "] ";
    return out;
}

std::vector<std::string> log_messages(const std::filesystem::path& log) {
    std::vector<std::string> out;
    std::string text = read_file(log);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t at = line.find("] ");
        out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        start = end + 1;
    }
    return out;
}

TEST(SetupExe, CarriesItsIconGroupFirst) {
    const auto exe_unix = get_env("QUARN_SETUP_EXE");
    ASSERT_TRUE(exe_unix.has_value());
    const std::wstring exe = widen("Z:" + replace_all(*exe_unix, "/", "\\"));
    EXPECT_EQ(ExtractIconExW(exe.c_str(), -1, nullptr, nullptr, 0), 1u);  // one icon group
    for (int size : {16, 24, 32, 48, 64, 256}) {
        HICON icon = nullptr;
        ASSERT_EQ(PrivateExtractIconsW(exe.c_str(), 0, size, size, &icon, nullptr, 1, 0), 1u) << size;
        EXPECT_EQ(icon_width(icon), size);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmBitsPixel, 32) << size;
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST(SetupExe, WizardModeUnderWineReachesTheOfferInTheWebView2HelpDialogsPlace) {
    const auto exe_unix = get_env("QUARN_SETUP_EXE");
    ASSERT_TRUE(exe_unix.has_value());
    const std::string exe = "Z:" + replace_all(*exe_unix, "/", "\\");
    use_a_message_font_with_persian();

    const auto local = unique_temp_folder("quarn-setup-exe");
    redirect_shell_folder(HKEY_CURRENT_USER, L"Local AppData", local.native());
    SetEnvironmentVariableW(widen(ENV_NAME).c_str(), nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + widen(exe) + L"\"";
    ASSERT_TRUE(CreateProcessW(widen(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << exe;
    OwnedHandle process(pi.hProcess), thread(pi.hThread);

    HWND dialog = nullptr;
    for (int i = 0; i < 600 && !dialog; ++i) {
        if (WaitForSingleObject(process.get(), 100) == WAIT_OBJECT_0) break;
        dialog = find_window(pi.dwProcessId, L"#32770");
    }
    if (!dialog) {
        TerminateProcess(process.get(), 99);
        FAIL() << "no help dialog";
    }

    // The wizard window was made first and is still there behind the dialog.
    const HWND wizard = find_window(pi.dwProcessId, L"QuarnGameSetupWindow");
    ASSERT_NE(wizard, nullptr);
    RECT r{};
    GetWindowRect(wizard, &r);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 330);

    // The frame the page would have filled is out of sight behind the offer.
    EXPECT_FALSE(IsWindowVisible(wizard));

    const auto texts = child_texts(dialog);
    for (const std::string& want :
         {offer_text(HelpTopic::Webview2), offer_native_link(), offer_guide_link(), offer_close_link()})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want << "\ndialog texts: " << list_texts(texts);

    const auto env = process_environment(process.get());
    EXPECT_NE(std::find(env.begin(), env.end(), std::string(ENV_NAME) + "=--no-sandbox --disable-gpu"), env.end())
        << env.size() << " variables read";

    if (const auto hold = get_env("QUARN_HOLD_DIALOG_MS")) Sleep(std::stoul(*hold));
    // Close: as the message box's No was, nothing more.
    PostMessageW(dialog, TDM_CLICK_BUTTON, IDCANCEL, 0);

    ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsWindow(wizard));

    const auto lines = log_messages(local / L"QuarnGame" / L"logs" / L"setup" / L"setup.log");
    ASSERT_GE(lines.size(), 7u);
    EXPECT_TRUE(starts_with(lines[0], "QUARN GAME Setup v3.3.3")) << lines[0];
    EXPECT_EQ(lines[5], "running under Wine / CrossOver: the WireSock driver step is skipped");
    EXPECT_TRUE(starts_with(lines[6], "the wizard window could not be made: ")) << lines[6];
    EXPECT_GT(lines[6].size(), std::string("the wizard window could not be made: ").size());
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[7], "wizard (native): not chosen: the offer was closed");
    for (size_t i = 8; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "unexpected line " << i;
}

}  // namespace
