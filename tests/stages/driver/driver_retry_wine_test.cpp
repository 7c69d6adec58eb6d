// The packet filter stage's retry paths, with a scripted stand-in of ours in place of msiexec.
#include <chrono>

#include "runtime/payloads/payloads.h"
#include "runtime/processes/process.h"
#include "stages/driver/packet_filter.h"
#include "tests/stages/stage_test_util.h"

namespace {

const char* SERVICE = "SYSTEM\\CurrentControlSet\\Services\\ndisrd";
const std::string INSTALLING = "window.__filterStatus('Installing the driver...')";
const std::string REPAIR1 = "window.__filterStatus('Repairing the driver (1/2)...')";
const std::string REPAIR2 = "window.__filterStatus('Repairing the driver (2/2)...')";

struct Recorded {
    std::string module;
    std::string command_line;
};

class DriverRetry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(replace_system_tool("msiexec", test_program_folder() / L"quarn_standin_msiexec.exe"));
    }

    void SetUp() override {
        record_ = unique_temp_folder("quarn-msiexec") / L"runs.txt";
        set_machine_variable("QUARN_MSIEXEC_RECORD", path_text(record_));
        set_env("PROCESSOR_ARCHITECTURE", "AMD64");
        delete_tree(HKEY_LOCAL_MACHINE, SERVICE);
    }

    std::vector<Recorded> runs() const {
        std::vector<Recorded> out;
        for (const auto& line : split_lines(read_file(record_))) {
            const auto bar = line.find('|');
            out.push_back({line.substr(0, bar), line.substr(bar + 1)});
        }
        return out;
    }

    std::filesystem::path record_;
    EventProxy proxy = make_event_proxy();
};

std::string expected_command(const char* sw, const char* tag) {
    return "msiexec " + std::string(sw) + " " + path_text(working_file(L"quarn-wpf.msi")) + " /qn /norestart /l*v " +
           path_text(working_file(widen("msi-" + std::string(tag) + ".log").c_str()));
}

}  // namespace

TEST_F(DriverRetry, TheStandInIsWhatTheSystemFolderStarts) {
    set_machine_variable("QUARN_MSIEXEC_PLAN", "7");
    auto rc = run_and_wait(path_text(system_tool_path("msiexec")), {"/?"}, std::chrono::minutes(5));
    ASSERT_TRUE(rc.has_value()) << rc.error();
    EXPECT_EQ(*rc, 7);
    ASSERT_EQ(runs().size(), 1u);
}

TEST_F(DriverRetry, ZeroWithoutTheServiceKeyGetsOneRepair) {
    set_machine_variable("QUARN_MSIEXEC_PLAN", "0,0+key");
    LogMark mark;
    run_packet_filter_stage(script_sink(proxy), false);
    EXPECT_EQ(posted_scripts(proxy),
              (std::vector<std::string>{INSTALLING, REPAIR1, "window.__filter('ok','Installed.')"}));
    const auto r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].command_line, expected_command("/i", "wpf"));
    EXPECT_EQ(r[1].command_line, expected_command("/fa", "wpf-repair"));
    EXPECT_EQ(to_lower_full(r[0].module), to_lower_full(path_text(system_tool_path("msiexec"))));
    EXPECT_TRUE(mark.has("packet filter: attempt 1 failed (Ok(0)), trying a repair"));
    EXPECT_EQ(mark.lines().back(), "packet filter: msiexec -> Ok(0), service present: true");
    EXPECT_EQ(mark.count_starting("packet filter driver: run "), 2u);
    EXPECT_FALSE(path_exists(working_file(L"quarn-wpf.msi")));
}

TEST_F(DriverRetry, EveryRunFailingEndsInSkipAfterFourRuns) {
    set_machine_variable("QUARN_MSIEXEC_PLAN", "1603,1603,1603,1603");
    // Every run also tries to change or delete the package it was given.
    set_machine_variable("QUARN_MSIEXEC_PROBE", path_text(working_file(L"quarn-wpf.msi")));
    LogMark mark;
    run_packet_filter_stage(script_sink(proxy), false);
    set_machine_variable("QUARN_MSIEXEC_PROBE", "");
    // While msiexec ran, the package could be neither opened for writing nor for deleting.
    EXPECT_EQ(split_lines(read_file(record_.wstring() + L".probe")), std::vector<std::string>(4, "32 32 "));
    EXPECT_EQ(posted_scripts(proxy),
              (std::vector<std::string>{
                  INSTALLING, REPAIR1, REPAIR2,
                  "window.__filter('skip','Could not be installed. QUARN GAME will still work, with its other routing "
                  "method.')"}));
    const auto r = runs();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].command_line, expected_command("/i", "wpf"));
    EXPECT_EQ(r[1].command_line, expected_command("/fa", "wpf-repair"));
    EXPECT_EQ(r[2].command_line, expected_command("/x", "wpf-remove"));
    EXPECT_EQ(r[3].command_line, expected_command("/i", "wpf-again"));
    EXPECT_TRUE(mark.has("packet filter: attempt 1 failed (Ok(1603)), trying a repair"));
    EXPECT_TRUE(mark.has("packet filter: attempt 2 failed (Ok(1603)), trying a reinstall"));
    EXPECT_EQ(mark.count_starting("packet filter driver: exit 1603 after "), 4u);
    EXPECT_EQ(mark.lines().back(), "packet filter: msiexec -> Ok(1603), service present: false");
    EXPECT_FALSE(path_exists(working_file(L"quarn-wpf.msi")));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, SERVICE));
}

// The one test that waits out the product's pause.
TEST_F(DriverRetry, BusyInstallerIsGivenTwentySecondsBeforeTheRepair) {
    set_machine_variable("QUARN_MSIEXEC_PLAN", "1618,3010+key");
    LogMark mark;
    const auto start = std::chrono::steady_clock::now();
    run_packet_filter_stage(script_sink(proxy), false);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(20));
    EXPECT_LT(took, std::chrono::seconds(40));
    EXPECT_EQ(posted_scripts(proxy),
              (std::vector<std::string>{INSTALLING, REPAIR1, "window.__filter('ok','Installed.')"}));
    EXPECT_EQ(runs().size(), 2u);
    EXPECT_TRUE(mark.has("packet filter: attempt 1 failed (Ok(1618)), trying a repair"));
    EXPECT_EQ(mark.lines().back(), "packet filter: msiexec -> Ok(3010), service present: true");
}
