// Inventory and check against Windows Installer's records, the real registry and file system of a
// throwaway prefix, and the check with the system's own trust check of the client program.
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

// The decision after the Wine test, with the real registry and files and the system's own trust check of
// the client program: a copy of a small program unsigned, signed with a throwaway key (Wine takes its chain
// as trusted: it answers Valid), and changed after signing, and a package unsigned and signed.
TEST(WireSockCheckWine, Decisions) {
    LogTail log;
    const std::string dir = "C:\\ws\u2019check";
    const std::filesystem::path binary = binary_in(dir);
    const std::filesystem::path programs = path_from(get_env("QUARN_CLIENT_PROGRAMS").value_or(""));
    set_location(dir);

    struct Step {
        const char* what;
        std::optional<std::string> version;
        const wchar_t* program;  // the client program put in place; nullptr: none
        std::string script;
        std::vector<std::string> extra_log;
        bool held = false;  // held open by another program that shares it with nobody
    };
    const std::string compatible = " is installed and compatible — used as it is";
    const std::string unreadable = "wiresock check: the signature of " + path_text(binary) + " could not be checked (";
    const Step steps[] = {
        {"signed",
         "1.2.37.1",
         L"signed-client.exe",
         "window.__wiresock(true, '1.2.37.1', 'use', '1.2.37.2')",
         {"wiresock: 1.2.37.1" + compatible}},
        {"unsigned", "1.2.38", L"unsigned-client.exe", "window.__wiresock(true, '1.2.38', 'upgrade', '1.2.37.2')", {}},
        {"changed after signing",
         "1.2.37",
         L"tampered-client.exe",
         "window.__wiresock(true, '1.2.37', 'upgrade', '1.2.37.2')",
         {}},
        {"a signed file of another form",
         "1.2.37.1",
         L"signed-package.msi",
         "window.__wiresock(true, '1.2.37.1', 'use', '1.2.37.2')",
         {"wiresock: 1.2.37.1" + compatible}},
        {"an unsigned file of another form",
         "1.2.37.1",
         L"unsigned-package.msi",
         "window.__wiresock(true, '1.2.37.1', 'upgrade', '1.2.37.2')",
         {}},
        {"cannot be read: no answer",
         "1.2.37.1",
         L"signed-client.exe",
         "window.__wiresock(true, '1.2.37.1', 'upgrade', '1.2.37.2')",
         {unreadable},
         true},
        {"target version",
         "1.2.37.2",
         L"unsigned-client.exe",
         "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')",
         {}},
        {"too old", "1.2.36.9", L"signed-client.exe", "window.__wiresock(true, '1.2.36.9', 'upgrade', '1.2.37.2')", {}},
        {"odd version",
         "1.2.40.x'\\y",
         L"unsigned-client.exe",
         "window.__wiresock(true, '1.2.40.x\\'\\\\y', 'upgrade', '1.2.37.2')",
         {}},
        {"binary missing",
         "1.2.37.2",
         nullptr,
         "window.__wiresock(false, '', 'install', '1.2.37.2')",
         {"wiresock: registry says 1.2.37.2 but the client binary is missing — treating as not installed"}},
        {"nothing registered",
         std::nullopt,
         L"signed-client.exe",
         "window.__wiresock(false, '', 'install', '1.2.37.2')",
         {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.version)
            record_installer_product(CHECK_CODE, "WireSock VPN Client x64", *s.version);
        else
            erase_installer_product(CHECK_CODE);
        std::filesystem::remove(binary);
        if (s.program) {
            std::filesystem::create_directories(binary.parent_path());
            ASSERT_TRUE(CopyFileW((programs / s.program).c_str(), binary.c_str(), FALSE)) << path_text(programs);
        }
        const OwnedHandle holder = own_file(
            s.held ? CreateFileW(binary.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) : nullptr);
        ASSERT_EQ(static_cast<bool>(holder), s.held);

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
        auto got = log.take();
        // The reason the check could not be asked is the system's.
        if (s.held && !got.empty() && starts_with(got[0], unreadable)) {
            EXPECT_TRUE(ends_with(got[0], "): counted as not signed")) << got[0];
            got[0] = unreadable;
        }
        EXPECT_EQ(got, want_log);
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
