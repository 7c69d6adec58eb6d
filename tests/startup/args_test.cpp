#include <gtest/gtest.h>

#include "runtime/base/constants.h"
#include "startup/args.h"

namespace {

using start_mode::Help;
using start_mode::Install;
using start_mode::InvalidCommandLine;
using start_mode::SilentUpdate;
using start_mode::Uninstall;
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
        {"dir keeps trailing backslash and quotes (the folder rule tidies them)",
         {exe, "--update", "--dir=\"C:\\X\\\""},
         SilentUpdate{"\"C:\\X\\\""}},
        {"dir without update or install", {exe, "--dir=D:\\X"}, InvalidCommandLine{"--dir= needs --install or --update"}},
        {"switch in capitals is not the switch",
         {exe, "--UPDATE", "--dir=D:\\X"},
         InvalidCommandLine{"unknown option \"--UPDATE\""}},
        {"switch must be whole", {exe, "--update=1"}, InvalidCommandLine{"unknown option \"--update=1\""}},
        {"switch with trailing space", {exe, "--update "}, InvalidCommandLine{"unknown option \"--update \""}},
        {"update wins over install and its aliases", {exe, "/S", "--install", "--update"}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"update wins over what it does not know", {exe, "--update", "--bogus", "--dir=D:\\X"}, SilentUpdate{"D:\\X"}},
        {"update's log file", {exe, "--update", "--log=C:\\logs\\u.log\"", "--log=C:\\B.log"},
         SilentUpdate{DEFAULT_INSTALL_DIR, false, "C:\\logs\\u.log"}},
        {"update's log file that is no full path is left out", {exe, "--update", "--log=u.log"},
         SilentUpdate{DEFAULT_INSTALL_DIR, false}},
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

TEST(StartModeTest, InstallReadsItsOptionsStrictly) {
    const std::string exe = "D:\\Downloads\\QuarnGame-Setup.exe";
    const std::vector<ModeCase> cases = {
        {"install alone: the installed or default folder", {exe, "--install"}, Install{}},
        {"every option, in any order",
         {exe, "--launch", "--dir=D:\\Games\\QUARN GAME", "--install", "--no-driver"},
         Install{"D:\\Games\\QUARN GAME", true, true}},
        // --dir="C:\Q G\" as the system splits it: the last backslash escapes the quote, which the folder
        // rule takes off.
        {"a folder as a package manager quotes it", {exe, "--install", "--dir=C:\\Q G\""}, Install{"C:\\Q G"}},
        {"a repeated switch is the same switch",
         {exe, "--install", "--launch", "--launch", "--install"},
         Install{std::nullopt, false, true}},
        {"help wins over install", {exe, "--install", "--help"}, Help{}},
        {"help wins over an invalid line", {exe, "--install", "--bogus", "/?"}, Help{}},
        {"help alone", {exe, "/?"}, Help{}},
        {"update keeps its reading beside help", {exe, "--update", "--help"}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"the program's own path is no switch", {"--install"}, Wizard{}},
        {"options without install", {exe, "--no-driver", "--launch"}, InvalidCommandLine{"--no-driver needs --install"}},
        {"install in capitals", {exe, "--INSTALL"}, Install{}},
        {"an unknown option", {exe, "--install", "--silently"}, InvalidCommandLine{"unknown option \"--silently\""}},
        {"an option in capitals", {exe, "--install", "--Launch", "--DIR=C:\\G"}, Install{"C:\\G", false, true}},
        {"an empty argument", {exe, "--install", ""}, InvalidCommandLine{"unknown option \"\""}},
        {"install with update is the update", {exe, "--update", "--install"}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"two folders, even the same",
         {exe, "--install", "--dir=C:\\A", "--dir=C:\\A"},
         InvalidCommandLine{"--dir= is given more than once"}},
        {"an empty folder",
         {exe, "--install", "--dir="},
         InvalidCommandLine{"--dir=: the folder \"\" cannot be used: no folder was given"}},
        {"a relative folder",
         {exe, "--install", "--dir=Games\\QUARN GAME"},
         InvalidCommandLine{
             "--dir=: the folder \"Games\\\\QUARN GAME\" cannot be used: it is not a full path on a drive letter"}},
        {"a character no folder name may hold",
         {exe, "--install", "--dir=C:\\A|B"},
         InvalidCommandLine{
             "--dir=: the folder \"C:\\\\A|B\" cannot be used: it holds a character no folder name may hold"}},
        {"a character the system's argument could not spell",
         {exe, "--install", "--dir=C:\\A\xEF\xBF\xBD"},
         InvalidCommandLine{"--dir=: the folder \"C:\\\\A\xEF\xBF\xBD\" cannot be used: it holds a character no "
                            "folder name may hold"}},
        // What needs the machine is the folder rule's, at run time: a share, a drive root, a missing drive.
        {"a share is left to the folder rule",
         {exe, "--install", "--dir=\\\\server\\games"},
         Install{"\\\\server\\games"}},
        {"a drive root is left to the folder rule", {exe, "--install", "--dir=Q:\\"}, Install{"Q:\\"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_start_mode(c.args), c.expected) << c.name;
    }
}

// A folder the command line names is made full at start, before the setup sets its current folder to the
// system folder: a full path on a drive letter, as the system reads it (its "." and "..", "/" and trailing
// dots and spaces). Any other form stays as given for the folder rule to refuse: it is never read against
// a current folder, the user's own (a Downloads folder) or the system's.
TEST(StartModeTest, FoldersAreMadeFullBeforeAnythingElse) {
    std::vector<std::string> asked;
    const FullPathFn full = [&](std::string_view path) {
        asked.emplace_back(path);
        return "full(" + std::string(path) + ")";
    };
    struct Case {
        const char* name;
        StartMode given;
        StartMode expected;
    };
    const std::vector<Case> cases = {
        {"an update's folder", SilentUpdate{"C:\\Games\\..\\QUARN GAME"},
         SilentUpdate{"full(C:\\Games\\..\\QUARN GAME)"}},
        {"tidied first", SilentUpdate{"\"C:/Games/QUARN GAME.\" "}, SilentUpdate{"full(C:\\Games\\QUARN GAME.)"}},
        {"an install's folder", Install{"d:\\A\\.\\B", true, true}, Install{"full(d:\\A\\.\\B)", true, true}},
        {"relative", SilentUpdate{"Games\\QUARN GAME"}, SilentUpdate{"Games\\QUARN GAME"}},
        {"drive-relative", SilentUpdate{"C:Games"}, SilentUpdate{"C:Games"}},
        {"rooted", SilentUpdate{"\\Games"}, SilentUpdate{"\\Games"}},
        {"a share", Install{"\\\\server\\games"}, Install{"\\\\server\\games"}},
        {"a device path", SilentUpdate{"\\\\?\\C:\\Games"}, SilentUpdate{"\\\\?\\C:\\Games"}},
        {"empty", SilentUpdate{""}, SilentUpdate{""}},
        {"the default, not given", SilentUpdate{DEFAULT_INSTALL_DIR, false}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
        {"no folder", Install{std::nullopt, true}, Install{std::nullopt, true}},
        {"the wizard", Wizard{}, Wizard{}},
        {"the usage", Help{}, Help{}},
        {"an invalid command line", InvalidCommandLine{"why"}, InvalidCommandLine{"why"}},
    };
    for (const auto& c : cases) {
        asked.clear();
        EXPECT_EQ(with_full_folders(c.given, full), c.expected) << c.name;
        EXPECT_EQ(asked.size(), c.given == c.expected ? 0u : 1u) << c.name;
    }
}

// What deployment tools and people type: the switches they guess install; anything the setup does not
// know, alone or beside a switch it knows, is an invalid command line and never the wizard.
TEST(StartModeTest, SwitchesPeopleGuessAndTheRest) {
    const std::string exe = "D:\\Downloads\\QuarnGame-Setup.exe";
    const std::vector<ModeCase> cases = {
        {"/S", {exe, "/S"}, Install{}},
        {"/s", {exe, "/s"}, Install{}},
        {"/quiet", {exe, "/quiet"}, Install{}},
        {"--QUIET", {exe, "--QUIET"}, Install{}},
        {"/Silent", {exe, "/Silent"}, Install{}},
        {"--silent with options", {exe, "--silent", "--no-driver", "--dir=C:\\G\\Q"}, Install{"C:\\G\\Q", true}},
        {"two aliases are one install", {exe, "/S", "--install"}, Install{}},
        {"an unknown switch beside an alias", {exe, "/S", "/norestart"}, InvalidCommandLine{"unknown option \"/norestart\""}},
        {"an unknown argument alone", {exe, "hello"}, InvalidCommandLine{"unknown option \"hello\""}},
        {"an empty argument alone", {exe, ""}, InvalidCommandLine{"unknown option \"\""}},
        {"dir alone", {exe, "--dir="}, InvalidCommandLine{"--dir=: the folder \"\" cannot be used: no folder was given"}},
        {"a log file with install",
         {exe, "--install", "--log=C:\\Logs\\quarn setup.log\""},
         Install{std::nullopt, false, false, "C:\\Logs\\quarn setup.log"}},
        {"a log file with forward slashes", {exe, "/S", "--LOG=C:/Logs/a.log"}, Install{std::nullopt, false, false, "C:\\Logs\\a.log"}},
        {"a log file on a share", {exe, "--install", "--log=\\\\srv\\logs\\a.log"},
         Install{std::nullopt, false, false, "\\\\srv\\logs\\a.log"}},
        {"a log file alone", {exe, "--log=C:\\a.log"}, InvalidCommandLine{"--log= needs --install, --uninstall or --update"}},
        {"a relative log file", {exe, "--install", "--log=a.log"},
         InvalidCommandLine{"--log=: the file \"a.log\" cannot be used: it is not a full path"}},
        {"a log file that is a folder", {exe, "--install", "--log=C:\\Logs\\"},
         InvalidCommandLine{"--log=: the file \"C:\\\\Logs\\\\\" cannot be used: it names no file"}},
        {"a log file on a drive root alone", {exe, "--install", "--log=C:\\"},
         InvalidCommandLine{"--log=: the file \"C:\\\\\" cannot be used: it names no file"}},
        {"a log file with a wild card", {exe, "--install", "--log=C:\\*.log"},
         InvalidCommandLine{"--log=: the file \"C:\\\\*.log\" cannot be used: it holds a character no file name may hold"}},
        {"a device path", {exe, "--install", "--log=\\\\.\\pipe\\x"},
         InvalidCommandLine{"--log=: the file \"\\\\\\\\.\\\\pipe\\\\x\" cannot be used: it is not a full path"}},
        {"two log files", {exe, "--install", "--log=C:\\a.log", "--log=C:\\a.log"}, InvalidCommandLine{"--log= is given more than once"}},
        {"uninstall", {exe, "--uninstall"}, Uninstall{}},
        {"uninstall with its options", {exe, "--Keep-VPN", "--UNINSTALL", "--log=C:\\u.log"}, Uninstall{true, "C:\\u.log"}},
        {"keep-vpn alone", {exe, "--keep-vpn"}, InvalidCommandLine{"--keep-vpn needs --uninstall"}},
        {"install and uninstall", {exe, "/S", "--uninstall"}, InvalidCommandLine{"--install and --uninstall cannot be used together"}},
        {"a folder is no option of uninstall", {exe, "--uninstall", "--dir=C:\\G"}, InvalidCommandLine{"--dir= is no option of --uninstall"}},
        {"keep-vpn is no option of install", {exe, "--install", "--keep-vpn"}, InvalidCommandLine{"--keep-vpn is no option of --install"}},
        {"help beside an alias", {exe, "/S", "--HELP"}, Help{}},
        {"update beside uninstall is the update", {exe, "--uninstall", "--update"}, SilentUpdate{DEFAULT_INSTALL_DIR, false}},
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
