// Inventory and check against Windows Installer's records, the real registry and file system of a
// throwaway prefix, with a stand-in PowerShell of ours in place of Wine's in the prefix's system folder.
#include <algorithm>

#include "stages/wiresock/wiresock.h"
#include "tests/stages/wiresock/wiresock_wine_util.h"

namespace {

const std::string DEFAULT_DIR = "C:\\Program Files\\WireSock VPN Client";
const std::string CHECK_CODE = "{0B6E4C21-2222-4A5B-9C7D-2E3F4A5B6C01}";

void set_location(const std::optional<std::string>& value) {
    if (!value) {
        delete_tree(HKEY_LOCAL_MACHINE, CLIENT_LOCATION_KEY);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, widen(CLIENT_LOCATION_KEY).c_str());
        return;
    }
    set_string(create_key(HKEY_LOCAL_MACHINE, CLIENT_LOCATION_KEY), "InstallLocation", *value);
}

std::filesystem::path binary_in(const std::string& dir) { return path_from(dir) / L"bin" / L"wiresock-client.exe"; }

void make_client(const std::string& dir) {
    std::filesystem::create_directories(binary_in(dir).parent_path());
    write_file(binary_in(dir), "client");
}

std::vector<std::string> keys(const std::vector<WireSockProduct>& list) {
    std::vector<std::string> k;
    for (const auto& p : list) k.push_back(p.key);
    return k;
}

}  // namespace

TEST(WireSockInventoryWine, OnlyWhatWindowsInstallerListsForTheMachine) {
    const std::string A = "{0B6E4C21-1111-4A5B-9C7D-2E3F4A5B6C01}", CAPS = "{0B6E4C21-1111-4A5B-9C7D-2E3F4A5B6C02}",
                      NOVER = "{0B6E4C21-1111-4A5B-9C7D-2E3F4A5B6C03}",
                      MAKER = "{0B6E4C21-1111-4A5B-9C7D-2E3F4A5B6C04}",
                      OTHER = "{0B6E4C21-1111-4A5B-9C7D-2E3F4A5B6C05}", USER = "{0B6E4C21-1111-4A5B-9C7D-2E3F4A5B6C06}",
                      ENTRY = "{0B6E4C21-1111-4A5B-9C7D-2E3F4A5B6C07}";
    record_installer_product(A, "WireSock VPN Client x64", "1.2.36.0");
    record_installer_product(CAPS, "WIRESOCK VPN CLIENT", "1.2.40.0");
    record_installer_product(NOVER, "WireSock VPN Client", "");
    record_installer_product(MAKER, "WireSock VPN Client x64", "1.2.37.2", "Someone Else");
    record_installer_product(OTHER, "Other VPN", "1.0");
    // Uninstall entries with no product behind them, in both machine roots and the user's.
    register_product(HKEY_LOCAL_MACHINE, UNINSTALL_ROOT, ENTRY, "WireSock VPN Client", "1.2.37.2");
    register_product(HKEY_LOCAL_MACHINE, UNINSTALL_ROOT_32, ENTRY, "WireSock VPN Client", "1.2.37.2");
    register_product(HKEY_CURRENT_USER, UNINSTALL_ROOT, USER, "WireSock VPN Client (user)", "9.9.9.9");
    register_product(HKEY_CURRENT_USER, UNINSTALL_ROOT, "wiresock-nameless", std::nullopt, "1.0");
    // The user's entry under a listed product's code, with the target version: it changes nothing.
    register_product(HKEY_CURRENT_USER, UNINSTALL_ROOT, A, "WireSock VPN Client x64", "1.2.37.2");

    auto list = list_wiresock_products();
    auto k = keys(list);
    std::sort(k.begin(), k.end());
    EXPECT_EQ(k, (std::vector<std::string>{A, CAPS, NOVER}));
    for (const auto& p : list) {
        if (p.key == A) {
            EXPECT_EQ(p.name, "WireSock VPN Client x64");
            EXPECT_EQ(p.version, "1.2.36.0");
        }
        if (p.key == NOVER) {
            EXPECT_EQ(p.version, "");
        }
    }
    // The capitalised name and the missing version are passed over; the entries are never reached.
    EXPECT_EQ(installed_client_version(), std::optional<std::string>("1.2.36.0"));
    auto per_user = list_per_user_wiresock_entries();
    std::sort(per_user.begin(), per_user.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
    ASSERT_EQ(per_user.size(), 2u);
    EXPECT_EQ(per_user[0].key, A);
    EXPECT_EQ(per_user[1].key, USER);
    EXPECT_EQ(per_user[1].name, "WireSock VPN Client (user)");
    EXPECT_EQ(per_user[1].version, "9.9.9.9");

    erase_installer_product(A);
    EXPECT_EQ(installed_client_version(), std::nullopt) << "no entry stands in for a product";
    for (const auto& code : {CAPS, NOVER, MAKER, OTHER}) erase_installer_product(code);
    EXPECT_TRUE(list_wiresock_products().empty());
    for (const auto& root : {UNINSTALL_ROOT, UNINSTALL_ROOT_32}) unregister_product(HKEY_LOCAL_MACHINE, root, ENTRY);
    for (const auto& key : {A, USER, std::string("wiresock-nameless")})
        unregister_product(HKEY_CURRENT_USER, UNINSTALL_ROOT, key);
    EXPECT_TRUE(list_per_user_wiresock_entries().empty());
}

TEST(WireSockInventoryWine, ClientFolderAndBinary) {
    std::filesystem::remove_all(path_from(DEFAULT_DIR));
    set_location(std::nullopt);
    EXPECT_EQ(client_install_dir(), std::nullopt);
    EXPECT_FALSE(client_binary_present());

    std::filesystem::create_directories(path_from(DEFAULT_DIR));
    EXPECT_EQ(client_install_dir(), std::optional<std::string>(DEFAULT_DIR));
    set_location("  \t ");
    EXPECT_EQ(client_install_dir(), std::optional<std::string>(DEFAULT_DIR)) << "a blank location falls back";
    EXPECT_FALSE(client_binary_present());
    make_client(DEFAULT_DIR);
    EXPECT_TRUE(client_binary_present());

    set_location("C:\\nowhere-wiresock");
    EXPECT_EQ(client_install_dir(), std::nullopt) << "a set location that is missing does not fall back";
    EXPECT_FALSE(client_binary_present());

    const std::string odd = "C:\\ws\u2019 test\\";
    set_location(odd);
    std::filesystem::create_directories(binary_in(odd));  // a directory named like the binary
    EXPECT_EQ(client_install_dir(), odd) << "the value is used as stored";
    EXPECT_FALSE(client_binary_present());
    std::filesystem::remove(binary_in(odd));
    make_client(odd);
    EXPECT_TRUE(client_binary_present());

    std::filesystem::remove_all(path_from(odd));
    std::filesystem::remove_all(path_from(DEFAULT_DIR));
    set_location(std::nullopt);
}

// The decision after the Wine test, with real registry, files and processes.
TEST(WireSockCheckWine, Decisions) {
    LogTail log;
    const std::string dir = "C:\\ws\u2019check";
    const std::string binary = path_text(binary_in(dir));
    make_client(dir);
    set_location(dir);

    struct Step {
        const char* what;
        std::optional<std::string> version;
        bool binary;
        std::optional<std::string> ps_output;  // nullopt: no PowerShell in the system folder
        std::string script;
        std::vector<std::string> extra_log;
        bool ps_started;
    };
    const std::string compatible = " is installed and compatible — used as it is";
    const Step steps[] = {
        {"no PowerShell",
         "1.2.37.1",
         true,
         std::nullopt,
         "window.__wiresock(true, '1.2.37.1', 'use', '1.2.37.2')",
         {"wiresock: 1.2.37.1" + compatible},
         false},
        {"Valid",
         "1.2.37.1",
         true,
         "Valid\r\n",
         "window.__wiresock(true, '1.2.37.1', 'use', '1.2.37.2')",
         {"wiresock: 1.2.37.1" + compatible},
         true},
        {"NotSigned",
         "1.2.38",
         true,
         "NotSigned\r\n",
         "window.__wiresock(true, '1.2.38', 'upgrade', '1.2.37.2')",
         {},
         true},
        {"nothing printed",
         "1.2.37",
         true,
         "",
         "window.__wiresock(true, '1.2.37', 'use', '1.2.37.2')",
         {"wiresock: 1.2.37" + compatible},
         true},
        {"target version",
         "1.2.37.2",
         true,
         "NotSigned",
         "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')",
         {},
         false},
        {"too old", "1.2.36.9", true, "Valid", "window.__wiresock(true, '1.2.36.9', 'upgrade', '1.2.37.2')", {}, false},
        {"odd version",
         "1.2.40.x'\\y",
         true,
         "NotSigned",
         "window.__wiresock(true, '1.2.40.x\\'\\\\y', 'upgrade', '1.2.37.2')",
         {},
         true},
        {"binary missing",
         "1.2.37.2",
         false,
         "Valid",
         "window.__wiresock(false, '', 'install', '1.2.37.2')",
         {"wiresock: registry says 1.2.37.2 but the client binary is missing — treating as not installed"},
         false},
        {"nothing registered",
         std::nullopt,
         true,
         "Valid",
         "window.__wiresock(false, '', 'install', '1.2.37.2')",
         {},
         false},
    };
    // Where Windows (and Wine) keep PowerShell: not System32 itself but its WindowsPowerShell\v1.0 folder.
    // Wine's own copy is taken away first, so the first step runs on a machine without PowerShell.
    const std::filesystem::path powershell =
        path_from(system_folder()) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
    std::filesystem::remove(powershell);
    ASSERT_FALSE(path_exists(powershell));
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.ps_output) {
            if (!path_exists(powershell)) {
                standin_dir();
                ASSERT_TRUE(CopyFileW((test_program_folder() / L"wiresock_standin_powershell.exe").c_str(),
                                      powershell.c_str(), FALSE));
            }
            write_file(standin_dir() / L"powershell-output.txt", *s.ps_output);
        }
        clear_standin_calls("powershell");
        if (s.version)
            record_installer_product(CHECK_CODE, "WireSock VPN Client x64", *s.version);
        else
            erase_installer_product(CHECK_CODE);
        if (s.binary)
            make_client(dir);
        else
            std::filesystem::remove(binary_in(dir));

        PageCalls page;
        script_sink(page.proxy)(check_script(check_wiresock(false)));  // as the job does off Wine
        EXPECT_EQ(page.scripts(), std::vector<std::string>{s.script});

        auto want_log = s.extra_log;
        const bool installed = s.script.starts_with("window.__wiresock(true");
        const std::string action = s.script.find("'use'") != std::string::npos       ? "use"
                                   : s.script.find("'upgrade'") != std::string::npos ? "upgrade"
                                                                                     : "install";
        want_log.push_back("wiresock check: installed=" + std::string(installed ? "true" : "false") +
                           " version=" + (installed ? *s.version : std::string()) + " action=" + action);
        EXPECT_EQ(log.take(), want_log);

        const auto calls = standin_calls("powershell");
        EXPECT_EQ(calls.size(), s.ps_started ? 1u : 0u);
        if (!calls.empty()) {
            // Started from the system folder, with the four arguments and every quote of the path doubled.
            const std::vector<std::string> args(calls[0].begin() + 1, calls[0].end());
            EXPECT_EQ(lower_ascii(calls[0][0]), lower_ascii(path_text(powershell)));
            EXPECT_EQ(args, signature_args(binary));
            EXPECT_EQ(
                args.back(),
                "(Get-AuthenticodeSignature -LiteralPath 'C:\\ws\u2019\u2019check\\bin\\wiresock-client.exe').Status");
        }
    }
    erase_installer_product(CHECK_CODE);
    set_location(std::nullopt);
    std::filesystem::remove_all(path_from(dir));
}

TEST(WireSockCheckWine, TheJobGivesTheWineAnswerAndLogsNothing) {
    record_installer_product(CHECK_CODE, "WireSock VPN Client x64", "1.2.36.0");
    LogTail log;
    PageCalls page;
    run_wiresock_check(script_sink(page.proxy));
    EXPECT_EQ(page.scripts(), std::vector<std::string>{"window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')"});
    EXPECT_TRUE(log.take().empty());
    erase_installer_product(CHECK_CODE);
}
