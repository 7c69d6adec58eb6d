#include <gtest/gtest.h>

#include "runtime/processes/cmdline.h"
#include "runtime/processes/run_result.h"
#include "runtime/text/log_form.h"

TEST(LogForm, ValuesTakeTheirOneForm) {
    EXPECT_EQ(quoted_form("C:\\a \"b\"\r\n"), "\"C:\\\\a \\\"b\\\"\\r\\n\"");
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_list({"WireSock VPN Client x64", "a\\b"}), "[\"WireSock VPN Client x64\", \"a\\\\b\"]");
    EXPECT_EQ(optional_form(std::nullopt), "None");
    EXPECT_EQ(optional_form(quoted_form("1.2.37.1")), "Some(\"1.2.37.1\")");
    EXPECT_EQ(optional_form(pair_form("4096", list_form({"2048", "3072"}))), "Some((4096, [2048, 3072]))");
    EXPECT_EQ(bool_form(false), "false");
    EXPECT_EQ(os_error_form("Access is denied.\r\n", 5), "Access is denied. (os error 5)");
}

TEST(LogForm, RunResults) {
    EXPECT_EQ(run_result_form(RunResult::exited(1603)), "Ok(1603)");
    EXPECT_EQ(run_result_form(RunResult::exited(-1073741819)), "Ok(-1073741819)");
    EXPECT_EQ(run_result_form(RunResult::failed("timed out after 240s (stuck / no response)")),
              "Err(\"timed out after 240s (stuck / no response)\")");
}

TEST(CommandLine, QuotingFollowsTheArgumentParserRules) {
    struct Case {
        std::string arg, quoted;
    };
    const Case cases[] = {
        {"/qn", "/qn"},
        {"", "\"\""},
        {"C:\\Program Files\\x.msi", "\"C:\\Program Files\\x.msi\""},
        {"IMAGENAME eq QUARN GAME.exe", "\"IMAGENAME eq QUARN GAME.exe\""},
        {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},  // trailing backslash before the closing quote
        {"a\"b", "a\\\"b"},
        {"a\\\"b c", "\"a\\\\\\\"b c\""},
        {"C:\\no\\space\\", "C:\\no\\space\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_windows_arg(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(build_command_line("msiexec", {"/x", "{GUID}", "/l*v", "C:\\log dir\\a.log"}),
              "msiexec /x {GUID} /l*v \"C:\\log dir\\a.log\"");
    EXPECT_EQ(command_log_form("msiexec", {"/i", "C:\\T\\quarn-wpf.msi"}),
              "\"msiexec\" \"/i\" \"C:\\\\T\\\\quarn-wpf.msi\"");
}
