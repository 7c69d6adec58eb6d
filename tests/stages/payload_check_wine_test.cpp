// A written payload whose SHA-256 is not the one the build recorded is refused before any installer
// runs: each stage's unpack failure, with one added line naming the file and both digests. The payload
// library of this test records the digests of other files, as a corrupted write would read back.
#include "runtime/payloads/payloads.h"
#include "stages/app/app.h"
#include "stages/app/silent_update.h"
#include "stages/driver/packet_filter.h"
#include "stages/wiresock/wiresock.h"
#include "tests/stages/stage_test_util.h"

namespace {

class PayloadCheck : public ::testing::Test {
protected:
    EventProxy proxy = make_event_proxy();
};

// The added line for the payload: "<prefix>payload check: <path>: sha256 <got>, expected <recorded>".
void expect_check_line(const std::string& line, const std::string& prefix, PayloadId id, const std::wstring& name) {
    const std::string path = path_text(working_file(name.c_str()));
    const std::string head = prefix + "payload check: ";
    ASSERT_TRUE(starts_with(line, head)) << line;
    const std::string rest = line.substr(head.size());
    const std::string want = ", expected " + payload_build_digest(id);
    EXPECT_TRUE(ends_with(rest, want)) << line;
    // The path and the digest read back from the file, which differs from the recorded one.
    if (name.starts_with(L"QuarnGame-wiresock-")) {
        EXPECT_TRUE(starts_with(rest, path_text(*work_folder()) + "\\QuarnGame-wiresock-")) << line;
    } else {
        EXPECT_TRUE(starts_with(rest, path + ": sha256 ")) << line;
    }
    const std::size_t at = rest.find(": sha256 ");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string got = rest.substr(at + 9, 64);
    EXPECT_EQ(got.size(), 64u);
    EXPECT_NE(got, payload_build_digest(id));
}

}  // namespace

TEST_F(PayloadCheck, ApplicationInstallerIsRefusedAndNeverStarted) {
    LogMark mark;
    install_app("C:\\Checked\\QUARN GAME", script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy),
              std::vector<std::string>{"window.__phase('error','Could not unpack the installer.')"});
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    expect_check_line(lines[1], "app install: ", PayloadId::AppInstaller, L"QuarnGame-inner-setup.exe");
    EXPECT_EQ(lines[2], "app install: could not unpack NSIS payload to " +
                            path_text(working_file(L"QuarnGame-inner-setup.exe")) +
                            ": the written file is not the carried installer");
    EXPECT_EQ(
        lines[3],
        "app install: FAILED: the installer could not be unpacked: the written file is not the carried installer; "
        "nothing was changed");
    EXPECT_FALSE(path_exists(L"C:\\Checked\\QUARN GAME"));
}

TEST_F(PayloadCheck, SilentUpdateIsRefusedAndStartsNothing) {
    LogMark mark;
    run_silent_update("C:\\Checked\\Update");
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    expect_check_line(lines[0], "silent update: ", PayloadId::AppInstaller, L"QuarnGame-inner-setup.exe");
    EXPECT_EQ(lines[1], "silent update: could not unpack: the written file is not the carried installer");
    EXPECT_EQ(lines[2],
              "silent update: FAILED: the installer could not be unpacked: the written file is not the carried "
              "installer; nothing was changed");
    EXPECT_FALSE(path_exists(L"C:\\Checked\\Update"));
}

TEST_F(PayloadCheck, WireSockPackageIsRefusedBeforeMsiexec) {
    LogMark mark;
    run_wiresock_install(script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy),
              std::vector<std::string>{"window.__wiresockDone(false,'Could not unpack WireSock.')"});
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    expect_check_line(lines[0], "wiresock: ", PayloadId::WireSockMsi, L"QuarnGame-wiresock-");
    EXPECT_TRUE(starts_with(lines[1],
                            "wiresock: could not unpack MSI to " + path_text(*work_folder()) + "\\QuarnGame-wiresock-"))
        << lines[1];
    EXPECT_TRUE(ends_with(lines[1], ".msi: the written file is not the carried installer")) << lines[1];
}

TEST_F(PayloadCheck, PacketFilterPackageIsRefusedAndSkipped) {
    EnvScope arch("PROCESSOR_ARCHITECTURE", "AMD64");
    LogMark mark;
    run_packet_filter_stage(script_sink(proxy), false);
    EXPECT_EQ(posted_scripts(proxy),
              (std::vector<std::string>{"window.__filterStatus('Installing the driver...')",
                                        "window.__filter('skip','Could not be unpacked. QUARN GAME will use its other "
                                        "routing method.')"}));
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    expect_check_line(lines[0], "packet filter: ", PayloadId::PacketFilterMsi, L"quarn-wpf.msi");
    EXPECT_EQ(lines[1], "packet filter: could not unpack the package");
}
