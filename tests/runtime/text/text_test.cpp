#include <gtest/gtest.h>

#include "runtime/text/text.h"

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

// The table keeps letters in runs (every code point or every other one a fixed distance from its lower
// case): the ends of runs, the letters between the capitals of a run, and single letters next to runs.
TEST(Lower, EndsOfRunsAndTheLettersBetweenThem) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {u"\u0100\u012E", u"\u0101\u012F"},   // first and last capital of a run of pairs
        {u"\u0101\u0130", u"\u0101i\u0307"},  // the small letter between capitals; the next run's first
        {u"\u0131\u0132", u"\u0131\u0133"},   // dotless i maps to nothing; a run right after it
        {u"\u0178\u0179\u017A", u"\u00FF\u017A\u017A"},
        {u"\u01C4\u01C5\u01C6", u"\u01C6\u01C6\u01C6"},  // the title-case letter between its pair
        {u"\u1E9E\u2126\u212A", u"\u00DF\u03C9k"},       // single letters far from their lower case
        {u"\u1F88\u1F8F\u1F90", u"\u1F80\u1F87\u1F90"},
        {u"\u13A0\u13EF\u13F0", u"\uAB70\uABBF\u13F8"},
        {u"\U00010400\U00010427\U00010428", u"\U00010428\U0001044F\U00010428"},
        {u"\U0001E921\U0001E922\U0010FFFF", u"\U0001E943\U0001E922\U0010FFFF"},  // the last run, the last code point
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_lower_full(utf16_to_utf8(c.in)), utf16_to_utf8(c.out)) << utf16_to_utf8(c.in);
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

TEST(Numbers, IntegerFormsMatchWhatPrintfWrote) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {padded_decimal(7, 2), "07"},
        {padded_decimal(2026, 4), "2026"},
        {padded_decimal(123456, 3), "123456"},  // never cut
        {padded_decimal(0, 3), "000"},
        {padded_decimal(0, 0), "0"},
        {hex_code(0x80070005u), "0x80070005"},
        {hex_code(0), "0x00000000"},
        {hex_code(0xABCDEFu), "0x00ABCDEF"},
        {hex_code(0xFFFFFFFFu), "0xFFFFFFFF"},
        {tenths_of_second(0), "0.0"},
        {tenths_of_second(49), "0.0"},
        {tenths_of_second(50), "0.1"},  // a half goes up
        {tenths_of_second(1250), "1.3"},
        {tenths_of_second(19951), "20.0"},
        {tenths_of_second(600000), "600.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
