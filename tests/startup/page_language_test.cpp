// Which language the wizard page is given, from the display language and the user's locale.
#include <gtest/gtest.h>

#include <cstdint>

#include "startup/page_language.h"

namespace {

struct Case {
    const char* name;
    std::uint16_t ui_language;
    const char* locale;
    PageLanguage expected;
};

const Case CASES[] = {
    {"Persian Windows, Persian locale", 0x0429, "fa-IR", PageLanguage::Persian},
    {"Persian display language, English locale", 0x0429, "en-US", PageLanguage::Persian},
    {"English Windows with Persian regional settings", 0x0409, "fa-IR", PageLanguage::Persian},
    {"neutral Persian locale", 0x0409, "fa", PageLanguage::Persian},
    {"locale name in other letter case", 0x0409, "FA-ir", PageLanguage::Persian},
    // Only the primary language counts: a Persian sublanguage other than Iran's.
    {"Persian display language of another region", 0x0829, "", PageLanguage::Persian},
    {"English Windows, English locale", 0x0409, "en-US", PageLanguage::English},
    {"Arabic display language, Arabic locale", 0x0401, "ar-SA", PageLanguage::English},
    {"a locale code that only begins with fa", 0x0409, "fat", PageLanguage::English},
    {"a sublanguage 0x29 of another primary language", 0x2909, "en-US", PageLanguage::English},
    {"Dari (its own language code)", 0x048C, "prs-AF", PageLanguage::English},
    {"locale unreadable", 0x0409, "", PageLanguage::English},
};

TEST(PageLanguage, ChosenFromDisplayLanguageOrLocale) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_page_language(c.ui_language, c.locale), c.expected);
    }
}

TEST(PageLanguage, TheScriptAndTheLogNameTheSameCode) {
    EXPECT_EQ(language_code(PageLanguage::Persian), "fa");
    EXPECT_EQ(language_code(PageLanguage::English), "en");
    EXPECT_EQ(language_script(PageLanguage::Persian), "window.__lang='fa';");
    EXPECT_EQ(language_script(PageLanguage::English), "window.__lang='en';");
}

}  // namespace
