// The install and purge jobs against the carried stand-in package with Wine's own msiexec, in a
// throwaway prefix. The tests run in order: install from nothing, keep or replace a target version,
// then purge. The purge reads services through a stand-in sc of ours (Wine's sc has no query).
#include "runtime/files/work_folder.h"
#include "runtime/processes/cmdline.h"
#include "runtime/text/log_form.h"
#include "runtime/text/text.h"
#include "stages/wiresock/wiresock.h"
#include "tests/stages/wiresock/wiresock_wine_util.h"

namespace {

// A progress call "window.__<name>(<value><tail>" and its value, or nothing.
std::optional<float> value_of(const std::string& script, const std::string& head, const std::string& tail) {
    if (!script.starts_with(head) || !script.ends_with(tail)) return std::nullopt;
    const std::string number = script.substr(head.size(), script.size() - head.size() - tail.size());
    try {
        return std::stof(number);
    } catch (...) {
        return std::nullopt;
    }
}

// The package path from the "install[..]: run" line: the quoted argument after "/i".
std::filesystem::path package_of(const std::string& run_line) {
    const auto from = run_line.find("\"/i\" \"") + 6;
    const auto to = run_line.find("\" \"/qn\"");
    return path_from(replace_all(run_line.substr(from, to - from), "\\\\", "\\"));
}

std::string install_log_text() { return path_text(msi_log_path("wiresock-install")); }

void expect_install_ticks(const std::vector<std::string>& ticks, float low) {
    EXPECT_FALSE(ticks.empty());
    for (const auto& t : ticks) {
        const auto v = value_of(t, "window.__wiresockProgress(", ",'install')");
        ASSERT_TRUE(v) << t;
        EXPECT_GE(*v, low) << t;
        EXPECT_LE(*v, 92.0f) << t;
    }
}

}  // namespace

TEST(WireSockInstallWine, FromNothingTheCarriedPackageIsTreatedAsSuccess) {
    ASSERT_TRUE(list_wiresock_products().empty());
    ASSERT_FALSE(reboot_pending());
    LogTail log;
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));

    EXPECT_EQ(installed_client_version(), std::optional<std::string>("1.2.37.1"));
    EXPECT_TRUE(client_binary_present());

    const auto lines = log.take();
    ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "wiresock: target version 1.2.37.2, msi log " + install_log_text());
    EXPECT_EQ(lines[1],
              "wiresock: client binary missing — any registered product will be unregistered before installing");
    EXPECT_EQ(lines[2], "WireSock products installed: []");
    EXPECT_TRUE(lines[3].starts_with("install[0]: run \"msiexec\" \"/i\" \"")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("\" \"/qn\" \"/norestart\" \"/l*v\" " +
                                   quoted_form(path_text(working_log("wiresock-install")))))
        << lines[3];
    const auto package = package_of(lines[3]);
    EXPECT_EQ(package.parent_path(), *work_folder()) << lines[3];
    EXPECT_TRUE(path_text(package.filename()).starts_with("QuarnGame-wiresock-")) << lines[3];
    EXPECT_FALSE(path_exists(package)) << "the package is deleted after the run";
    EXPECT_TRUE(lines[4].starts_with("install[0]: exit 0 after ")) << lines[4];
    EXPECT_EQ(lines[5], "wiresock: registered version after install: Some(\"1.2.37.1\")");
    EXPECT_EQ(lines[6], "wiresock: driver check → None");
    EXPECT_EQ(lines[7], "wiresock: exit 0 treated as success");

    // The page: install ticks from 30, then 100 and, 400 ms later, success.
    auto scripts = page.scripts();
    ASSERT_GE(scripts.size(), 3u);
    EXPECT_EQ(scripts[scripts.size() - 2], "window.__wiresockProgress(100,'install')");
    EXPECT_EQ(scripts.back(), "window.__wiresockDone(true,'')");
    EXPECT_GE(page.last_gap_ms(), 400);
    expect_install_ticks({scripts.begin(), scripts.end() - 2}, 30.0f);
}

TEST(WireSockInstallWine, TargetVersionIsKeptWhileItsBinaryIsThere) {
    ASSERT_TRUE(client_binary_present());
    // What Windows Installer reports, not the uninstall entry, gives the version.
    ASSERT_TRUE(installer_records::record_version(widen(CARRIED_PRODUCT_CODE), L"1.2.37.2"));
    LogTail log;
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));
    const auto lines = log.take();
    EXPECT_EQ(lines[1], "WireSock products installed: [\"WireSock VPN Client x64 1.2.37.2 [" +
                            std::string(CARRIED_PRODUCT_CODE) + "]\"]");
    for (const auto& l : lines) {
        EXPECT_FALSE(l.starts_with("removing conflicting")) << l;
        EXPECT_FALSE(l.starts_with("uninstall[")) << l;
    }
    EXPECT_TRUE(lines[2].starts_with("install[0]: run ")) << lines[2];
    EXPECT_TRUE(list_wiresock_products().size() == 1);
    EXPECT_EQ(page.scripts().back(), "window.__wiresockDone(true,'')");
    // Wine's msiexec registers the package's own version again on the repeated install.
    EXPECT_EQ(lines.back(), "wiresock: exit 0 treated as success");
}

TEST(WireSockInstallWine, TargetVersionWithoutItsBinaryIsRemovedFirst) {
    // What Windows Installer reports, not the uninstall entry, gives the version.
    ASSERT_TRUE(installer_records::record_version(widen(CARRIED_PRODUCT_CODE), L"1.2.37.2"));
    std::filesystem::remove(path_from(*client_install_dir()) / L"bin" / L"wiresock-client.exe");
    ASSERT_FALSE(client_binary_present());
    LogTail log;
    PageCalls page;
    run_wiresock_install(script_sink(page.proxy));

    const auto lines = log.take();
    const std::string product = "WireSock VPN Client x64 1.2.37.2 [" + std::string(CARRIED_PRODUCT_CODE) + "]";
    ASSERT_GE(lines.size(), 12u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1],
              "wiresock: client binary missing — any registered product will be unregistered before installing");
    EXPECT_EQ(lines[2], "WireSock products installed: [\"" + product + "\"]");
    EXPECT_EQ(lines[3], "removing conflicting WireSock product: " + product);
    EXPECT_EQ(lines[4], "uninstall[0]: run " +
                            command_log_form("msiexec", {"/x", CARRIED_PRODUCT_CODE, "/qn", "/norestart", "/l*v",
                                                         path_text(working_log("wiresock-uninstall-0"))}));
    EXPECT_TRUE(lines[5].starts_with("uninstall[0]: exit 0 after ")) << lines[5];
    EXPECT_EQ(lines[6], "after removal, WireSock products installed: []");
    EXPECT_TRUE(lines[7].starts_with("install[0]: run ")) << lines[7];
    EXPECT_EQ(lines.back(), "wiresock: exit 0 treated as success");
    EXPECT_EQ(installed_client_version(), std::optional<std::string>("1.2.37.1"));
    EXPECT_TRUE(client_binary_present());

    // The page: uninstall ticks within 0..30, then install ticks from 30, then 100 and success.
    auto scripts = page.scripts();
    std::size_t i = 0;
    for (; i < scripts.size() && scripts[i].ends_with(",'uninstall')"); ++i) {
        const auto v = value_of(scripts[i], "window.__wiresockProgress(", ",'uninstall')");
        ASSERT_TRUE(v) << scripts[i];
        EXPECT_GE(*v, 0.0f);
        EXPECT_LE(*v, 30.0f);
    }
    EXPECT_GE(i, 1u) << "at least one uninstall tick";
    ASSERT_GE(scripts.size(), i + 3);
    expect_install_ticks({scripts.begin() + static_cast<long>(i), scripts.end() - 2}, 30.0f);
    EXPECT_EQ(scripts[scripts.size() - 2], "window.__wiresockProgress(100,'install')");
    EXPECT_EQ(scripts.back(), "window.__wiresockDone(true,'')");
}

namespace {

struct ScHandle {
    SC_HANDLE h = nullptr;
    explicit ScHandle(SC_HANDLE x) : h(x) {}
    ~ScHandle() {
        if (h) CloseServiceHandle(h);
    }
};

void create_service(const wchar_t* name) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(manager.h);
    ScHandle service(CreateServiceW(manager.h, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, L"C:\\windows\\system32\\notepad.exe",
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service.h) << GetLastError();
}

bool service_exists(const wchar_t* name) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScHandle service(OpenServiceW(manager.h, name, SERVICE_QUERY_STATUS));
    return service.h != nullptr;
}

}  // namespace

TEST(WireSockPurgeWine, ProductServicesAndFoldersAreRemoved) {
    ASSERT_EQ(installed_client_version(), std::optional<std::string>("1.2.37.1"));
    ASSERT_TRUE(install_standin("sc"));
    for (const wchar_t* s : {L"WireSockTestSvc", L"NdisWgc", L"ndiswgc2"}) create_service(s);
    const std::filesystem::path extra = L"C:\\Program Files\\wiresock-extra", data = L"C:\\ProgramData\\WireSock Data",
                                file = L"C:\\ProgramData\\wiresock.txt", keep = L"C:\\ProgramData\\KeepMe WireSock";
    std::filesystem::create_directories(data / L"sub");
    write_file(data / L"sub" / L"state.json", "{}");
    std::filesystem::create_directories(extra);
    std::filesystem::create_directories(keep);
    write_file(file, "not a folder");

    LogTail log;
    PageCalls page;
    run_wiresock_purge(script_sink(page.proxy));
    const auto lines = log.take();

    ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "wiresock: full removal asked by the user");
    EXPECT_EQ(lines[1],
              "purge: msiexec /x WireSock VPN Client x64 1.2.37.1 [" + std::string(CARRIED_PRODUCT_CODE) + "]");
    EXPECT_EQ(lines[2],
              "purge[0]: run " + command_log_form("msiexec", {"/x", CARRIED_PRODUCT_CODE, "/qn", "/norestart", "/l*v",
                                                              path_text(working_log("wiresock-purge-0"))}));
    EXPECT_TRUE(lines[3].starts_with("purge[0]: exit 0 after ")) << lines[3];
    EXPECT_TRUE(has_line(lines, "purge: service WireSockTestSvc stopped and deleted"));
    EXPECT_TRUE(has_line(lines, "purge: service NdisWgc stopped and deleted"));
    EXPECT_FALSE(has_line(lines, "purge: service ndiswgc2 stopped and deleted"));
    EXPECT_TRUE(has_line(lines, "purge: folder C:\\Program Files\\wiresock-extra removed: true"));
    EXPECT_TRUE(has_line(lines, "purge: folder C:\\ProgramData\\WireSock Data removed: true"));
    EXPECT_TRUE(has_line(lines, "purge: folder C:\\ProgramData\\wiresock.txt removed: false"));
    EXPECT_EQ(lines.back(), "purge: done, still registered: []");

    EXPECT_TRUE(list_wiresock_products().empty());
    EXPECT_FALSE(service_exists(L"WireSockTestSvc"));
    EXPECT_FALSE(service_exists(L"NdisWgc"));
    EXPECT_TRUE(service_exists(L"ndiswgc2"));
    EXPECT_FALSE(path_exists(extra));
    EXPECT_FALSE(path_exists(data));
    EXPECT_FALSE(path_exists(L"C:\\Program Files\\WireSock VPN Client"));
    EXPECT_TRUE(path_exists(file));
    EXPECT_TRUE(path_exists(keep));

    // sc was ours, started from the system folder: one query, then stop and delete per matching service.
    const auto calls = standin_calls("sc");
    ASSERT_EQ(calls.size(), 5u) << ::testing::PrintToString(calls);
    EXPECT_EQ(lower_ascii(calls[0][0]), lower_ascii(path_text(system_tool_path("sc"))));
    EXPECT_EQ(std::vector<std::string>(calls[0].begin() + 1, calls[0].end()),
              (std::vector<std::string>{"query", "type=", "all", "state=", "all"}));
    for (std::size_t i = 1; i < 5; i += 2) {
        EXPECT_EQ(calls[i][1], "stop");
        EXPECT_EQ(calls[i + 1][1], "delete");
        EXPECT_EQ(calls[i][2], calls[i + 1][2]);
    }

    // The page: 2, the product's ticks within 2..72, 74, 86, 100 and, 500 ms later, the result.
    const auto scripts = page.scripts();
    ASSERT_GE(scripts.size(), 6u);
    EXPECT_EQ(scripts[0], "window.__wiresockPurge(2)");
    for (std::size_t i = 1; i + 4 < scripts.size(); ++i) {
        const auto v = value_of(scripts[i], "window.__wiresockPurge(", ")");
        ASSERT_TRUE(v) << scripts[i];
        EXPECT_GE(*v, 2.0f);
        EXPECT_LE(*v, 72.0f);
    }
    EXPECT_EQ(std::vector<std::string>(scripts.end() - 4, scripts.end()),
              (std::vector<std::string>{"window.__wiresockPurge(74)", "window.__wiresockPurge(86)",
                                        "window.__wiresockPurge(100)", "window.__wiresockPurged(true)"}));
    EXPECT_GE(page.last_gap_ms(), 500);
    std::filesystem::remove(file);
    std::filesystem::remove_all(keep);
}

// The folders searched are the machine's as the system names them: a ProgramFiles or ProgramData the
// environment names, with WireSock folders in it, is not looked at.
TEST(WireSockPurgeWine, NothingRegisteredGoesStraightThrough) {
    const std::filesystem::path planted = L"C:\\Planted";
    std::filesystem::create_directories(planted / L"Program Files" / L"WireSock VPN Client");
    std::filesystem::create_directories(planted / L"ProgramData" / L"WireSock Data");
    SetEnvironmentVariableW(L"ProgramFiles", (planted / L"Program Files").c_str());
    SetEnvironmentVariableW(L"ProgramData", (planted / L"ProgramData").c_str());
    LogTail log;
    PageCalls page;
    run_wiresock_purge(script_sink(page.proxy));
    SetEnvironmentVariableW(L"ProgramFiles", L"C:\\Program Files");
    SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData");
    EXPECT_TRUE(path_exists(planted / L"Program Files" / L"WireSock VPN Client"));
    EXPECT_TRUE(path_exists(planted / L"ProgramData" / L"WireSock Data"));
    std::filesystem::remove_all(planted);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"wiresock: full removal asked by the user",
                                                    "purge: done, still registered: []"}));
    EXPECT_EQ(page.scripts(), (std::vector<std::string>{"window.__wiresockPurge(2)", "window.__wiresockPurge(74)",
                                                        "window.__wiresockPurge(86)", "window.__wiresockPurge(100)",
                                                        "window.__wiresockPurged(true)"}));
}
