#include <gtest/gtest.h>

#include "runtime/text.h"

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE";  // a é € 🎮
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(mixed)), mixed);
    EXPECT_EQ(utf8_to_utf16(mixed).size(), 5u);  // the game pad is a surrogate pair

    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xC3", "a\xEF\xBF\xBD"},                                // truncated sequence at the end
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate is not UTF-8
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;

    const std::u16string lone = {u'x', 0xD800, u'y', 0xDC00};
    EXPECT_EQ(utf16_to_utf8(lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(Utf, Utf16LeBytesIgnoreAnOddLastByte) {
    EXPECT_EQ(utf16le_bytes_to_utf8(std::string("h\0i\0!", 5)), "hi");
    EXPECT_EQ(utf16le_bytes_to_utf8(std::string("\xFF\xFE"
                                                "a\0",
                                                4)),
              "\xEF\xBB\xBF"
              "a");  // a BOM stays a character
}

TEST(Lower, FullMappingIncludingMultiCharacterResults) {
    EXPECT_EQ(to_lower_full("WireSock VPN"), "wiresock vpn");
    EXPECT_EQ(to_lower_full("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");      // ÉTÉ
    EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");                       // İ -> i + combining dot
    EXPECT_EQ(to_lower_full("\xD0\x96"), "\xD0\xB6");                        // Ж
    EXPECT_EQ(to_lower_full("\xEF\xBC\xB7IRESOCK"), "\xEF\xBD\x97iresock");  // full-width W
    EXPECT_EQ(to_lower_full("\xFF"), "\xEF\xBF\xBD");
}

TEST(Space, TrimAndSplitUseUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode(" \t\xC2\xA0 1.2 \xE3\x80\x80\n"), "1.2");
    EXPECT_EQ(trim_unicode("\xE2\x80\x83"), "");
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                           "x"),
              "\xE2\x80\x8B"
              "x");  // zero-width space is not white space
    const std::vector<std::string> words = {"sing-box", "version", "1.8.0"};
    EXPECT_EQ(split_unicode_whitespace("  sing-box\xC2\xA0version\r\n1.8.0\xE2\x80\xA8"), words);
    EXPECT_TRUE(split_unicode_whitespace(" \n ").empty());
}

TEST(Replace, ReplacesEveryOccurrence) {
    EXPECT_EQ(replace_all("{{V}} and {{V}}", "{{V}}", "3.3.3"), "3.3.3 and 3.3.3");
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}
