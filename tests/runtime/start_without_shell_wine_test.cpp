// Without a desktop shell (Wine's desktop process switched off, so nothing answers the shell's calls) the
// setup starts a program itself, elevated, only from a place no ordinary user can change: its file, its
// folder, and the folder's place in its parent. Under Wine others' rights are the Unix permissions.
#include "runtime/shell_start.h"
#include "tests/harness/unix_calls.h"
#include "tests/stages/stage_test_util.h"
#include "tests/startup/startup_wine_util.h"

namespace {

using namespace startup_test;

TEST(StartWithoutShell, ElevatedOnlyFromAPlaceOnlyAdministratorsCanChange) {
    wchar_t image[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, image, MAX_PATH);
    const std::string own_name = path_text(fs::path(std::wstring(image, n)).filename());
    const fs::path elsewhere = L"C:\\Program Files\\Elsewhere";
    copy_into(build_file("QUARN_STANDIN_APP"), elsewhere / L"QUARN GAME.exe");
    const struct {
        const char* name;
        std::function<bool(const fs::path& exe)> arrange;  // the exe is at base\QUARN GAME\QUARN GAME.exe
        const char* line;  // after "no desktop shell: "; <folder> stands for the program's folder
    } cases[] = {
        {"only administrators can change it", [](const fs::path&) { return true; }, nullptr},
        {"users can change its folder", [](const fs::path& exe) { return unix_calls::chmod(exe.parent_path(), 0777); },
         "the application was not started: other users can change its folder"},
        {"users can change the program", [](const fs::path& exe) { return unix_calls::chmod(exe, 0666); },
         "the application was not started: other users can change it"},
        {"users can take its folder out of the one above",
         [](const fs::path& exe) { return unix_calls::chmod(exe.parent_path().parent_path(), 0777); },
         "the application was not started: other users can move its folder away"},
        {"its folder is a link",
         [&](const fs::path& exe) {
             std::error_code ec;
             fs::remove_all(exe.parent_path(), ec);
             return unix_calls::make_link(exe.parent_path(), elsewhere);
         },
         "the application was not started: <folder> is a link (a reparse point), which is never followed"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path exe = fs::path(L"C:\\Program Files") / widen("NoShell-" + std::to_string(++round)) /
                             L"QUARN GAME" / L"QUARN GAME.exe";
        copy_into(build_file("QUARN_STANDIN_APP"), exe);
        ASSERT_TRUE(c.arrange(exe));
        DeleteFileW((path_from(*get_env("ProgramData")) / L"quarn-game-starts.txt").c_str());
        DeleteFileW((path_from(*get_env("ProgramData")) / L"quarn-game-parents.txt").c_str());
        LogMark mark;
        const bool started = start_for_signed_in_user(path_text(exe), "", "the application", DETACHED_PROCESS);
        const auto lines = mark.lines();
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        if (!c.line) {
            EXPECT_TRUE(started);
            EXPECT_EQ(lines[0], "no desktop shell: started the application as administrator from " + path_text(exe) +
                                    ", which only administrators can change");
            EXPECT_EQ(wait_for_starts(1), std::vector<std::string>{path_text(exe)});
            EXPECT_EQ(split_lines(read_file(path_from(*get_env("ProgramData")) / L"quarn-game-parents.txt")),
                      std::vector<std::string>{own_name});
            continue;
        }
        EXPECT_FALSE(started);
        const std::string line = replace_all(c.line, "<folder>", path_text(exe.parent_path()));
        EXPECT_TRUE(starts_with(lines[0], "no desktop shell: " + line)) << lines[0];
        EXPECT_TRUE(wait_for_starts(1, std::chrono::seconds(3)).empty()) << "it was started";
    }
}

}  // namespace
