#include "startup/native_texts.h"

#include <optional>

#include "runtime/text/text.h"

// The Persian texts carry zero-width non-joiners (\u200C) inside words, as the page's do.
namespace {

constexpr NativeTexts ENGLISH{
    "English",
    "QUARN GAME Setup",
    "Close",
    "Install folder",
    "Install",
    "Update",
    "Try again",
    "Getting ready…",
    "Checking WireSock…",
    "Installing WireSock…",
    "Reinstalling WireSock…",
    "Installing the network driver…",
    "Installing QUARN GAME…",
    "Updating QUARN GAME…",
    "Closing when this step is done…",
    "Something went wrong installing WireSock.",
    "Something went wrong installing QUARN GAME.",
    "Something went wrong updating QUARN GAME.",
    "Save log",
    "Saving…",
    "Saved to your desktop",
    "Saved to {}",
    "The log could not be saved.",
    "QUARN GAME is installed",
    "QUARN GAME is updated",
    "Finish",
    "Change…",
    "Start QUARN GAME",
    "The full setup window needs Microsoft Edge WebView2.",
    "Step-by-step guide",
};

constexpr NativeTexts PERSIAN{
    "فارسی",
    "نصب QUARN GAME",
    "بستن",
    "پوشه\u200Cی نصب",
    "نصب",
    "آپدیت",
    "دوباره امتحان کنید",
    "در حال آماده\u200Cسازی…",
    "در حال بررسی WireSock…",
    "در حال نصب WireSock…",
    "در حال نصب دوباره\u200Cی WireSock…",
    "در حال نصب درایور شبکه…",
    "در حال نصب QUARN GAME…",
    "در حال آپدیت QUARN GAME…",
    "پس از پایان این مرحله بسته می\u200Cشود…",
    "نصب WireSock کامل نشد.",
    "نصب QUARN GAME کامل نشد.",
    "آپدیت QUARN GAME کامل نشد.",
    "ذخیره\u200Cی گزارش",
    "در حال ذخیره…",
    "روی دسکتاپ شما ذخیره شد",
    "در {} ذخیره شد",
    "گزارش ذخیره نشد.",
    "QUARN GAME نصب شد",
    "QUARN GAME آپدیت شد",
    "پایان",
    "تغییر…",
    "اجرای QUARN GAME",
    "پنجره\u200Cی کامل نصب به Microsoft Edge WebView2 نیاز دارد.",
    "راهنمای قدم\u200Cبه\u200Cقدم",
};

constexpr std::string_view LRM = "\u200E";

std::string persian_digits(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            out += c;
            continue;
        }
        // U+06F0 to U+06F9, in UTF-8.
        out += '\xDB';
        out += static_cast<char>(0xB0 + (c - '0'));
    }
    return out;
}

// The pieces a fixed text may carry, as the page's patterns take them.
constexpr char INTEGER = '\x01';  // -?[0-9]+
constexpr char NUMBER = '\x02';   // [0-9]+
constexpr char DRIVE = '\x03';    // a letter and a colon
constexpr char ANY = '\x04';      // one or more characters of one line

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The whole text against the pattern, each piece's text in order; a piece takes as much as it can and
// gives back what the rest needs, as a regular expression's would.
bool match(std::string_view pattern, std::string_view text, std::vector<std::string>& pieces) {
    if (pattern.empty()) return text.empty();
    const char p = pattern[0];
    const std::string_view rest = pattern.substr(1);
    std::size_t longest = 0, shortest = 1;
    switch (p) {
        case INTEGER:
        case NUMBER: {
            std::size_t at = (p == INTEGER && !text.empty() && text[0] == '-') ? 1 : 0;
            shortest = at + 1;
            while (at < text.size() && digit(text[at])) ++at;
            longest = at;
            break;
        }
        case DRIVE:
            if (text.size() < 2 || !letter(text[0]) || text[1] != ':') return false;
            longest = shortest = 2;
            break;
        case ANY:
            while (longest < text.size() && text[longest] != '\n' && text[longest] != '\r') ++longest;
            break;
        default: return !text.empty() && text[0] == p && match(rest, text.substr(1), pieces);
    }
    for (std::size_t n = longest; n >= shortest && n > 0; --n) {
        pieces.emplace_back(text.substr(0, n));
        if (match(rest, text.substr(n), pieces)) return true;
        pieces.pop_back();
    }
    return false;
}

// Each piece of a fixed text goes into its Persian words as it is (marked left to right), in Persian digits,
// or both.
constexpr char AS_IS = '\x05';
constexpr char DIGITS = '\x06';
constexpr char DIGITS_AS_IS = '\x07';

struct Sent {
    std::string_view pattern;
    std::string_view persian;
};

constexpr Sent SENT[] = {
    {"Could not unpack the installer.", "فایل نصب باز نشد."},
    {"Could not unpack WireSock.", "فایل نصب WireSock باز نشد."},
    {"Installer exited with code \x01.", "فایل نصب با کد \x07 بسته شد."},
    {"Could not back up the installed QUARN GAME, so nothing was changed.",
     "از QUARN GAME نصب\u200Cشده نسخه\u200Cی پشتیبان گرفته نشد، برای همین چیزی تغییر نکرد."},
    {"QUARN GAME is running. Close it and press Try again.",
     "QUARN GAME در حال اجراست. آن را ببندید و «دوباره امتحان کنید» را بزنید."},
    {"Not enough free space on drive \x03 (\x02 MB needed, \x02 MB free).",
     "فضای خالی درایو \x05 کافی نیست (\x06 مگابایت لازم است، \x06 مگابایت خالی است)."},
    {"The installer could not write QUARN GAME.exe: it may be in use, or the folder may be read-only.",
     "فایل نصب نتوانست QUARN GAME.exe را بنویسد: شاید این فایل در حال استفاده باشد، یا پوشه فقط\u200Cخواندنی باشد."},
    {"The installer did not finish within 30 minutes and was stopped.", "فایل نصب در ۳۰ دقیقه تمام نشد و متوقف شد."},
    {"Choose a folder to install into.", "پوشه\u200Cای برای نصب انتخاب کنید."},
    {"Enter a full folder path, such as \x04.", "مسیر کامل یک پوشه را وارد کنید، مانند \x05."},
    {"Network folders cannot be used. Choose a folder on this computer.",
     "پوشه\u200Cهای شبکه قابل استفاده نیستند. پوشه\u200Cای روی همین کامپیوتر انتخاب کنید."},
    {"A folder name cannot contain any of these characters: \x04",
     "نام پوشه نباید هیچ\u200Cکدام از این کاراکترها را داشته باشد: \x05"},
    {"Drive \x03 was not found.", "درایو \x05 پیدا نشد."},
    {"Choose a folder inside the drive, not the drive itself.", "پوشه\u200Cای داخل درایو انتخاب کنید، نه خود درایو."},
    {"A file has this name. Choose a folder.", "فایلی با همین نام وجود دارد. یک پوشه انتخاب کنید."},
    {"could not write the log file", "فایل گزارش نوشته نشد."},
};

std::string persian_words(std::string_view words, const std::vector<std::string>& pieces) {
    std::string out;
    std::size_t next = 0;
    for (const char c : words) {
        if ((c != AS_IS && c != DIGITS && c != DIGITS_AS_IS) || next >= pieces.size()) {
            out += c;
            continue;
        }
        const std::string& piece = pieces[next++];
        const std::string text = c == AS_IS ? piece : persian_digits(piece);
        out += c == DIGITS ? text : left_to_right(PageLanguage::Persian, text);
    }
    return out;
}

std::string fill(std::string_view pattern, std::string_view value) {
    const std::size_t at = pattern.find("{}");
    return concat({pattern.substr(0, at), value, pattern.substr(at + 2)});
}

}  // namespace

const NativeTexts& native_texts(PageLanguage language) { return language == PageLanguage::Persian ? PERSIAN : ENGLISH; }

PageLanguage other_language(PageLanguage language) {
    return language == PageLanguage::Persian ? PageLanguage::English : PageLanguage::Persian;
}

std::string percent_text(PageLanguage language, int percent) {
    const std::string n = std::to_string(percent);
    return language == PageLanguage::Persian ? persian_digits(n) + "\u066A" : n + "%";
}

std::string left_to_right(PageLanguage language, std::string_view text) {
    if (language != PageLanguage::Persian) return std::string(text);
    return concat({LRM, text, LRM});
}

std::string shown_text(PageLanguage language, std::string_view sent) {
    if (language != PageLanguage::Persian) return std::string(sent);
    for (const Sent& s : SENT) {
        std::vector<std::string> pieces;
        if (match(s.pattern, sent, pieces)) return persian_words(s.persian, pieces);
    }
    return std::string(sent);
}

bool persian_line(std::string_view line) {
    for (const char16_t c : utf8_to_utf16(line))
        if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
    return false;
}

std::string in_reading_order(PageLanguage view, std::string_view line) {
    const bool persian = persian_line(line);
    if (persian == (view == PageLanguage::Persian)) return std::string(line);
    return concat({persian ? "\u202B" : "\u202A", line, "\u202C"});  // RLE or LRE, and PDF
}

std::vector<std::string> explanation_lines(PageLanguage language, std::string_view message) {
    const std::string text = shown_text(language, message);
    const bool persian_first = language == PageLanguage::Persian;
    std::vector<std::string> first, second;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim_unicode(line).empty()) continue;
        (persian_line(line) == persian_first ? first : second).emplace_back(line);
    }
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string saved_text(PageLanguage language, std::string_view path) {
    const NativeTexts& t = native_texts(language);
    // As the page splits the path: a run of separators is one; the file's own name goes.
    constexpr std::string_view SEPARATORS = "\\/";
    const std::size_t name = path.find_last_of(SEPARATORS);
    if (name == std::string_view::npos) return std::string(t.saved_to_desktop);
    const std::string_view kept = path.substr(0, path.find_last_not_of(SEPARATORS, name) + 1);
    std::string folder;
    for (std::size_t at = 0; at < kept.size(); ++at) {
        const bool separator = SEPARATORS.find(kept[at]) != std::string_view::npos;
        if (!separator) folder += kept[at];
        else if (at == 0 || SEPARATORS.find(kept[at - 1]) == std::string_view::npos) folder += '\\';
    }
    const std::size_t last = folder.rfind('\\');
    if (to_lower_full(folder.substr(last == std::string::npos ? 0 : last + 1)) == "desktop")
        return std::string(t.saved_to_desktop);
    return fill(t.saved_to, left_to_right(language, folder));
}

std::string offer_text(HelpTopic topic) {
    const HelpTexts& t = help_texts(topic);
    // Persian first, in a left-to-right view: each Persian line keeps its own order.
    std::string out;
    for (const std::string_view part : {t.persian, std::string_view("\n\n"), t.english}) {
        std::string_view rest = part;
        while (true) {
            const std::size_t end = rest.find('\n');
            out += in_reading_order(PageLanguage::English, rest.substr(0, end));
            if (end == std::string_view::npos) break;
            out += '\n';
            rest.remove_prefix(end + 1);
        }
    }
    return out;
}

namespace {
std::string offer_link(std::string_view persian, std::string_view english) {
    return concat({in_reading_order(PageLanguage::English, persian), "\n", english});
}
}  // namespace

std::string offer_native_link() {
    return offer_link("همین حالا در یک پنجره\u200Cی ساده نصب کنید", "Install now in a simple window");
}
std::string offer_guide_link() { return offer_link("راهنمای قدم\u200Cبه\u200Cقدم را باز کنید", "Open the step-by-step guide"); }
std::string offer_close_link() { return offer_link("بستن", "Close"); }
