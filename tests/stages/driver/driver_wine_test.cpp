// The packet filter stage against the stand-in package and Wine's own msiexec, in a fresh prefix.
#include "runtime/payloads/payloads.h"
#include "runtime/text/log_form.h"
#include "stages/driver/packet_filter.h"
#include "stages/driver/packet_filter_plan.h"
#include "tests/harness/unix_calls.h"
#include "tests/stages/stage_test_util.h"

namespace {

const char* SERVICE = "SYSTEM\\CurrentControlSet\\Services\\ndisrd";
const std::string NOT_NATIVE =
    "window.__filter('skip','Not available on this system. QUARN GAME will use its other routing method.')";
const std::string INSTALLING = "window.__filterStatus('Installing the driver...')";

std::filesystem::path package_path() { return working_file(L"quarn-wpf.msi"); }

class DriverStage : public ::testing::Test {
protected:
    EventProxy proxy = make_event_proxy();
};

}  // namespace

TEST_F(DriverStage, UnderWineTheJobSkipsWithoutTouchingAnything) {
    EnvScope arch("PROCESSOR_ARCHITECTURE", "AMD64");
    LogMark mark;
    run_packet_filter_install(script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy), std::vector<std::string>{NOT_NATIVE});
    EXPECT_EQ(mark.lines(), std::vector<std::string>{"packet filter: skipped (not a native x64 Windows)"});
    EXPECT_FALSE(path_exists(package_path()));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, SERVICE));
}

TEST_F(DriverStage, OnlyExactAmd64CountsAsNative) {
    for (std::optional<std::string> arch : {std::optional<std::string>("amd64"), std::optional<std::string>("x86"),
                                            std::optional<std::string>("ARM64"), std::optional<std::string>()}) {
        SCOPED_TRACE(arch.value_or("(unset)"));
        EnvScope scope("PROCESSOR_ARCHITECTURE", arch);
        LogMark mark;
        run_packet_filter_stage(script_sink(proxy), false);
        EXPECT_EQ(posted_scripts(proxy), std::vector<std::string>{NOT_NATIVE});
        EXPECT_EQ(mark.lines(), std::vector<std::string>{"packet filter: skipped (not a native x64 Windows)"});
    }
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, SERVICE));
}

TEST_F(DriverStage, UnwritableTemporaryFolderSkipsAfterTheStatusCall) {
    EnvScope arch("PROCESSOR_ARCHITECTURE", "AMD64");
    UnwritableTemp blocked;
    LogMark mark;
    run_packet_filter_stage(script_sink(proxy), false);
    EXPECT_EQ(posted_scripts(proxy),
              (std::vector<std::string>{
                  INSTALLING,
                  "window.__filter('skip','Could not be unpacked. QUARN GAME will use its other routing method.')"}));
    EXPECT_EQ(mark.lines(), std::vector<std::string>{"packet filter: could not unpack the package"});
}

// One test, because the second pass needs what the first installed.
TEST_F(DriverStage, CleanPrefixInstallsOnceThenLeavesTheDriverAlone) {
    EnvScope arch("PROCESSOR_ARCHITECTURE", "AMD64");
    ASSERT_FALSE(key_exists(HKEY_LOCAL_MACHINE, SERVICE));
    // A link at the log's name in the user's log folder, to someone else's file, leads msiexec nowhere: it
    // logs in the working folder, and its log takes the link's place afterwards.
    const auto outside = unique_temp_folder("someone-else") / L"keep.txt";
    write_file(outside, "someone else's");
    const std::filesystem::path in_log_folder = path_from(msi_log_path("wpf"));
    ASSERT_TRUE(unix_calls::make_link(in_log_folder, outside));
    {
        LogMark mark;
        run_packet_filter_stage(script_sink(proxy), false);
        EXPECT_EQ(posted_scripts(proxy), (std::vector<std::string>{INSTALLING, "window.__filter('ok','Installed.')"}));
        const auto lines = mark.lines();
        ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
        const std::string pkg = path_text(package_path()), log = path_text(working_file(L"msi-wpf.log"));
        EXPECT_EQ(lines[0], "packet filter driver: run \"msiexec\" \"/i\" " + quoted_form(pkg) +
                                " \"/qn\" \"/norestart\" \"/l*v\" " + quoted_form(log));
        EXPECT_TRUE(starts_with(lines[1], "packet filter driver: exit 0 after ")) << lines[1];
        EXPECT_EQ(lines[2], "packet filter: msiexec -> Ok(0), service present: true");
        EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, SERVICE));
        EXPECT_FALSE(path_exists(package_path()));
        EXPECT_FALSE(unix_calls::is_link(in_log_folder)) << "the link is still there";
        ASSERT_TRUE(std::filesystem::is_regular_file(in_log_folder));
        // msiexec's verbose log of the whole run, as it wrote it.
        const std::string copied = read_file(in_log_folder);
        EXPECT_EQ(copied, read_file(working_file(L"msi-wpf.log")));
        EXPECT_TRUE(contains(copied, "=== Logging started")) << copied;
        EXPECT_TRUE(contains(copied, ": INSTALL. Return value 1.")) << copied;
        EXPECT_EQ(read_file(outside), "someone else's");
    }
    {
        LogMark mark;
        run_packet_filter_stage(script_sink(proxy), false);
        EXPECT_EQ(
            posted_scripts(proxy),
            std::vector<std::string>{"window.__filter('ok','Already installed on this computer - left as it is.')"});
        EXPECT_EQ(mark.lines(), std::vector<std::string>{"packet filter: already installed (left as it is)"});
        EXPECT_FALSE(path_exists(package_path()));
    }
}
