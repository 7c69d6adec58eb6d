#pragma once
// The language the wizard page speaks, chosen from the user's Windows settings. Portable: the caller
// reads the settings.
#include <cstdint>
#include <string>
#include <string_view>

enum class PageLanguage { English, Persian };

// Persian when the display language's primary language is Persian (ui_language, a LANGID) or when the
// user's locale (locale_name, such as "fa-IR") is Persian: many Persian readers run an English Windows
// with Persian regional settings. English otherwise.
PageLanguage choose_page_language(std::uint16_t ui_language, std::string_view locale_name);

// "en" or "fa", as the log line and the page name it.
std::string_view language_code(PageLanguage language);

// The page's initialisation script telling it its language, read once when it loads.
std::string language_script(PageLanguage language);
