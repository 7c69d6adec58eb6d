// The shipped setup's version information as Windows reads it (GetFileVersionInfoW, VerQueryValueW):
// what its file properties, the administrator prompt and the task manager show.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/base/constants.h"
#include "runtime/environment/env.h"
#include "runtime/text/win_text.h"
#include "tests/harness/test_env.h"

namespace {

std::vector<unsigned char> version_block(const std::wstring& exe) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) block.clear();
    return block;
}

// A string of the block's first translation; "(absent)" when there is none.
std::string version_string(std::vector<unsigned char>& block, const char* name) {
    struct Translation {
        WORD language, code_page;
    }* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
        length < sizeof(Translation))
        return "(no translation)";
    wchar_t query[128];
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%hs", translations->language, translations->code_page, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) || length == 0)
        return "(absent)";
    return narrow(std::wstring_view(value, wcsnlen(value, length)));
}

TEST(VersionResource, ShippedSetupNamesItselfAndItsVersion) {
    const auto exe = get_env("QUARN_SETUP_EXE_WINDOWS_PATH");
    ASSERT_TRUE(exe.has_value());
    auto block = version_block(widen(*exe));
    ASSERT_FALSE(block.empty()) << "no version information in " << *exe << ": " << GetLastError();

    // The product version is the application's, with a fourth part of 0.
    const std::string version = std::string(APP_VERSION) + ".0";
    const struct {
        const char* name;
        std::string want;
    } strings[] = {
        {"ProductName", "QUARN GAME"},
        {"FileDescription", "QUARN GAME Setup"},
        {"CompanyName", "QUARN GAME"},
        {"OriginalFilename", "QuarnGame-Setup.exe"},
        {"ProductVersion", version},
        {"FileVersion", version},
        {"LegalCopyright", "\xC2\xA9 QUARN GAME"},
    };
    for (const auto& s : strings) {
        const std::string found = version_string(block, s.name);
        std::printf("%s: %s\n", s.name, found.c_str());
        EXPECT_EQ(found, s.want) << s.name;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    char dotted[64];
    snprintf(dotted, sizeof dotted, "%lu.%lu.%lu.%lu", fixed->dwProductVersionMS >> 16,
             fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
    std::printf("fixed product version: %s\n", dotted);
    EXPECT_EQ(dotted, version) << "fixed product version";
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
