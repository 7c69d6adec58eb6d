// An uninstall entry in the user's own hive that gives WireSock's name to another product's code, against
// the install and the purge with Wine's own msiexec in a throwaway prefix: the other product, installed
// per machine by msiexec, stays installed; the carried client is installed and purged as ever.
#include <windows.h>

#include <msi.h>

#include "runtime/processes/process.h"
#include "stages/wiresock/wiresock.h"
#include "tests/stages/wiresock/wiresock_wine_util.h"

namespace {

constexpr const char* OTHER_CODE = "{3C8E5A71-94D2-4B0F-A6E3-58D1F07B2C94}";
const std::string PLANTED = std::string("WireSock VPN Client x64 1.2.30.0 [") + OTHER_CODE + "]";

bool other_installed() {
    return MsiQueryProductStateW(widen(OTHER_CODE).c_str()) == INSTALLSTATE_DEFAULT &&
           key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\QuarnTestOtherProduct");
}

// Every msiexec run the job's log shows, as its label and its arguments' form.
std::vector<std::string> msiexec_runs(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.find(": run \"msiexec\"") != std::string::npos) out.push_back(l);
    return out;
}

}  // namespace

TEST(WireSockPlantedEntryWine, AnotherProductsCodeUnderTheUsersNameStaysInstalled) {
    const auto other_msi = test_program_folder() / L"other-product.msi";
    auto installed =
        run_and_wait(system_tool_path("msiexec"), {"/i", path_text(other_msi), "/qn"}, std::chrono::minutes(5));
    ASSERT_TRUE(installed && *installed == 0) << (installed ? std::to_string(*installed) : installed.error());
    ASSERT_TRUE(other_installed());
    // What a standard user can write: an entry of their own, WireSock's name on the other product's code.
    register_product(HKEY_CURRENT_USER, UNINSTALL_ROOT, OTHER_CODE, "WireSock VPN Client x64", "1.2.30.0");
    ASSERT_TRUE(install_standin("sc"));

    LogTail log;
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));
    auto lines = log.take();
    EXPECT_TRUE(other_installed()) << ::testing::PrintToString(lines);
    EXPECT_EQ(page.scripts().back(), "window.__wiresockDone(true,'')");
    EXPECT_EQ(installed_client_version(), std::optional<std::string>("1.2.37.1"));
    EXPECT_TRUE(has_line(lines, "WireSock products installed: []"));
    EXPECT_TRUE(has_line(lines, "wiresock: per-user WireSock entries (never removed): [\"" + PLANTED + "\"]"))
        << ::testing::PrintToString(lines);
    const auto install_runs = msiexec_runs(lines);
    ASSERT_EQ(install_runs.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(install_runs[0].starts_with("install[0]: run \"msiexec\" \"/i\" ")) << install_runs[0];

    run_wiresock_purge(script_sink(page.proxy));
    lines = log.take();
    EXPECT_TRUE(other_installed()) << ::testing::PrintToString(lines);
    EXPECT_EQ(page.scripts().back(), "window.__wiresockPurged(true)");
    EXPECT_TRUE(list_wiresock_products().empty());
    EXPECT_FALSE(client_binary_present());
    EXPECT_TRUE(has_line(lines, "wiresock: per-user WireSock entries (never removed): [\"" + PLANTED + "\"]"))
        << ::testing::PrintToString(lines);
    const auto purge_runs = msiexec_runs(lines);
    ASSERT_EQ(purge_runs.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(purge_runs[0].find(CARRIED_PRODUCT_CODE), std::string::npos) << purge_runs[0];
    // The user's entry is the user's: the setup does not delete it either.
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, std::string(UNINSTALL_ROOT) + "\\" + OTHER_CODE));
}
