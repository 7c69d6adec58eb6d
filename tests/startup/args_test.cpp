#include <gtest/gtest.h>

#include "runtime/constants.h"
#include "startup/args.h"

namespace {

using start_mode::SilentUpdate;
using start_mode::Wizard;

struct ModeCase {
    const char* name;
    std::vector<std::string> args;
    StartMode expected;
};

TEST(StartModeTest, ChoosesModeAndFolderFromArguments) {
    const std::string exe = "D:\\Downloads\\QuarnGame-Setup.exe";
    const std::vector<ModeCase> cases = {
        {"no arguments", {exe}, Wizard{}},
        {"update alone uses the default folder", {exe, "--update"}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"the default folder given is given",
         {exe, "--update", "--dir=C:\\Program Files\\QUARN GAME"},
         SilentUpdate{DEFAULT_INSTALL_DIR, true}},
        {"dir after update", {exe, "--update", "--dir=D:\\Games\\QUARN GAME"}, SilentUpdate{"D:\\Games\\QUARN GAME"}},
        {"dir before update", {exe, "--dir=D:\\Games\\QUARN GAME", "--update"}, SilentUpdate{"D:\\Games\\QUARN GAME"}},
        {"bare dir is an empty folder", {exe, "--update", "--dir="}, SilentUpdate{""}},
        {"first dir wins", {exe, "--dir=C:\\A", "--update", "--dir=C:\\B"}, SilentUpdate{"C:\\A"}},
        {"first dir wins even when empty", {exe, "--dir=", "--dir=C:\\B", "--update"}, SilentUpdate{""}},
        {"dir keeps trailing backslash and quotes",
         {exe, "--update", "--dir=\"C:\\X\\\""},
         SilentUpdate{"\"C:\\X\\\""}},
        {"dir without update is ignored", {exe, "--dir=D:\\X"}, Wizard{}},
        {"switch in capitals is not the switch", {exe, "--UPDATE", "--dir=D:\\X"}, Wizard{}},
        {"switch must be whole", {exe, "--update=1"}, Wizard{}},
        {"switch with trailing space", {exe, "--update "}, Wizard{}},
        {"dir prefix is case-sensitive", {exe, "--update", "--DIR=D:\\X"}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"dir prefix needs the equals sign",
         {exe, "--update", "--dir", "D:\\X"},
         SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"program path itself is scanned", {"--update"}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"empty list", {}, Wizard{}},
        {"non-ASCII folder", {exe, "--update", "--dir=D:\\Игры\\QUARN GAME"}, SilentUpdate{"D:\\Игры\\QUARN GAME"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_start_mode(c.args), c.expected) << c.name;
    }
}

TEST(StartModeTest, SystemArgumentsBecomeUtf8) {
    const char16_t* argv[] = {u"C:\\Setup.exe", u"--update", u"--dir=D:\\Игры\\QUARN GAME 🎮", nullptr};
    const auto args = utf8_arguments(3, argv);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2], "--dir=D:\\Игры\\QUARN GAME 🎮");
    EXPECT_EQ(choose_start_mode(args), StartMode(SilentUpdate{"D:\\Игры\\QUARN GAME 🎮"}));

    // An unpaired surrogate cannot be UTF-8: it becomes U+FFFD and the rest survives.
    const char16_t broken[] = {u'-', u'-', u'd', u'i', u'r', u'=', 0xD800, u'X', 0};
    const char16_t* argv2[] = {u"C:\\Setup.exe", broken, u"--update", nullptr};
    const auto args2 = utf8_arguments(3, argv2);
    EXPECT_EQ(choose_start_mode(args2), StartMode(SilentUpdate{"\xEF\xBF\xBDX"}));
    EXPECT_TRUE(utf8_arguments(0, nullptr).empty());
}

}  // namespace
