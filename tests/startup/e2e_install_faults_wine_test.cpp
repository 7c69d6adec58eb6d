// The unattended install's failures on the road of a Windows machine (the test build, told it is not
// under Wine), with a scripted stand-in msiexec in a fresh prefix: WireSock failing twice, a stage asking
// for a restart, a missing Visual C++ runtime, and a second setup holding the run lock.
#include "install_wine_util.h"
#include "tests/stages/wiresock/installer_records.h"

namespace {

using namespace startup_test;

constexpr const char* kVcRuntime = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
const std::string kStandinClient =
    narrow(std::wstring(installer_records::UNINSTALL) + installer_records::STANDIN_CLIENT_CODE);
const fs::path kStandinDir = L"C:\\standin";
const fs::path kDefault = L"C:\\Program Files\\QUARN GAME";

fs::path setup_exe() { return build_file("QUARN_SETUP_TESTHOOKS"); }

// The Windows road with the scripted msiexec (and sc) over Wine's own, following a fresh plan.
void plan_msiexec(const std::string& plan) {
    static const bool placed = [] {
        use_prefix_local_profile();
        SetEnvironmentVariableW(L"QUARN_TEST_NOT_WINE", L"1");
        set_machine_variable("QUARN_STANDIN_DIR", path_text(kStandinDir));
        return replace_system_tool("msiexec", build_file("QUARN_STANDIN_MSIEXEC")) &&
               replace_system_tool("sc", build_file("QUARN_STANDIN_SC"));
    }();
    ASSERT_TRUE(placed);
    register_vc_runtime();
    write_file(kStandinDir / L"msiexec-plan.txt", plan);
    std::error_code ec;
    fs::remove(kStandinDir / L"msiexec-count.txt", ec);
    fs::remove(kStandinDir / L"msiexec-calls.txt", ec);
}

// The packages msiexec was asked to install, one per run, by the start of their names.
std::vector<std::string> installs() {
    std::vector<std::string> out;
    std::vector<std::string> call;
    for (const auto& line : split_lines(read_file(kStandinDir / L"msiexec-calls.txt"))) {
        if (line != "--") {
            call.push_back(line);
            continue;
        }
        if (call.size() > 2 && call[1] == "/i") {
            const std::string name = path_text(path_from(call[2]).filename());
            out.push_back(name.substr(0, name.find_last_of('-')));
        }
        call.clear();
    }
    return out;
}

const char* kFailedRun = "1603 utf8 MSI (s) (00:00) [00:00:00:000]: Product: WireSock -- Installation failed.";

TEST(UnattendedInstallFaults, WireSockFailingTwiceFailsWithNothingHalfInstalled) {
    plan_msiexec(std::string(kFailedRun) + "\n");
    const InstallRun run = run_setup(setup_exe(), {"--install", "--launch"});

    EXPECT_EQ(run.code, 1603);
    const std::string english =
        "WireSock could not be installed: 1- Another WireSock may be installed; uninstall "
        "it first. 2- Pause your antivirus.";
    EXPECT_TRUE(has_line(run.lines, "WireSock VPN Client: the install failed (" + english +
                                        "); removing every WireSock product and trying once more"))
        << ::testing::PrintToString(run.lines);
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[run.lines.size() - 3], "WireSock VPN Client: FAILED: " + english);
    EXPECT_EQ(run.lines.back(), "exit code: 1603");
    // Two install jobs, each with its own clean retry, and a purge between them; nothing after.
    EXPECT_EQ(installs(), std::vector<std::string>(4, "QuarnGame-wiresock"));
    const auto log = log_after_header();
    EXPECT_TRUE(has_line(log, "wiresock: full removal asked by the user"));
    std::vector<std::string> failed;
    for (const auto& line : log)
        if (contains(line, "FAILED")) failed.push_back(line);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back(), "unattended install: WireSock VPN Client: FAILED: " + english);
    EXPECT_TRUE(lines_starting(log, "packet filter").empty());
    EXPECT_TRUE(lines_starting(log, "app install").empty());
    // Nothing reads as installed.
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kStandinClient));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kNewEntry));
    EXPECT_FALSE(present(kDefault));
    EXPECT_TRUE(app_starts().empty());
}

TEST(UnattendedInstallFaults, AStageAskingForARestartGives3010) {
    plan_msiexec("3010+1.2.37.2 none\n");
    const InstallRun run = run_setup(setup_exe(), {"--install", "--no-driver"});

    EXPECT_EQ(run.code, 3010);
    EXPECT_TRUE(has_line(run.lines, "WireSock VPN Client: installed (1.2.37.2)"))
        << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(has_line(run.lines, "QUARN GAME: 3.3.3 is installed in C:\\Program Files\\QUARN GAME"));
    EXPECT_EQ(run.lines.back(), "exit code: 3010");
    EXPECT_EQ(installs(), std::vector<std::string>{"QuarnGame-wiresock"});
    EXPECT_EQ(lines_starting(log_after_header(), "install[0]: exit 3010 after ").size(), 1u);
    EXPECT_EQ(value_of(HKEY_LOCAL_MACHINE, kNewEntry, "DisplayVersion"), "3.3.3");
}

TEST(UnattendedInstallFaults, MissingVisualCppRuntimeStopsItBeforeAnythingWithItsCode) {
    plan_msiexec("0+1.2.37.2 none\n");
    remove_key(HKEY_LOCAL_MACHINE, kVcRuntime);
    const InstallRun run = run_setup(setup_exe(), {"--install"});

    // A code of its own, so that a tool installs the runtime first and tries again.
    EXPECT_EQ(run.code, 1157);
    EXPECT_EQ(run.lines.back(), "exit code: 1157");
    EXPECT_EQ(run.windows, 0) << "no dialog without a window";
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1],
              "prerequisites: FAILED: the Visual C++ runtime (x64) is missing; install the Visual C++ "
              "Redistributable (x64) first");
    const auto log = log_after_header();
    EXPECT_TRUE(has_line(log, "Visual C++ runtime (x64) is missing: setup does not start"));
    EXPECT_TRUE(lines_starting(log, "wiresock").empty());
    EXPECT_TRUE(installs().empty());
}

// The first setup holds the lock while its msiexec never ends; the second waits its (shortened) bound,
// gives up with one line, leaves the first one's log alone and says 1618.
TEST(UnattendedInstallFaults, ASecondSetupHoldingTheLockGives1618) {
    plan_msiexec("hang none\n");
    // So that the first one's WireSock install hangs.
    installer_records::erase_product(installer_records::STANDIN_CLIENT_CODE);
    SetEnvironmentVariableW(L"QUARN_TEST_LOCK_WAIT_MS", L"2000");
    const fs::path log_folder = known_folder_path(FOLDERID_LocalAppData) / L"QuarnGame\\logs\\setup";
    OwnedHandle first = start_program(setup_exe(), {"--install"});
    ASSERT_TRUE(wait_for_file(kStandinDir / L"msiexec-calls.txt", std::chrono::minutes(2)));
    const std::string first_log = read_file(log_folder / L"setup.log");
    const std::string skipped_before = read_file(log_folder / L"setup.skipped.log");

    const InstallRun second = run_setup(setup_exe(), {"--install", "--dir=C:\\Games\\QUARN GAME"}, 60000);

    EXPECT_EQ(second.code, 1618);
    EXPECT_EQ(second.lines,
              (std::vector<std::string>{"another setup is running: it still held the setup lock after the wait, so "
                                        "nothing was done (" +
                                            path_text(log_folder / L"setup.skipped.log") + ")",
                                        "exit code: 1618"}));
    EXPECT_EQ(log_messages(read_file(log_folder / L"setup.skipped.log").substr(skipped_before.size())),
              std::vector<std::string>{"unattended install -> C:\\Games\\QUARN GAME: not run: another setup run "
                                       "still held the lock after 2.0s"});
    EXPECT_EQ(read_file(log_folder / L"setup.log"), first_log);
    EXPECT_TRUE(still_running(first));
    TerminateProcess(first.get(), 1);
    WaitForSingleObject(first.get(), 10000);
    if (OwnedHandle hung = find_process(L"msiexec.exe")) TerminateProcess(hung.get(), 1);
}

}  // namespace
