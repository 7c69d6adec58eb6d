// The registry layer against Wine's real registry, in a scratch key.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/registry/registry.h"

namespace {

constexpr const char* kScratch = "Software\\QuarnGameRegistryTest";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuarnGameRegistryTest");
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QuarnGameRegistryTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &raw_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(raw_);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuarnGameRegistryTest");
    }
    void put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetValueExW(raw_, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    RegKey open() {
        auto k = open_key(HKEY_CURRENT_USER, kScratch, KEY_READ);
        EXPECT_TRUE(k.has_value());
        return std::move(*k);
    }
    HKEY raw_ = nullptr;
};

}  // namespace

TEST_F(RegistryTest, StringsAsStored) {
    const wchar_t two_zeros[] = L"0.0.0.0\0\0";
    put(L"pv", REG_SZ, two_zeros, sizeof two_zeros);  // two zeros and the terminator
    const wchar_t multi[] = L"a\0b\0";
    put(L"multi", REG_MULTI_SZ, multi, sizeof multi);
    const wchar_t expand[] = L"%ProgramFiles%\\X";
    put(L"expand", REG_EXPAND_SZ, expand, sizeof expand);
    const wchar_t odd[] = L"ab";
    put(L"odd", REG_SZ, odd, 5);  // an odd byte count: 'a', 'b', half a unit
    const DWORD one = 1;
    put(L"number", REG_DWORD, &one, sizeof one);
    std::wstring big(70000, L'x');
    put(L"big", REG_SZ, big.c_str(), static_cast<DWORD>((big.size() + 1) * 2));

    RegKey key = open();
    EXPECT_EQ(*read_string(key, "pv"), "0.0.0.0");
    EXPECT_EQ(*read_string(key, "multi"), "a\nb");
    EXPECT_EQ(*read_string(key, "expand"), "%ProgramFiles%\\X");
    EXPECT_EQ(*read_string(key, "odd"), "ab");
    EXPECT_EQ(read_string(key, "big")->size(), 70000u);
    EXPECT_FALSE(read_string(key, "number").has_value());
    auto missing = read_string(key, "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NumbersOnlyFromFourByteDwords) {
    const DWORD one = 1;
    put(L"dword", REG_DWORD, &one, 4);
    const BYTE big_endian[] = {0, 0, 0, 1};
    put(L"big", REG_DWORD_BIG_ENDIAN, big_endian, 4);
    const unsigned long long q = 1;
    put(L"qword", REG_QWORD, &q, 8);
    const wchar_t text[] = L"1";
    put(L"text", REG_SZ, text, sizeof text);
    put(L"short", REG_DWORD, &one, 3);

    RegKey key = open();
    EXPECT_EQ(*read_dword(key, "dword"), 1u);
    EXPECT_EQ(*read_dword(key, "big"), 1u);
    for (const char* bad : {"qword", "text", "short", "missing"}) EXPECT_FALSE(read_dword(key, bad).has_value()) << bad;
}

TEST_F(RegistryTest, WritesDeletesAndLists) {
    RegKey key = std::move(*open_key(HKEY_CURRENT_USER, kScratch, KEY_SET_VALUE | KEY_READ));
    ASSERT_EQ(set_string(key, "UninstallString", "\"C:\\Program Files\\QUARN GAME\\uninstall.exe\""), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(raw_, L"UninstallString", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, (43u + 1) * 2);  // 43 UTF-16 units plus one zero character
    EXPECT_EQ(*read_string(key, "UninstallString"), "\"C:\\Program Files\\QUARN GAME\\uninstall.exe\"");
    EXPECT_EQ(delete_value(key, "UninstallString"), ERROR_SUCCESS);
    EXPECT_EQ(delete_value(key, "UninstallString"), ERROR_FILE_NOT_FOUND);

    for (const wchar_t* sub : {L"{A}", L"B\\deep"}) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(raw_, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    std::vector<std::string> names;
    for (auto& n : list_subkeys(key)) {
        ASSERT_TRUE(n.has_value());
        names.push_back(*n);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "{A}"}));

    EXPECT_EQ(delete_tree(HKEY_CURRENT_USER, "Software\\QuarnGameRegistryTest\\B"), ERROR_SUCCESS);
    EXPECT_FALSE(open_key(HKEY_CURRENT_USER, "Software\\QuarnGameRegistryTest\\B", KEY_READ).has_value());
    EXPECT_TRUE(open_key(HKEY_CURRENT_USER, "Software\\QuarnGameRegistryTest\\{A}", KEY_READ).has_value());
}

TEST(Registry, ThirtyTwoBitKeyIsFoundOnlyThroughWow6432Node) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\QuarnGameWow32Only", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_FALSE(open_key(HKEY_LOCAL_MACHINE, "Software\\QuarnGameWow32Only", KEY_READ).has_value());
    EXPECT_TRUE(open_key(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\QuarnGameWow32Only", KEY_READ).has_value());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\QuarnGameWow32Only", KEY_WOW64_32KEY, 0);
}
