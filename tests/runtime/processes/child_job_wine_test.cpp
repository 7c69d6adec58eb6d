// Children born inside a job that ends with the setup, both ways the Windows build decides (child_job.h):
// with the prefix's own build (Windows 7's: the way before Windows 10) the starter first puts itself in a job
// of its own; with a Windows 10 build planted, the child is made inside its job and the starter stays in
// none. Either way the starter ended from outside ends the child and what the child started, also a program
// that asked to leave the child's job. A prefix of its own: the build is the machine's.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/processes/cmdline.h"
#include "runtime/registry/registry.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace {

constexpr const char* kVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";

void plant_build(const std::string& build) {
    const RegKey key = create_key(HKEY_LOCAL_MACHINE, kVersionKey);
    ASSERT_TRUE(key);
    const std::wstring w = widen(build);
    ASSERT_EQ(RegSetValueExW(key.get(), L"CurrentBuildNumber", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                             static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

OwnedHandle open_named(const std::filesystem::path& ids, int which) {
    for (int i = 0; i < 400; ++i) {
        unsigned long id[2] = {0, 0};
        if (std::istringstream(read_file(ids)) >> id[0] >> id[1])
            return OwnedHandle(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id[which]));
        Sleep(50);
    }
    ADD_FAILURE() << "the child never named its processes";
    return {};
}

TEST(ChildJob, EveryChildIsInAJobThatEndsWithItsStarterFromBirth) {
    const struct {
        const char* name;
        const char* build;
        bool starter_in_job;
    } cases[] = {{"before Windows 10", "7601", true}, {"Windows 10", "19045", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plant_build(c.build);
        const auto ids = unique_temp_folder("quarn-job") / L"ids.txt";
        const std::string starter = path_text(test_program_folder() / L"quarn_spawn_child.exe");
        const std::string child = path_text(test_program_folder() / L"quarn_test_child.exe");
        std::wstring cmd = widen(quote_windows_arg(starter) + " " + quote_windows_arg(child) + " escape " +
                                 quote_windows_arg(path_text(ids)));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            CreateProcessW(widen(starter).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        const OwnedHandle setup(pi.hProcess);
        const OwnedHandle program = open_named(ids, 0), copy = open_named(ids, 1);
        ASSERT_TRUE(program && copy);
        BOOL in_job = FALSE;
        ASSERT_TRUE(IsProcessInJob(setup.get(), nullptr, &in_job));
        EXPECT_EQ(in_job != FALSE, c.starter_in_job);
        EXPECT_TRUE(read_file(ids).ends_with(" 0")) << "a program of the child left its job";

        TerminateProcess(setup.get(), 1);
        EXPECT_EQ(WaitForSingleObject(program.get(), 10000), WAIT_OBJECT_0) << "the child outlived its starter";
        EXPECT_EQ(WaitForSingleObject(copy.get(), 10000), WAIT_OBJECT_0) << "what it started outlived the starter";
        TerminateProcess(program.get(), 0);
        TerminateProcess(copy.get(), 0);
    }
}

}  // namespace
