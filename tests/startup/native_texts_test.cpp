// The native wizard's words: the page's own in both languages (read from the page itself), the setup's
// fixed texts in Persian, the order of an explanation's lines, and the offer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/text/text.h"
#include "startup/native_texts.h"

namespace {

const std::string LRM = "\u200E";
const std::string RLE = "\u202B", LRE = "\u202A", PDF = "\u202C";

// The page's TEXTS table, as key -> text, for one language: the plain string entries of its block.
std::map<std::string, std::string> page_texts(const std::string& language) {
    std::string path = QUARN_PAGE_HTML;
#ifdef _WIN32
    path = "Z:" + path;  // Wine maps the Unix root there
#endif
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string html = all.str();
    std::map<std::string, std::string> out;
    const std::size_t from = html.find("\n  " + language + ": {");
    const std::size_t to = html.find("percent:", from);
    if (from == std::string::npos || to == std::string::npos) return out;
    std::istringstream block(html.substr(from, to - from));
    for (std::string line; std::getline(block, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(": \"");
        if (colon == std::string::npos || line.back() != ',' || line[line.size() - 2] != '"') continue;
        out[trim_unicode(line.substr(0, colon))] = line.substr(colon + 3, line.size() - colon - 5);
    }
    return out;
}

TEST(NativeTexts, AreThePagesOwnWordsInBothLanguages) {
    for (const PageLanguage language : {PageLanguage::English, PageLanguage::Persian}) {
        const auto page = page_texts(std::string(language_code(language)));
        ASSERT_GT(page.size(), 20u) << "the page's table was not found for " << language_code(language);
        const NativeTexts& t = native_texts(language);
        const std::pair<const char*, std::string_view> shared[] = {
            {"name", t.name},
            {"title", t.title},
            {"close", t.close},
            {"folder", t.folder},
            {"install", t.install},
            {"update", t.update},
            {"tryAgain", t.try_again},
            {"ready", t.ready},
            {"checkingWireSock", t.checking_wiresock},
            {"installingWireSock", t.installing_wiresock},
            {"reinstallingWireSock", t.reinstalling_wiresock},
            {"installingDriver", t.installing_driver},
            {"installingApp", t.installing_app},
            {"updatingApp", t.updating_app},
            {"closing", t.closing},
            {"wireSockFailed", t.wiresock_failed},
            {"installFailed", t.install_failed},
            {"updateFailed", t.update_failed},
            {"saveLog", t.save_log},
            {"saving", t.saving},
            {"savedToDesktop", t.saved_to_desktop},
            {"notSaved", t.not_saved},
            {"installed", t.installed},
            {"updated", t.updated},
            {"finish", t.finish},
        };
        for (const auto& [key, text] : shared) {
            ASSERT_TRUE(page.count(key)) << key;
            EXPECT_EQ(text, page.at(key)) << language_code(language) << " " << key;
        }
        // The page's own button says the same, without the picker's ellipsis.
        EXPECT_EQ(std::string(t.change), page.at("change") + "…");
    }
}

struct Sent {
    const char* sent;
    std::string persian;
};

// The page's patterns, case by case; a text that is not one of them, or a near miss, stays as sent.
const Sent SENT[] = {
    {"Could not unpack the installer.", "فایل نصب باز نشد."},
    {"Could not unpack WireSock.", "فایل نصب WireSock باز نشد."},
    {"Installer exited with code 2.", "فایل نصب با کد " + LRM + "۲" + LRM + " بسته شد."},
    {"Installer exited with code -1073741510.", "فایل نصب با کد " + LRM + "-۱۰۷۳۷۴۱۵۱۰" + LRM + " بسته شد."},
    {"QUARN GAME is running. Close it and press Try again.",
     "QUARN GAME در حال اجراست. آن را ببندید و «دوباره امتحان کنید» را بزنید."},
    {"Not enough free space on drive D: (210 MB needed, 47 MB free).",
     "فضای خالی درایو " + LRM + "D:" + LRM + " کافی نیست (۲۱۰ مگابایت لازم است، ۴۷ مگابایت خالی است)."},
    {"The installer did not finish within 30 minutes and was stopped.", "فایل نصب در ۳۰ دقیقه تمام نشد و متوقف شد."},
    {"Enter a full folder path, such as C:\\Games\\QUARN GAME.",
     "مسیر کامل یک پوشه را وارد کنید، مانند " + LRM + "C:\\Games\\QUARN GAME" + LRM + "."},
    {"A folder name cannot contain any of these characters: < > : \" | ? *",
     "نام پوشه نباید هیچ\u200Cکدام از این کاراکترها را داشته باشد: " + LRM + "< > : \" | ? *" + LRM},
    {"Drive Q: was not found.", "درایو " + LRM + "Q:" + LRM + " پیدا نشد."},
    {"A file has this name. Choose a folder.", "فایلی با همین نام وجود دارد. یک پوشه انتخاب کنید."},
    {"could not write the log file", "فایل گزارش نوشته نشد."},
    {"Installer exited with code 2", "Installer exited with code 2"},
    {"Installer exited with code .", "Installer exited with code ."},
    {"Drive 7: was not found.", "Drive 7: was not found."},
    {"Not enough free space on drive D: (210 MB needed, -1 MB free).",
     "Not enough free space on drive D: (210 MB needed, -1 MB free)."},
    {"Drive D: was not found.\nDrive E: was not found.", "Drive D: was not found.\nDrive E: was not found."},
    {"Access is denied. (os error 5)", "Access is denied. (os error 5)"},
};

TEST(NativeTexts, TheSetupsFixedTextsInPersianAndEverythingElseAsSent) {
    for (const Sent& c : SENT) {
        EXPECT_EQ(shown_text(PageLanguage::Persian, c.sent), c.persian) << c.sent;
        EXPECT_EQ(shown_text(PageLanguage::English, c.sent), c.sent);
    }
}

const char* GENERIC =
    "نصب WireSock کامل نشد:\n"
    "۱- ممکن است نسخه\u200Cی دیگری از WireSock روی سیستم شما نصب باشد؛ ابتدا آن را حذف کنید.\n"
    "۲- آنتی\u200Cویروس خود را موقتاً خاموش کنید.\n"
    "WireSock could not be installed:\n"
    "1- Another WireSock may be installed; uninstall it first.\n"
    "2- Pause your antivirus.";

struct Explanation {
    const char* name;
    PageLanguage language;
    std::string message;
    std::vector<std::string> lines;
};

const Explanation EXPLANATIONS[] = {
    {"English view: the English part first, the Persian below",
     PageLanguage::English,
     GENERIC,
     {"WireSock could not be installed:", "1- Another WireSock may be installed; uninstall it first.",
      "2- Pause your antivirus.", "نصب WireSock کامل نشد:",
      "۱- ممکن است نسخه\u200Cی دیگری از WireSock روی سیستم شما نصب باشد؛ ابتدا آن را حذف کنید.",
      "۲- آنتی\u200Cویروس خود را موقتاً خاموش کنید."}},
    {"Persian view: the Persian part first",
     PageLanguage::Persian,
     GENERIC,
     {"نصب WireSock کامل نشد:",
      "۱- ممکن است نسخه\u200Cی دیگری از WireSock روی سیستم شما نصب باشد؛ ابتدا آن را حذف کنید.",
      "۲- آنتی\u200Cویروس خود را موقتاً خاموش کنید.", "WireSock could not be installed:",
      "1- Another WireSock may be installed; uninstall it first.", "2- Pause your antivirus."}},
    {"blank lines and Windows line ends",
     PageLanguage::English,
     "Access is denied.\r\n \r\n\r\nC:\\It's (os error 5)\r\n",
     {"Access is denied.", "C:\\It's (os error 5)"}},
    {"a Persian line opening with a Latin name is Persian",
     PageLanguage::English,
     "WireSock را دوباره نصب کنید.\nTry again.",
     {"Try again.", "WireSock را دوباره نصب کنید."}},
    {"a fixed text in the user's words", PageLanguage::Persian, "Installer exited with code 2.",
     {"فایل نصب با کد " + LRM + "۲" + LRM + " بسته شد."}},
    {"nothing sent", PageLanguage::Persian, " \n\t\n", {}},
};

TEST(NativeTexts, AnExplanationShowsTheUsersLanguageFirst) {
    for (const Explanation& c : EXPLANATIONS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(explanation_lines(c.language, c.message), c.lines);
    }
}

TEST(NativeTexts, ALineOfTheOtherLanguageKeepsItsOwnReadingOrder) {
    EXPECT_EQ(in_reading_order(PageLanguage::English, "Pause your antivirus."), "Pause your antivirus.");
    EXPECT_EQ(in_reading_order(PageLanguage::Persian, "Pause your antivirus."), LRE + "Pause your antivirus." + PDF);
    EXPECT_EQ(in_reading_order(PageLanguage::English, "WireSock را حذف کنید."), RLE + "WireSock را حذف کنید." + PDF);
    EXPECT_EQ(in_reading_order(PageLanguage::Persian, "WireSock را حذف کنید."), "WireSock را حذف کنید.");
}

struct Saved {
    const char* path;
    PageLanguage language;
    std::string note;
};

const Saved SAVED[] = {
    {"C:\\Users\\Sara\\Desktop\\QUARN-GAME-setup-log.txt", PageLanguage::English, "Saved to your desktop"},
    {"C:\\Users\\Sara\\OneDrive\\DESKTOP\\QUARN-GAME-setup-log.txt", PageLanguage::English, "Saved to your desktop"},
    {"C:\\Users\\Sara\\AppData\\Local\\QuarnGame\\logs\\x.txt", PageLanguage::English,
     "Saved to C:\\Users\\Sara\\AppData\\Local\\QuarnGame\\logs"},
    {"C:/Users//Sara\\\\logs/x.txt", PageLanguage::English, "Saved to C:\\Users\\Sara\\logs"},
    {"C:\\logs\\", PageLanguage::English, "Saved to C:\\logs"},
    {"x.txt", PageLanguage::English, "Saved to your desktop"},
    {"C:\\Users\\Sara\\Desktop\\x.txt", PageLanguage::Persian, "روی دسکتاپ شما ذخیره شد"},
    {"C:\\logs\\x.txt", PageLanguage::Persian, "در " + LRM + "C:\\logs" + LRM + " ذخیره شد"},
};

TEST(NativeTexts, WhereTheLogWentIsTheDesktopOrTheFolder) {
    for (const Saved& c : SAVED) EXPECT_EQ(saved_text(c.language, c.path), c.note) << c.path;
}

TEST(NativeTexts, PercentagesInEachLanguagesDigits) {
    EXPECT_EQ(percent_text(PageLanguage::English, 0), "0%");
    EXPECT_EQ(percent_text(PageLanguage::English, 100), "100%");
    EXPECT_EQ(percent_text(PageLanguage::Persian, 0), "۰٪");
    EXPECT_EQ(percent_text(PageLanguage::Persian, 47), "۴۷٪");
    EXPECT_EQ(percent_text(PageLanguage::Persian, 100), "۱۰۰٪");
}

// Without the direction marks, what a reader sees.
std::string unmarked(std::string text) {
    for (const std::string& mark : {LRM, RLE, LRE, PDF}) text = replace_all(text, mark, "");
    return text;
}

TEST(NativeTexts, TheOfferIsTheHelpDialogsTextPersianFirstWithThreeChoices) {
    for (const HelpTopic topic : {HelpTopic::Webview2, HelpTopic::Webview2Broken}) {
        const HelpTexts& t = help_texts(topic);
        const std::string text = offer_text(topic);
        EXPECT_EQ(unmarked(text), std::string(t.persian) + "\n\n" + std::string(t.english)) << t.anchor;
        // Every Persian line keeps its own order in the left-to-right dialog; English lines are left alone.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (persian_line(line))
                EXPECT_TRUE(starts_with(line, RLE) && ends_with(line, PDF)) << line;
            else
                EXPECT_EQ(line, unmarked(line));
        }
    }
    EXPECT_EQ(unmarked(offer_native_link()), "همین حالا در یک پنجره\u200Cی ساده نصب کنید\nInstall now in a simple window");
    EXPECT_EQ(unmarked(offer_guide_link()), "راهنمای قدم\u200Cبه\u200Cقدم را باز کنید\nOpen the step-by-step guide");
    EXPECT_EQ(unmarked(offer_close_link()), "بستن\nClose");
}

}  // namespace
