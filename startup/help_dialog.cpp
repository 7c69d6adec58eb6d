#include "startup/help_dialog.h"

#include <windows.h>

#include <string>

#include "runtime/process.h"
#include "runtime/win_text.h"

namespace {

// explorer lives in the Windows folder itself, not in System32.
std::string explorer_path() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
    const std::wstring folder = (n == 0 || n > MAX_PATH) ? std::wstring(L"C:\\Windows") : std::wstring(buf, n);
    return narrow(folder + L"\\explorer.exe");
}

}  // namespace

void show_help_dialog(std::string_view persian, std::string_view english, std::string_view anchor) {
    const int answer = MessageBoxW(nullptr, widen(help_dialog_text(persian, english)).c_str(),
                                   widen(HELP_DIALOG_CAPTION).c_str(), MB_YESNO | MB_ICONWARNING);
    if (answer != IDYES) return;
    // The default browser opens the address; explorer is neither waited for nor reported on.
    (void)start_detached(explorer_path(), {help_page_address(anchor)}, 0);
}

void show_help_dialog(HelpTopic topic) {
    const HelpTexts& t = help_texts(topic);
    show_help_dialog(t.persian, t.english, t.anchor);
}
