// The runtime checks against the registry of a throwaway prefix: each case writes the fixed keys,
// asks the check and wipes them again.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/environment/env.h"
#include "startup/prerequisites.h"

namespace {

const wchar_t* const VC_KEYS[] = {
    L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
    L"SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
};

#define CLIENT L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
struct Key {
    HKEY root;
    const wchar_t* path;
};
const Key WV_KEYS[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" CLIENT},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" CLIENT},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" CLIENT},
};

// One stored value: its type and raw bytes.
struct Value {
    DWORD type;
    std::vector<BYTE> bytes;
};

Value dword(std::uint32_t v) { return {REG_DWORD, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}}; }
Value text(const std::wstring& s, int extra_zeros = 0) {
    std::wstring with = s;
    with.append(extra_zeros + 1, L'\0');
    const auto* p = reinterpret_cast<const BYTE*>(with.data());
    return {REG_SZ, std::vector<BYTE>(p, p + with.size() * sizeof(wchar_t))};
}

class Prerequisites : public ::testing::Test {
protected:
    void SetUp() override { wipe(); }
    void TearDown() override { wipe(); }
    static void wipe() {
        for (const wchar_t* k : VC_KEYS) RegDeleteTreeW(HKEY_LOCAL_MACHINE, k);
        for (const Key& k : WV_KEYS) RegDeleteTreeW(k.root, k.path);
    }
    static void put(HKEY root, const wchar_t* path, const wchar_t* name, const Value& v) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS)
            << "cannot create the key";
        ASSERT_EQ(RegSetValueExW(key, name, 0, v.type, v.bytes.data(), static_cast<DWORD>(v.bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void vc(int index, const Value& v) { put(HKEY_LOCAL_MACHINE, VC_KEYS[index], L"Installed", v); }
    static void wv(int index, const Value& v) { put(WV_KEYS[index].root, WV_KEYS[index].path, L"pv", v); }
};

TEST_F(Prerequisites, WineIsDetected) { EXPECT_TRUE(running_under_wine()); }

TEST_F(Prerequisites, VisualCppRuntime) {
    const struct {
        const char* name;
        std::optional<Value> first, second;
        bool want;
    } cases[] = {
        {"no keys", std::nullopt, std::nullopt, false},
        {"1 under the first key", dword(1), std::nullopt, true},
        {"1 only under WOW6432Node", std::nullopt, dword(1), true},
        {"0 then 1", dword(0), dword(1), true},
        {"2 and 2", dword(2), dword(2), false},
        {"text \"1\"", text(L"1"), std::nullopt, false},
        {"a QWORD 1", Value{REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}}, std::nullopt, false},
        {"big-endian 00 00 00 01", Value{REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}}, std::nullopt, true},
        {"big-endian 01 00 00 00", Value{REG_DWORD_BIG_ENDIAN, {1, 0, 0, 0}}, std::nullopt, false},
        {"three bytes", Value{REG_DWORD, {1, 0, 0}}, std::nullopt, false},
        {"text then 1", text(L"1"), dword(1), true},
    };
    for (const auto& c : cases) {
        wipe();
        if (c.first) vc(0, *c.first);
        if (c.second) vc(1, *c.second);
        EXPECT_EQ(vc_runtime_present(), c.want) << c.name;
    }
}

TEST_F(Prerequisites, VisualCppKeyWithoutTheValue) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, VC_KEYS[0], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(vc_runtime_present());
    vc(1, dword(1));
    EXPECT_TRUE(vc_runtime_present());
}

TEST_F(Prerequisites, WebView2Runtime) {
    const struct {
        const char* name;
        std::optional<Value> keys[3];
        bool want;
    } cases[] = {
        {"no keys", {}, false},
        {"0.0.0.0 everywhere", {text(L"0.0.0.0"), text(L"0.0.0.0"), text(L"0.0.0.0")}, false},
        // A runtime installed for the user alone is one the elevated setup never loads.
        {"a version only under HKCU", {std::nullopt, std::nullopt, text(L"120.0.2210.91")}, false},
        {"0.0.0.0 then a version under HKCU", {text(L"0.0.0.0"), std::nullopt, text(L"120.0.2210.91")}, false},
        {"0.0.0.0 under HKCU, a version for the machine", {std::nullopt, text(L"120.0.2210.91"), text(L"0.0.0.0")},
         true},
        {"a version under WOW6432Node", {text(L"120.0.2210.91"), std::nullopt, std::nullopt}, true},
        {"a version under the 64-bit key", {std::nullopt, text(L"109.0.1518.78"), std::nullopt}, true},
        {"pv as a DWORD", {dword(1), std::nullopt, std::nullopt}, false},
        {"pv as a DWORD, then a version", {dword(1), text(L"1.2.3.4"), std::nullopt}, true},
        {"0.0.0.0 with two trailing zeros", {text(L"0.0.0.0", 2), std::nullopt, std::nullopt}, false},
        {"an empty version", {text(L""), std::nullopt, std::nullopt}, false},
        {"0.0.0.0.1 is a version", {text(L"0.0.0.0.1"), std::nullopt, std::nullopt}, true},
    };
    for (const auto& c : cases) {
        wipe();
        for (int i = 0; i < 3; ++i)
            if (c.keys[i]) wv(i, *c.keys[i]);
        EXPECT_EQ(webview2_present(), c.want) << c.name;
    }
}

TEST_F(Prerequisites, WebView2VersionAsExpandAndMultiString) {
    const std::wstring multi = L"101.0.1\0";
    const auto* p = reinterpret_cast<const BYTE*>(multi.c_str());
    wv(1, Value{REG_MULTI_SZ, std::vector<BYTE>(p, p + (multi.size() + 2) * sizeof(wchar_t))});
    EXPECT_TRUE(webview2_present());
    wipe();
    Value expand = text(L"0.0.0.0");
    expand.type = REG_EXPAND_SZ;
    wv(1, expand);
    EXPECT_FALSE(webview2_present());
}

}  // namespace
