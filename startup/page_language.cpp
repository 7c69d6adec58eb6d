#include "startup/page_language.h"

namespace {

constexpr std::uint16_t PRIMARY_LANGUAGE_MASK = 0x3ff;
constexpr std::uint16_t PERSIAN = 0x29;  // LANG_PERSIAN

bool persian_locale(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'f' && name[0] != 'F') || (name[1] != 'a' && name[1] != 'A')) return false;
    // "fa" alone or "fa-…", not a longer code that merely begins with the letters.
    return name.size() == 2 || name[2] == '-';
}

}  // namespace

PageLanguage choose_page_language(std::uint16_t ui_language, std::string_view locale_name) {
    if ((ui_language & PRIMARY_LANGUAGE_MASK) == PERSIAN || persian_locale(locale_name)) return PageLanguage::Persian;
    return PageLanguage::English;
}

std::string_view language_code(PageLanguage language) { return language == PageLanguage::Persian ? "fa" : "en"; }

std::string language_script(PageLanguage language) {
    return "window.__lang='" + std::string(language_code(language)) + "';";
}
