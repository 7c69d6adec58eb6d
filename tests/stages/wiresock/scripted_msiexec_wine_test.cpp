// Install outcomes Wine's msiexec does not produce, with a scripted stand-in msiexec of ours in the
// system folder of a throwaway prefix, and the failure messages read from real log files.
#include "runtime/files/work_folder.h"
#include "runtime/processes/cmdline.h"
#include "runtime/text/log_form.h"
#include "stages/wiresock/wiresock.h"
#include "tests/harness/unix_calls.h"
#include "tests/stages/wiresock/wiresock_wine_util.h"

namespace {

// A restart counts as pending when this key merely exists: the last test creates it without values
// and reboot_pending() turns true.
constexpr const char* REBOOT_PENDING_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending";
constexpr const char* REBOOT_REQUIRED_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";

// The page calls with the ticks of one kind collapsed into "<ticks a..b>", so the order can be compared.
std::vector<std::string> collapse_ticks(const std::vector<std::string>& scripts) {
    std::vector<std::string> out;
    for (const auto& s : scripts) {
        // Two progress calls are kept as they are because they are fixed steps, not ticks. Install
        // ticks top out at 92 and uninstall ticks at 30, so neither 100 nor 50 can come from a
        // ticker.
        const bool tick = s.starts_with("window.__wiresockProgress(") &&
                          s != "window.__wiresockProgress(100,'install')" &&
                          s != "window.__wiresockProgress(50,'uninstall')";
        if (!tick) {
            out.push_back(s);
            continue;
        }
        // Everything from the comma on is kept, so "window.__wiresockProgress(61,'install')" gives
        // ",'install')" and the collapsed entry reads "<ticks,'install')>", closing parenthesis
        // included.
        const std::string kind = s.substr(s.find(','));
        // Merging is limited to neighbours: a fixed step in between starts a new entry, so ticks
        // before and after it stay visible as two runs. How many ticks a run sends depends on
        // timing and must not reach the comparison.
        if (out.empty() || out.back() != "<ticks" + kind + ">") out.push_back("<ticks" + kind + ">");
    }
    return out;
}

// What the stand-in msiexec registers and writes when its plan says it installs a client.
void remove_standin_client() {
    erase_installer_product(STANDIN_CLIENT);
    std::error_code ec;
    std::filesystem::remove_all(L"C:\\Program Files\\WireSock VPN Client", ec);
}

}  // namespace

TEST(WireSockScriptedMsiexec, BusyThreeTimesThenTheCleanPass) {
    plan_msiexec("1618 none\n1618 none\n1618 none\n0+1.2.37.1 none\n");
    LogTail log;
    PageCalls page;
    const auto start = std::chrono::steady_clock::now();
    run_wiresock_install(script_sink(page.proxy));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Our stand-in ran, from the system folder, four times.
    const auto calls = standin_calls("msiexec");
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& c : calls) {
        // The first entry of a record is the path the process reports for itself, so this proves
        // which executable was started. Case is levelled because Windows paths ignore it.
        EXPECT_EQ(lower_ascii(c[0]), lower_ascii(path_text(system_tool_path("msiexec"))));
        EXPECT_EQ(c[1], "/i");
    }
    EXPECT_GE(seconds, 20.0) << "two 10-second pauses between the three attempts";

    const auto lines = log.take();
    std::vector<std::string> outcome_lines;
    // The attempt lines are checked by prefix below. The remaining lines must match whole and in
    // order, so an unexpected extra line fails the test.
    for (const auto& l : lines)
        if (!l.starts_with("install[")) outcome_lines.push_back(l);
    EXPECT_EQ(lines_starting(lines, "install[0]: exit"),
              std::vector<std::string>{lines_starting(lines, "install[0]: exit 1618 after")});
    EXPECT_EQ(lines_starting(lines, "install[1]: exit 1618 after").size(), 1u);
    EXPECT_EQ(lines_starting(lines, "install[2]: exit 1618 after").size(), 1u);
    // The fourth run is labelled "clean" instead of getting the next number.
    EXPECT_EQ(lines_starting(lines, "install[3]").size(), 0u);
    EXPECT_EQ(lines_starting(lines, "install[clean]: exit 0 after").size(), 1u);
    EXPECT_EQ(lines_starting(lines, "clean[").size(), 0u) << "nothing registered to clean";
    EXPECT_EQ(outcome_lines,
              (std::vector<std::string>{
                  "wiresock: target version 1.2.37.2, msi log " + path_text(msi_log_path("wiresock-install")),
                  "wiresock: client binary missing — any registered product will be unregistered before installing",
                  "WireSock products installed: []",
                  "wiresock: install failed (Ok(1618)) — removing every WireSock VPN Client and trying once more",
                  "wiresock: registered version after install: Some(\"1.2.37.1\")",
                  "wiresock: driver check → None",
                  "wiresock: exit 0 treated as success",
              }));

    // The three busy attempts and their pauses give one run of ticks, since no fixed step is sent
    // between them. The 50 marks the start of the clean pass, whose install ticks form the second
    // run.
    EXPECT_EQ(collapse_ticks(page.scripts()),
              (std::vector<std::string>{"<ticks,'install')>", "window.__wiresockProgress(50,'uninstall')",
                                        "<ticks,'install')>", "window.__wiresockProgress(100,'install')",
                                        "window.__wiresockDone(true,'')"}));
    remove_standin_client();
}

// msiexec says success but the client is not there to use: the job fails with the generic message and
// one line naming what is missing; nothing else about the run changes.
TEST(WireSockScriptedMsiexec, SuccessCodeWithoutAUsableClientIsAFailure) {
    struct Row {
        const char* plan;
        const char* registered;  // the registered-version line's value
        const char* missing;
    };
    // The rows get one check further each time: nothing registered, registered but too old, then
    // new enough but without its binary. The second row does write the binary, so the version
    // alone decides there, and its 3010 shows that the check covers that success code as well as
    // 0.
    const Row rows[] = {
        {"0 none\n", "None", "wiresock: exit 0 reported success, but no WireSock VPN Client is registered"},
        {"3010+1.2.36.9 none\n", "Some(\"1.2.36.9\")",
         "wiresock: exit 3010 reported success, but the registered WireSock VPN Client 1.2.36.9 is older than "
         "1.2.37.0"},
        {"0+1.2.37.1/nobin none\n", "Some(\"1.2.37.1\")",
         "wiresock: exit 0 reported success, but the client binary bin\\wiresock-client.exe is missing"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.plan);
        plan_msiexec(r.plan);
        LogTail log;
        PageCalls page;
        run_wiresock_install(script_sink(page.proxy));
        const auto lines = log.take();
        const std::string code = std::string(r.plan).substr(0, std::string(r.plan).find_first_of("+ "));

        EXPECT_EQ(standin_calls("msiexec").size(), 1u) << "one attempt, no clean pass";
        // Stops the test before lines.end() - 4 could point in front of the first element.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
                  (std::vector<std::string>{std::string("wiresock: registered version after install: ") + r.registered,
                                            "wiresock: driver check → None", r.missing,
                                            "wiresock: FAILED with msiexec exit code " + code}));
        EXPECT_EQ(collapse_ticks(page.scripts()),
                  (std::vector<std::string>{"<ticks,'install')>",
                                            done_script(false, failure_message(FailureClass::Generic))}));
        // This has to run between rows: the second row leaves a binary behind, and the third would
        // then not find it missing.
        remove_standin_client();
    }
}

TEST(WireSockScriptedMsiexec, NewerProductInTheLogCleansSecureConnectToo) {
    // The target version with its binary present stays through the first install; the capitalised
    // name is never removed.
    const std::string T = "{1E5C7A10-2B3D-4E4F-8A9B-0C1D2E3F4A01}", S = "{1E5C7A10-2B3D-4E4F-8A9B-0C1D2E3F4A02}",
                      U = "{1E5C7A10-2B3D-4E4F-8A9B-0C1D2E3F4A03}";
    record_installer_product(T, "WireSock VPN Client x64", "1.2.37.2");
    record_installer_product(S, "WireSock Secure Connect", "1.0.0");
    record_installer_product(U, "WIRESOCK VPN CLIENT", "1.0.0");
    const std::filesystem::path bin = L"C:\\Program Files\\WireSock VPN Client\\bin";
    std::filesystem::create_directories(bin);
    write_file(bin / L"wiresock-client.exe", "client");
    // The first log in UTF-16 (as Windows writes it), the last one in UTF-8: both are read.
    plan_msiexec(
        "1603 utf16 MSI (s) (A0:B0): A newer version of WireSock is already installed.\\nend\n"
        "1603 utf8 MSI (s) (A0:B0): Error 1714. The older version of WireSock cannot be removed.\n");
    LogTail log;
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));
    const auto lines = log.take();

    EXPECT_TRUE(lines_starting(lines, "removing conflicting").empty());
    EXPECT_TRUE(lines_starting(lines, "uninstall[").empty());
    EXPECT_TRUE(has_line(
        lines, "wiresock: install failed (Ok(1603)) — removing every WireSock VPN Client and trying once more"));
    EXPECT_TRUE(has_line(
        lines, "wiresock: a newer WireSock product blocks the install — removing WireSock Secure Connect too"));
    std::vector<std::string> cleaned;
    for (const auto& c : standin_calls("msiexec"))
        if (c[1] == "/x") cleaned.push_back(c[2]);
    std::sort(cleaned.begin(), cleaned.end());
    EXPECT_EQ(cleaned, (std::vector<std::string>{T, S}));
    const auto clean_runs = lines_starting(lines, "clean[");
    ASSERT_EQ(clean_runs.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(clean_runs[0].starts_with("clean[0]: run \"msiexec\" \"/x\" \"{1E5C7A10-"));
    EXPECT_TRUE(clean_runs[0].ends_with(quoted_form(path_text(working_log("wiresock-clean-0"))))) << clean_runs[0];
    EXPECT_TRUE(clean_runs[2].starts_with("clean[1]: run \"msiexec\" \"/x\" \"{1E5C7A10-"));
    EXPECT_TRUE(clean_runs[2].ends_with(quoted_form(path_text(working_log("wiresock-clean-1"))))) << clean_runs[2];
    EXPECT_EQ(lines_starting(lines, "install[clean]: exit 1603 after").size(), 1u);
    EXPECT_EQ(lines.back(), "wiresock: FAILED with msiexec exit code 1603");
    EXPECT_TRUE(has_line(lines, "wiresock: registered version after install: None"));
    EXPECT_EQ(list_wiresock_products().size(), 1u) << "the capitalised entry stays";

    // The UTF-8 log of the last attempt names error 1714: the old-version message, escaped for the page.
    EXPECT_EQ(collapse_ticks(page.scripts()),
              (std::vector<std::string>{"<ticks,'install')>", "window.__wiresockProgress(50,'uninstall')",
                                        "<ticks,'install')>",
                                        done_script(false, failure_message(FailureClass::OldVersion))}));
    erase_installer_product(U);
    std::filesystem::remove_all(bin.parent_path());
}

// msiexec runs elevated and opens its log by the path it is given. A user's program that puts a link at the
// log's name in the user's log folder while the run goes on (the stand-in plants it as each run starts) must
// lead it nowhere: the log is written in the working folder, and only copied into the log folder afterwards,
// in the place of the link. The failure is still explained from the run's own log.
TEST(WireSockScriptedMsiexec, ALinkPutAtTheLogsNameLeadsNowhere) {
    const std::string text = "MSI (s) (A0:B0): Error 1714. The older version of WireSock cannot be removed.";
    const auto outside = unique_temp_folder("someone-else") / L"keep.txt";
    write_file(outside, "someone else's");
    const std::filesystem::path at = path_from(msi_log_path("wiresock-install"));
    plan_msiexec("1603 utf8 " + text + "\n");
    write_file(standin_dir() / L"msiexec-link.txt", path_text(at) + "\n" + path_text(outside) + "\n");
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));
    std::filesystem::remove(standin_dir() / L"msiexec-link.txt");

    EXPECT_EQ(read_file(outside), "someone else's");
    EXPECT_FALSE(unix_calls::is_link(at)) << "the link is still there";
    EXPECT_EQ(read_file(at), text);
    const auto scripts = page.scripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), done_script(false, failure_message(FailureClass::OldVersion)));
    // While each run went on, its log was a file of the working folder.
    const auto calls = standin_calls("msiexec");
    ASSERT_EQ(calls.size(), 2u) << "the first install and the one after the clean pass";
    for (const auto& c : calls) {
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ(c[c.size() - 2], "/l*v");
        EXPECT_EQ(path_from(c.back()), working_log("wiresock-install"));
    }
    unix_calls::remove_link(at);
}

// A link to someone else's folder put at the log's name: here (under Wine) it cannot be removed as itself, so
// the copy fails. That is a line in the setup log, and the install goes on as it would have.
TEST(WireSockScriptedMsiexec, ALogThatCannotBeCopiedIsALineAndNothingMore) {
    const auto outside = unique_temp_folder("someone-elses");
    write_file(outside / L"keep.txt", "someone else's");
    const std::filesystem::path at = path_from(msi_log_path("wiresock-install"));
    plan_msiexec("0+1.2.37.1 utf8 the run's own log\n");
    write_file(standin_dir() / L"msiexec-link.txt", path_text(at) + "\n" + path_text(outside) + "\n");
    LogTail log;
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));
    std::filesystem::remove(standin_dir() / L"msiexec-link.txt");
    const auto lines = log.take();

    const auto refused = lines_starting(lines, "msi log msi-wiresock-install.log: not copied into the log folder (");
    EXPECT_EQ(refused.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "wiresock: exit 0 treated as success");
    EXPECT_EQ(page.scripts().back(), "window.__wiresockDone(true,'')");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
    EXPECT_EQ(read_file(outside / L"keep.txt"), "someone else's");
    EXPECT_EQ(read_file(working_log("wiresock-install")), "the run's own log");
    unix_calls::remove_link(at);
    remove_standin_client();
}

// With no working folder to be had, a removal runs without a log rather than log where a user could lead it.
TEST(WireSockScriptedMsiexec, WithoutAWorkingFolderARemovalKeepsNoLog) {
    const std::string code = "{5A1B2C3D-0000-4000-8000-00000000AB01}";
    record_installer_product(code, "WireSock VPN Client x64", "1.0.0");
    plan_msiexec("0 none\n");
    LogTail log;
    PageCalls page;
    end_work_folder();
    {
        NoWorkingFolderPossible blocked;
        run_wiresock_purge(script_sink(page.proxy));
    }
    const auto lines = log.take();
    const auto calls = standin_calls("msiexec");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(calls[0].begin() + 1, calls[0].end()),
              (std::vector<std::string>{"/x", code, "/qn", "/norestart"}));
    EXPECT_EQ(lines_starting(lines, "msi log msi-wiresock-purge-0.log: none this run (no working folder: ").size(), 1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "purge: done, still registered: []");
}

TEST(WireSockScriptedMsiexec, FailureMessageFromRealLogFilesAndRestartKeys) {
    const auto dir = unique_temp_folder("wiresock-logs");
    const auto utf8_log = dir / L"utf8.log", utf16_log = dir / L"utf16.log", single_byte = dir / L"ansi.log";
    write_file(utf8_log, "MSI (s): Windows Installer: \xe2\x80\x94 the Hypervisor refused the driver\r\n");
    std::u16string text = u"Error 1714. Another Version is installed.\r\n";
    write_file(utf16_log, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    write_file(single_byte, "Caf\xe9 \x96 Code Integrity blocked it\r\n");
    ASSERT_FALSE(reboot_pending());
    EXPECT_EQ(describe_install_failure(-1, read_file(utf8_log)), failure_message(FailureClass::MemoryIntegrity));
    EXPECT_EQ(describe_install_failure(1603, read_file(utf16_log)), failure_message(FailureClass::OldVersion));
    EXPECT_EQ(describe_install_failure(1603, read_file(single_byte)), failure_message(FailureClass::MemoryIntegrity));
    // A run that wrote no log: the code alone decides.
    EXPECT_EQ(describe_install_failure(1603, ""), failure_message(FailureClass::Generic));
    EXPECT_EQ(describe_install_failure(1618, read_file(utf16_log)), failure_message(FailureClass::OtherInstallRunning));
    EXPECT_EQ(describe_install_failure(3010, ""), failure_message(FailureClass::RestartNeeded));

    for (const char* key : {REBOOT_PENDING_KEY, REBOOT_REQUIRED_KEY}) {
        SCOPED_TRACE(key);
        create_key(HKEY_LOCAL_MACHINE, key);
        EXPECT_TRUE(reboot_pending());
        EXPECT_EQ(describe_install_failure(1603, read_file(utf16_log)), failure_message(FailureClass::RestartNeeded));
        EXPECT_EQ(describe_install_failure(1618, read_file(utf16_log)),
                  failure_message(FailureClass::OtherInstallRunning));
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, widen(key).c_str());
        EXPECT_FALSE(reboot_pending());
    }
}
