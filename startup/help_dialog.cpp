#include "startup/help_dialog.h"

#include <windows.h>

#include <string>

#include "runtime/environment/env.h"
#include "runtime/processes/shell_start.h"
#include "runtime/text/win_text.h"

void show_help_dialog(std::string_view persian, std::string_view english, std::string_view anchor) {
    const int answer = MessageBoxW(nullptr, widen(help_dialog_text(persian, english)).c_str(),
                                   widen(HELP_DIALOG_CAPTION).c_str(), MB_YESNO | MB_ICONWARNING);
    if (answer != IDYES) return;
    // The default browser opens the address, as the signed-in user; explorer is not waited for.
    (void)start_for_signed_in_user(explorer_path(), help_page_address(anchor), "Explorer");
}

void show_help_dialog(HelpTopic topic) {
    const HelpTexts& t = help_texts(topic);
    show_help_dialog(t.persian, t.english, t.anchor);
}
