#include <gtest/gtest.h>

#include "runtime/registry/registry_decode.h"

namespace {
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}
std::string utf16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}
}  // namespace

TEST(RegistryDecode, Strings) {
    EXPECT_EQ(decode_registry_string(kRegSz, utf16(u"0.0.0.0") + std::string(4, '\0')), "0.0.0.0");
    EXPECT_EQ(
        decode_registry_string(kRegMultiSz, utf16(u"a") + std::string(2, '\0') + utf16(u"b") + std::string(4, '\0')),
        "a\nb");
    EXPECT_EQ(decode_registry_string(kRegExpandSz, utf16(u"%ProgramFiles%\\X")), "%ProgramFiles%\\X");
    EXPECT_EQ(decode_registry_string(kRegSz, utf16(u"ab") + "c"), "ab");                      // odd last byte ignored
    EXPECT_EQ(decode_registry_string(kRegSz, bytes({0x00, 0xD8, 'x', 0})), "\xEF\xBF\xBDx");  // lone surrogate
    EXPECT_EQ(decode_registry_string(kRegDword, bytes({1, 0, 0, 0})), std::nullopt);
    EXPECT_EQ(decode_registry_string(kRegSz, ""), "");
}

TEST(RegistryDecode, Numbers) {
    EXPECT_EQ(decode_registry_dword(kRegDword, bytes({1, 0, 0, 0})), 1u);
    EXPECT_EQ(decode_registry_dword(kRegDwordBigEndian, bytes({0, 0, 0, 1})), 1u);
    EXPECT_EQ(decode_registry_dword(kRegQword, bytes({1, 0, 0, 0, 0, 0, 0, 0})), std::nullopt);
    EXPECT_EQ(decode_registry_dword(kRegDword, bytes({1, 0, 0})), std::nullopt);
    EXPECT_EQ(decode_registry_dword(kRegSz, utf16(u"1")), std::nullopt);
}

TEST(RegistryDecode, StringDataEndsInOneZeroCharacter) {
    const std::string data = encode_registry_string("C:\\\xC3\xA9");
    EXPECT_EQ(data.size(), 2u * 4 + 2);
    EXPECT_EQ(data.substr(data.size() - 2), std::string(2, '\0'));
    EXPECT_EQ(decode_registry_string(kRegSz, data), "C:\\\xC3\xA9");
}
