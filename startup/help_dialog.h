#pragma once
// The prerequisite help dialog: a bilingual message box, Persian first, that can open the help page.
#include <optional>
#include <string>
#include <string_view>

enum class HelpTopic { Vcredist, Webview2, Webview2Broken };

struct HelpTexts {
    std::string_view anchor;
    std::optional<std::string_view> log_line;  // written by start-up just before the dialog
    std::string_view persian;
    std::string_view english;
};

const HelpTexts& help_texts(HelpTopic topic);

inline constexpr char HELP_DIALOG_CAPTION[] = "QUARN GAME Setup";
// Persian text, the Persian question, English text and the English question, an empty line between.
std::string help_dialog_text(std::string_view persian, std::string_view english);
// https://<help host>/help/install#<anchor>
std::string help_page_address(std::string_view anchor);

// Shows the box (Yes/No, warning icon, no owner) and blocks; on Yes opens the help page with explorer.
void show_help_dialog(std::string_view persian, std::string_view english, std::string_view anchor);
void show_help_dialog(HelpTopic topic);
