#pragma once
// The native wizard's words, in the page's two languages: the page's own words wherever the page says
// the same thing, the setup's fixed texts (sent in English) in the user's language, and the offer that
// opens it. Portable.
#include <string>
#include <string_view>
#include <vector>

#include "startup/help_dialog.h"
#include "startup/page_language.h"

struct NativeTexts {
    // The page's words (its TEXTS table, same keys).
    std::string_view name, title, close, folder, install, update, try_again;
    std::string_view ready, checking_wiresock, installing_wiresock, reinstalling_wiresock, installing_driver,
        installing_app, updating_app, closing;
    std::string_view wiresock_failed, install_failed, update_failed;
    std::string_view save_log, saving, saved_to_desktop, saved_to, not_saved;  // saved_to: "{}" is the folder
    std::string_view installed, updated, finish;
    // The native window's own.
    std::string_view change;         // the button that opens the folder picker
    std::string_view start_app;      // the done view's check box
    std::string_view needs_webview;  // the first view's footer, before the guide's link
    std::string_view guide;          // that link
};

const NativeTexts& native_texts(PageLanguage language);
PageLanguage other_language(PageLanguage language);

// "42%", or in Persian digits with the Arabic percent sign.
std::string percent_text(PageLanguage language, int percent);
// A path, drive or code inside a Persian line keeps its own left-to-right order (marks, not isolates:
// older text engines draw isolates as boxes).
std::string left_to_right(PageLanguage language, std::string_view text);
// A text the setup sends in English, in the page's words when it is one of the page's fixed texts.
std::string shown_text(PageLanguage language, std::string_view sent);
// Whether a line is Persian: it has a letter of the Arabic script, even after a Latin name.
bool persian_line(std::string_view line);
// A line as a view of the language shows it: a line of the other language keeps its own reading order
// (embedded in it), so that its words and end marks stay where that language puts them.
std::string in_reading_order(PageLanguage view, std::string_view line);
// A message of one or more lines as the failure view shows it: shown_text, blank lines dropped, the lines
// in the user's language first and the others below them, each group in its own order.
std::vector<std::string> explanation_lines(PageLanguage language, std::string_view message);
// Where the log bundle went, as the failure view says it: the desktop, or the folder named.
std::string saved_text(PageLanguage language, std::string_view path);

// The offer that takes the WebView2 help dialog's place: its bilingual explanation (Persian first) and
// its three choices, each a command link of a Persian line over an English one.
inline constexpr int OFFER_NATIVE = 200;
inline constexpr int OFFER_GUIDE = 201;
std::string offer_text(HelpTopic topic);
std::string offer_native_link();
std::string offer_guide_link();
std::string offer_close_link();
