// The setup's DLL search: after restrict_dll_search a DLL beside the program is no longer found by name,
// and system DLLs still load from the system folder.
#include <gtest/gtest.h>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "startup/dll_search.h"

namespace {

std::string module_path(HMODULE m) {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(m, buf, MAX_PATH);
    return to_lower_full(narrow(std::wstring_view(buf, n)));
}

TEST(DllSearchTest, ProgramFolderIsNotSearchedOnceRestricted) {
    // Control: the planted DLL beside this program is found by its bare name before the restriction.
    HMODULE before = LoadLibraryW(L"quarn_planted.dll");
    ASSERT_NE(before, nullptr) << "the planted DLL must be loadable for this test to mean anything";
    FreeLibrary(before);

    ASSERT_TRUE(restrict_dll_search());
    EXPECT_EQ(LoadLibraryW(L"quarn_planted.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // A system DLL that is not a known DLL, loaded the way the wizard window loads it.
    const auto load_system = [](const wchar_t* name) {
        return UniqueModule(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    };
    UniqueModule dwm = load_system(L"dwmapi.dll");
    ASSERT_TRUE(dwm);
    const std::string system = to_lower_full(system_folder());
    EXPECT_TRUE(starts_with(module_path(dwm.get()), system + "\\")) << module_path(dwm.get());
    EXPECT_FALSE(load_system(L"quarn_planted.dll"));
}

}  // namespace
