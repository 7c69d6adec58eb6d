// The help dialog's texts, byte for byte: lengths, a checksum, and where the zero-width non-joiners sit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/text/text.h"
#include "startup/help_dialog.h"

namespace {

const std::string ZWNJ = "\xE2\x80\x8C";  // U+200C

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::vector<std::size_t> zwnj_offsets(std::string_view text) {
    std::vector<std::size_t> out;
    for (auto at = text.find(ZWNJ); at != std::string_view::npos; at = text.find(ZWNJ, at + 1)) out.push_back(at);
    return out;
}

struct Expected {
    HelpTopic topic;
    const char* anchor;
    const char* log_line;  // nullptr: none
    std::size_t persian_bytes;
    std::uint64_t persian_fnv;
    std::vector<std::size_t> persian_zwnj;
    std::size_t english_bytes;
    std::uint64_t english_fnv;
};

const Expected TOPICS[] = {
    {HelpTopic::Vcredist,
     "vcredist",
     "Visual C++ runtime (x64) is missing: setup does not start",
     334,
     0xc69f14805780e859ull,
     {},
     155,
     0x3036fe06beed4325ull},
    {HelpTopic::Webview2,
     "webview2",
     "WebView2 Runtime is missing: setup does not start",
     422,
     0x7ef828deb546d4caull,
     {122, 199},
     152,
     0xc3a0b602abbf7d24ull},
    {HelpTopic::Webview2Broken,
     "webview2-broken",
     nullptr,
     513,
     0x8662925570610ff2ull,
     {89, 129, 330, 433},
     228,
     0x85cebc5a0760bdbbull},
};

TEST(HelpTexts, ByteExact) {
    for (const Expected& e : TOPICS) {
        const HelpTexts& t = help_texts(e.topic);
        SCOPED_TRACE(e.anchor);
        EXPECT_EQ(t.anchor, e.anchor);
        if (e.log_line) {
            ASSERT_TRUE(t.log_line.has_value());
            EXPECT_EQ(*t.log_line, e.log_line);
        } else {
            EXPECT_FALSE(t.log_line.has_value());
        }
        EXPECT_EQ(t.persian.size(), e.persian_bytes);
        EXPECT_EQ(fnv1a(t.persian), e.persian_fnv);
        EXPECT_EQ(zwnj_offsets(t.persian), e.persian_zwnj);
        EXPECT_EQ(t.english.size(), e.english_bytes);
        EXPECT_EQ(fnv1a(t.english), e.english_fnv);
        EXPECT_TRUE(zwnj_offsets(t.english).empty());
        EXPECT_EQ(t.persian.find('\r'), std::string_view::npos);
    }
}

TEST(HelpTexts, NonJoinersSitInsideTheWords) {
    const std::string_view w = help_texts(HelpTopic::Webview2).persian;
    EXPECT_NE(w.find("نمی" + ZWNJ + "شود."), std::string_view::npos);
    EXPECT_NE(w.find("(نسخه" + ZWNJ + "ی x64)"), std::string_view::npos);
    const std::string_view b = help_texts(HelpTopic::Webview2Broken).persian;
    EXPECT_NE(b.find("نمی" + ZWNJ + "کند"), std::string_view::npos);
    EXPECT_NE(b.find("یا آنتی" + ZWNJ + "ویروس جلویش"), std::string_view::npos);
    EXPECT_NE(b.find("اگر آنتی" + ZWNJ + "ویروس دارید"), std::string_view::npos);
    EXPECT_NE(b.find("ری" + ZWNJ + "استارت"), std::string_view::npos);
    // They survive the conversion for the message box.
    const std::u16string wide = utf8_to_utf16(help_dialog_text(b, help_texts(HelpTopic::Webview2Broken).english));
    EXPECT_EQ(std::count(wide.begin(), wide.end(), u'\u200C'), 4);
}

TEST(HelpDialog, TextFramesBothLanguagesWithTheirQuestions) {
    const std::string text = help_dialog_text("P", "E");
    EXPECT_EQ(text, "P\n\nراهنمای کامل و لینک دانلود باز شود؟\n\nE\n\nOpen the step-by-step guide?");
    const HelpTexts& t = help_texts(HelpTopic::Vcredist);
    const std::string full = help_dialog_text(t.persian, t.english);
    EXPECT_EQ(full.size(), t.persian.size() + 2 + 64 + 2 + t.english.size() + 2 + 28);
    EXPECT_EQ(std::string(HELP_DIALOG_CAPTION), "QUARN GAME Setup");
}

TEST(HelpDialog, HelpPageAddress) {
    for (const char* anchor : {"vcredist", "webview2", "webview2-broken"}) {
        EXPECT_EQ(help_page_address(anchor), std::string("https://") + QUARN_HELP_HOST + "/help/install#" + anchor);
    }
    EXPECT_NE(std::string(QUARN_HELP_HOST), "");
    EXPECT_EQ(std::string(QUARN_HELP_HOST).find('/'), std::string::npos);
}

}  // namespace
