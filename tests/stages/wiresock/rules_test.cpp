// The WireSock stage's portable rules: versions, names, the inventory over Windows Installer's list, the
// check's decision, the failure messages and the texts of log lines and page calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stages/wiresock/wiresock_rules.h"

namespace {

std::string utf16le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

// --- Versions --------------------------------------------------------------------------------------

TEST(WireSockVersion, Segments) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> want;
    };
    const Case cases[] = {
        {"1.2.37", {1, 2, 37}},
        {"1..2", {1, 0, 2}},
        {"1.2.", {1, 2, 0}},
        {"", {0}},
        {" 1 .+2. 37\t", {1, 2, 37}},
        {"\u00A01\u2003.\u30002", {1, 2}},  // Unicode white space is trimmed
        {"+.++2.-1.1 2.1a.0x1", {0, 0, 0, 0, 0, 0}},
        {"18446744073709551615", {18446744073709551615ull}},
        {"18446744073709551616.3", {0, 3}},  // above 64 bits reads 0
        {"\uFF11.2", {0, 2}},                // only ASCII digits count
        {"007", {7}},
    };
    for (const auto& c : cases) EXPECT_EQ(version_segments(c.text), c.want) << '"' << c.text << '"';
}

TEST(WireSockVersion, Comparison) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    const Case cases[] = {
        {"1.2.37", "1.2.37.0", 0},    {"1.2.37.0.1", "1.2.37.0", 1}, {"1.2.37.0-beta", "1.2.37.0", 0},
        {"1.2.36.9", "1.2.37.0", -1}, {"1.2.37.1", "1.2.37.0", 1},   {"1.10", "1.9", 1},
        {"word", "1.2.37.0", -1},     {"2", "1.99.99.99", 1},        {"", "0.0", 0},
        {"1.2.37.0", "1.2.37.2", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_versions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

// --- Names and inventory ---------------------------------------------------------------------------

TEST(WireSockNames, PrefixesAreByteExactAndTheWordIgnoresCase) {
    struct Case {
        const char* name;
        bool client, secure, mentions;
    };
    const Case cases[] = {
        {"WireSock VPN Client x64", true, false, true},
        {"WireSock VPN Client", true, false, true},
        {"WIRESOCK VPN CLIENT", false, false, true},
        {"WireSock VPN Clien", false, false, true},
        {" WireSock VPN Client", false, false, true},
        {"WireSock Secure Connect 2.0", false, true, true},
        {"wiresock secure connect", false, false, true},
        {"Wire Sock", false, false, false},
        {"WIRESOC\u212A helper", false, false, true},  // Kelvin sign lower-cases to k
        {"\uFF37\uFF29\uFF32\uFF25\uFF33\uFF2F\uFF23\uFF2B", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_vpn_client_name(c.name), c.client) << c.name;
        EXPECT_EQ(is_secure_connect_name(c.name), c.secure) << c.name;
        EXPECT_EQ(mentions_wiresock(c.name), c.mentions) << c.name;
    }
}

TEST(WireSockInventory, ProductCodeForm) {
    struct Case {
        const char* text;
        bool code;
    };
    const Case cases[] = {
        {"{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}", true},
        {"{6f1d1c0a-3b7e-4f52-9a0d-2c51a7e0b371}", true},
        {"6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371", false},
        {"{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B37}", false},
        {"{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B3711}", false},
        {"{6F1D1C0A3B7E-4F52-9A0D-2C51A7E0B3711}", false},
        {"{6F1D1C0G-3B7E-4F52-9A0D-2C51A7E0B371}", false},
        {"{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371]", false},
        {"/qn", false},
        {"C:\\Users\\Public\\evil.msi", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_product_code(c.text), c.code) << c.text;
}

// What a claim (an entry's code, name and maker) is worth against the products Windows Installer lists.
TEST(WireSockInventory, OnlyWhatWindowsInstallerListsUnderWireSocksNameAndMakerIsRemovable) {
    const std::string CLIENT = "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}",
                      OTHER = "{3C8E5A71-94D2-4B0F-A6E3-58D1F07B2C94}",
                      ELSEWHERE = "{11111111-2222-3333-4444-555555555555}",
                      CAPS = "{AAAAAAAA-0000-4000-8000-000000000001}", LOWER = "{aaaaaaaa-0000-4000-8000-000000000002}",
                      UNLISTED = "{BBBBBBBB-0000-4000-8000-000000000003}";
    const std::string MAKER(WIRESOCK_MAKER);
    const std::vector<MsiProduct> listed = {
        {CLIENT, "WireSock VPN Client x64", MAKER, "1.2.37.1"},
        {OTHER, "Quarn Test Other Product", "Other Maker Ltd", "4.5.6.7"},
        {ELSEWHERE, "WireSock VPN Client x64", "Someone Else", "1.2.37.2"},
        {CAPS, "WIRESOCK VPN CLIENT", MAKER, "1.0"},
        {LOWER, "WireSock Secure Connect", MAKER, ""},
        {"WireSockLegacy", "WireSock VPN Client", MAKER, "1.0"},
        {CLIENT, "WireSock VPN Client x64 (again)", MAKER, "9.9"},
    };
    struct Case {
        const char* what;
        ProductClaim claim;
        bool removable;
    };
    const Case cases[] = {
        {"listed and matching", {CLIENT, "WireSock VPN Client x64", MAKER}, true},
        {"not listed", {UNLISTED, "WireSock VPN Client x64", MAKER}, false},
        {"another product's code under WireSock's name", {OTHER, "WireSock VPN Client x64", MAKER}, false},
        {"another product as listed", {OTHER, "Quarn Test Other Product", "Other Maker Ltd"}, false},
        {"listed under another maker", {ELSEWHERE, "WireSock VPN Client x64", MAKER}, false},
        {"another maker as listed", {ELSEWHERE, "WireSock VPN Client x64", "Someone Else"}, false},
        {"listed under another name", {CLIENT, "WireSock VPN Client", MAKER}, false},
        {"the maker in another letter case", {CLIENT, "WireSock VPN Client x64", "nt kernel resources"}, false},
        {"the code in another letter case",
         {"{6f1d1c0a-3b7e-4f52-9a0d-2c51a7e0b371}", "WireSock VPN Client x64", MAKER},
         false},
        {"the name in capitals, as listed", {CAPS, "WIRESOCK VPN CLIENT", MAKER}, true},
        {"a code in lower case, as listed", {LOWER, "WireSock Secure Connect", MAKER}, true},
        {"listed, but not a product code", {"WireSockLegacy", "WireSock VPN Client", MAKER}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(removable(c.claim, listed), c.removable) << c.what;
    EXPECT_FALSE(removable({CLIENT, "WireSock VPN Client x64", MAKER}, {})) << "nothing listed";

    // The inventory: the removable ones in Windows Installer's order, a code once, its version as reported.
    const auto list = wiresock_products(listed);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].key, CLIENT);
    EXPECT_EQ(list[0].name, "WireSock VPN Client x64");
    EXPECT_EQ(list[0].version, "1.2.37.1");
    EXPECT_EQ(list[1].key, CAPS);
    EXPECT_EQ(list[2].key, LOWER);
    EXPECT_EQ(list[2].version, "");
}

TEST(WireSockInventory, PerUserEntriesAreOnlyTold) {
    const auto entries = per_user_wiresock_entries({
        {"{3C8E5A71-94D2-4B0F-A6E3-58D1F07B2C94}", "WireSock VPN Client x64", "1.2.37.2"},
        {"wiresock-no-name", std::nullopt, "1.0"},
        {"{B}", "Some Other Product", "1.0"},
        {"k\\\"", "wiresock \"helper\"\nline", std::nullopt},
    });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(per_user_line(entries),
              "wiresock: per-user WireSock entries (never removed): [\"WireSock VPN Client x64 1.2.37.2 "
              "[{3C8E5A71-94D2-4B0F-A6E3-58D1F07B2C94}]\", \"wiresock \\\"helper\\\"\\nline  [k\\\\\\\"]\"]");
}

TEST(WireSockInventory, ClientVersionSkipsCapitalisedAndVersionlessEntries) {
    const std::vector<WireSockProduct> list = {
        {"{1}", "WIRESOCK VPN CLIENT", "1.2.40.0"},     {"{2}", "WireSock VPN Client", ""},
        {"{3}", "WireSock Secure Connect", "3.0"},      {"{4}", "WireSock VPN Client x64", "1.2.36.5"},
        {"{5}", "WireSock VPN Client x64", "1.2.37.2"},
    };
    EXPECT_EQ(first_client_version(list), std::optional<std::string>("1.2.36.5"));
    EXPECT_EQ(first_client_version({list[0], list[1], list[2]}), std::nullopt);
}

TEST(WireSockInventory, BlankInstallLocationIsNotUsable) {
    EXPECT_FALSE(usable_install_location(std::nullopt));
    EXPECT_FALSE(usable_install_location(std::string()));
    EXPECT_FALSE(usable_install_location(std::string("   \t")));
    EXPECT_FALSE(usable_install_location(std::string("\u3000\u00A0")));
    EXPECT_TRUE(usable_install_location(std::string(" D:\\VPN\\ ")));
}

// --- Check -----------------------------------------------------------------------------------------

TEST(WireSockCheck, DecisionTable) {
    struct Case {
        std::optional<std::string> version;
        bool binary;
        std::optional<bool> signature;  // nullopt: no client folder
        WireSockDecision want;
        int signature_runs;
        std::vector<std::string> logs;
    };
    const std::string missing = " but the client binary is missing — treating as not installed";
    const Case cases[] = {
        {std::nullopt, true, true, {false, "", "install"}, 0, {}},
        {"1.2.37.2", false, true, {false, "", "install"}, 0, {"wiresock: registry says 1.2.37.2" + missing}},
        {"1.2.37.2", true, false, {true, "1.2.37.2", "use"}, 0, {}},
        {"1.2.36.9", true, true, {true, "1.2.36.9", "upgrade"}, 0, {}},
        {"word", true, true, {true, "word", "upgrade"}, 0, {}},
        {"1.2.37",
         true,
         true,
         {true, "1.2.37", "use"},
         1,
         {"wiresock: 1.2.37 is installed and compatible — used as it is"}},
        {"1.2.37.1", true, false, {true, "1.2.37.1", "upgrade"}, 1, {}},
        {"1.2.38", true, std::nullopt, {true, "1.2.38", "upgrade"}, 1, {}},
        {"1.2.37.2 ",
         true,
         true,
         {true, "1.2.37.2 ", "use"},
         1,
         {"wiresock: 1.2.37.2  is installed and compatible — used as it is"}},
    };
    for (const auto& c : cases) {
        int runs = 0;
        std::vector<std::string> logs;
        CheckProbes probes;
        probes.installed_version = [&] { return c.version; };
        probes.binary_present = [&] { return c.binary; };
        probes.signature_test = [&] {
            ++runs;
            return c.signature;
        };
        probes.log = [&](const std::string& l) { logs.push_back(l); };
        const auto d = decide_wiresock(probes);
        const std::string label = c.version.value_or("<none>");
        EXPECT_EQ(d.installed, c.want.installed) << label;
        EXPECT_EQ(d.version, c.want.version) << label;
        EXPECT_EQ(d.action, c.want.action) << label;
        EXPECT_EQ(runs, c.signature_runs) << label;
        EXPECT_EQ(logs, c.logs) << label;
    }
}

TEST(WireSockCheck, ScriptCallsAndLogLine) {
    EXPECT_EQ(check_script({true, "1.2.36.0", "upgrade"}),
              "window.__wiresock(true, '1.2.36.0', 'upgrade', '1.2.37.2')");
    EXPECT_EQ(check_script({false, "", "install"}), "window.__wiresock(false, '', 'install', '1.2.37.2')");
    EXPECT_EQ(check_script(wine_decision()), "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
    const WireSockDecision odd{true, "1'2\\3", "upgrade"};
    EXPECT_EQ(check_script(odd), "window.__wiresock(true, '1\\'2\\\\3', 'upgrade', '1.2.37.2')");
    EXPECT_EQ(check_log_line(odd), "wiresock check: installed=true version=1'2\\3 action=upgrade");
    EXPECT_EQ(check_log_line({false, "", "install"}), "wiresock check: installed=false version= action=install");
}

// --- Failure messages ------------------------------------------------------------------------------

TEST(WireSockMessages, TextsAreByteExact) {
    struct Case {
        FailureClass c;
        std::size_t bytes;
        std::size_t line_feeds;
        std::size_t zwnj;
        const char* english;
    };
    const Case cases[] = {
        {FailureClass::RestartNeeded, 222, 1, 2,
         "Windows needs a restart first. Restart, then run the installer again."},
        {FailureClass::OtherInstallRunning, 223, 1, 0,
         "Another installation is running; wait a few minutes and try again."},
        {FailureClass::OldVersion, 300, 1, 3,
         "An old WireSock could not be removed. Uninstall it from Settings > Apps, restart, and install again."},
        {FailureClass::MemoryIntegrity, 347, 1, 2,
         "Windows Memory Integrity blocked the driver. Turn it off under Core isolation, restart, and install again."},
        {FailureClass::Generic, 360, 5, 2,
         "WireSock could not be installed:\n1- Another WireSock may be installed; uninstall it first.\n2- Pause your "
         "antivirus."},
    };
    for (const auto& c : cases) {
        const std::string& m = failure_message(c.c);
        EXPECT_EQ(m.size(), c.bytes);
        EXPECT_EQ(count(m, "\n"), c.line_feeds);
        EXPECT_EQ(count(m, "\r"), 0u);
        EXPECT_EQ(count(m, "\u200C"), c.zwnj);
        EXPECT_TRUE(m.size() > std::strlen(c.english) && m.ends_with(std::string("\n") + c.english)) << m;
    }
    EXPECT_TRUE(failure_message(FailureClass::Generic).starts_with("نصب WireSock کامل نشد:\n۱- "));
}

TEST(WireSockMessages, ClassificationTable) {
    const std::string u8_1714 = "MSI (s) Product: x -- Error 1714. The older version cannot be removed.";
    struct Case {
        std::int32_t code;
        bool pending;
        std::string log;
        FailureClass want;
        const char* why;
    };
    const Case cases[] = {
        {1618, true, "error 1714 hypervisor", FailureClass::OtherInstallRunning, "1618 beats everything after it"},
        {3010, false, "", FailureClass::RestartNeeded, "3010"},
        {1641, false, "error 1714", FailureClass::RestartNeeded, "1641"},
        {1603, true, u8_1714, FailureClass::RestartNeeded, "pending restart beats the log"},
        {1603, false, utf16le(u"Error 1714. x"), FailureClass::OldVersion, "UTF-16 log"},
        {1603, false, u8_1714, FailureClass::OldVersion, "UTF-8 log"},
        {1603, false, "ERROR 1638 \xe9t\xe9", FailureClass::OldVersion, "single-byte log"},
        {1603, false, utf16le(u"Another Version of the product"), FailureClass::OldVersion, "another version"},
        {-1, false, "The HyperVisor refused", FailureClass::MemoryIntegrity, "time-out with hypervisor"},
        {1603, false, "Memory Integrity", FailureClass::MemoryIntegrity, "memory integrity"},
        {1603, false, utf16le(u"Code Integrity check"), FailureClass::MemoryIntegrity, "code integrity"},
        {1603, false, "status 0xC0000428", FailureClass::MemoryIntegrity, "status code"},
        {1603, false, "memory integrity ... another version", FailureClass::OldVersion, "old-version rule first"},
        {1603, false, "", FailureClass::Generic, "empty log"},
        {0, false, "", FailureClass::Generic, "code 0 is not a special case here"},
        {1603, false, "error 1920 error 1923 error 1406 error 1402 error 1722 error 1721 access is denied",
         FailureClass::Generic, "other known errors"},
        {1603, false, "error1714", FailureClass::Generic, "needs the space"},
        // A byte-order mark names the encoding: the text behind it is read, not the mark.
        {1603, false, "\xff\xfe" + utf16le(u"error 1714"), FailureClass::OldVersion, "UTF-16 with its mark"},
        {1603, false,
         "\xef\xbb\xbf"
         "Error 1714.",
         FailureClass::OldVersion, "UTF-8 with its mark"},
        {1603, false, "\xff\xfe" + utf16le(u"Hypervisor"), FailureClass::MemoryIntegrity, "marked Memory Integrity"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_failure(c.code, c.pending, c.log), c.want) << c.why;
}

TEST(WireSockMessages, InstallLogDecoding) {
    EXPECT_EQ(decode_install_log(utf16le(u"Ab\u00e9\u062f")), "Ab\u00e9\u062f");
    EXPECT_EQ(decode_install_log(utf16le(u"x\U0001F600y")), "xy");  // surrogate units are dropped
    EXPECT_EQ(decode_install_log(std::string("A\0B", 3)), "AB");    // odd last byte: a unit of its own
    EXPECT_EQ(decode_install_log("caf\xc3\xa9"), "caf\u00e9");
    EXPECT_EQ(decode_install_log("caf\xe9!"), "caf\uFFFD!");
    EXPECT_EQ(decode_install_log("A"), "A");
    EXPECT_EQ(decode_install_log(""), "");
    // A byte-order mark decides the encoding and is dropped.
    EXPECT_EQ(decode_install_log(std::string("\xff\xfe"
                                             "A\0",
                                             4)),
              "A");
    EXPECT_EQ(decode_install_log("\xff\xfe" + utf16le(u"Ab\u00e9\u062f")), "Ab\u00e9\u062f");
    EXPECT_EQ(decode_install_log("\xff\xfe"), "");
    EXPECT_EQ(decode_install_log("\xef\xbb\xbf"
                                 "caf\xc3\xa9"),
              "caf\u00e9");
    EXPECT_EQ(decode_install_log("\xef\xbb\xbf"), "");
    // Only a leading mark counts; the second byte of a bare UTF-8 mark is not zero.
    EXPECT_EQ(decode_install_log("x\xef\xbb\xbf"), "x\uFEFF");
    EXPECT_EQ(decode_install_log(utf16le(u"A\uFEFF")), "A\uFEFF");
}

TEST(WireSockMessages, GenericMessageReachesThePageWithEscapedLineFeeds) {
    const std::string call = done_script(false, failure_message(FailureClass::Generic));
    EXPECT_EQ(count(call, "\n"), 0u);
    EXPECT_EQ(count(call, "\\n"), 5u);
    EXPECT_TRUE(call.starts_with("window.__wiresockDone(false,'نصب WireSock کامل نشد:\\n۱- "));
    EXPECT_TRUE(call.ends_with("\\n2- Pause your antivirus.')"));
    EXPECT_EQ(done_script(true, ""), "window.__wiresockDone(true,'')");
    EXPECT_EQ(done_script(false, "Could not unpack WireSock."),
              "window.__wiresockDone(false,'Could not unpack WireSock.')");
    EXPECT_EQ(progress_script(50, "uninstall"), "window.__wiresockProgress(50,'uninstall')");
    EXPECT_EQ(progress_script(100, "install"), "window.__wiresockProgress(100,'install')");
}

// --- Install ---------------------------------------------------------------------------------------

TEST(WireSockInstall, RetryAndSuccessCodes) {
    struct Case {
        RunResult r;
        bool success;
        bool retry_after[3];
    };
    const Case cases[] = {
        {RunResult::exited(0), true, {false, false, false}},
        {RunResult::exited(1641), true, {false, false, false}},
        {RunResult::exited(3010), true, {false, false, false}},
        {RunResult::exited(1618), false, {true, true, false}},
        {RunResult::exited(1601), false, {true, true, false}},
        {RunResult::exited(1603), false, {false, false, false}},
        {RunResult::exited(-1), false, {false, false, false}},
        {RunResult::failed("timed out after 120s (stuck / no response)"), false, {false, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_success_code(c.r), c.success) << run_result_form(c.r);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(retry_install(c.r, a), c.retry_after[a]) << run_result_form(c.r) << " " << a;
    }
}

TEST(WireSockInstall, WhatGetsRemoved) {
    const std::vector<WireSockProduct> list = {
        {"{T}", "WireSock VPN Client x64", "1.2.37.2"},
        {"{O}", "WireSock VPN Client x64", "1.2.36.0"},
        {"{C}", "WIRESOCK VPN CLIENT", "1.0"},
        {"{S}", "WireSock Secure Connect", "2.0"},
        {"{N}", "WireSock VPN Client", ""},
    };
    auto keys = [](const std::vector<WireSockProduct>& ps) {
        std::vector<std::string> k;
        for (const auto& p : ps) k.push_back(p.key);
        return k;
    };
    EXPECT_EQ(keys(conflicting_products(list, false)), (std::vector<std::string>{"{O}", "{N}"}));
    EXPECT_EQ(keys(conflicting_products(list, true)), (std::vector<std::string>{"{T}", "{O}", "{N}"}));
    EXPECT_EQ(keys(clean_pass_products(list, false)), (std::vector<std::string>{"{T}", "{O}", "{N}"}));
    EXPECT_EQ(keys(clean_pass_products(list, true)), (std::vector<std::string>{"{T}", "{O}", "{S}", "{N}"}));
}

TEST(WireSockInstall, NewerProductPhraseInEitherEncoding) {
    EXPECT_TRUE(log_mentions_newer_wiresock("x A newer version of WireSock is installed"));
    EXPECT_TRUE(log_mentions_newer_wiresock(utf16le(u"x A newer version of WireSock is installed")));
    EXPECT_FALSE(log_mentions_newer_wiresock("a newer version of wiresock"));
    EXPECT_TRUE(log_mentions_newer_wiresock("\xff\xfe" + utf16le(u"A newer version of WireSock")));
    EXPECT_TRUE(
        log_mentions_newer_wiresock("\xef\xbb\xbf"
                                    "A newer version of WireSock"));
    EXPECT_FALSE(log_mentions_newer_wiresock(""));
}

TEST(WireSockInstall, LogLines) {
    const std::vector<WireSockProduct> list = {
        {"{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}", "WireSock VPN Client x64", "1.2.37.1"},
        {"k\\2", "WireSock \"Secure\" Connect", ""},
    };
    EXPECT_EQ(products_line({}), "WireSock products installed: []");
    EXPECT_EQ(
        products_line(list),
        "WireSock products installed: [\"WireSock VPN Client x64 1.2.37.1 [{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}]\", "
        "\"WireSock \\\"Secure\\\" Connect  [k\\\\2]\"]");
    EXPECT_EQ(after_removal_line(list),
              "after removal, WireSock products installed: [\"WireSock VPN Client x64 1.2.37.1\", "
              "\"WireSock \\\"Secure\\\" Connect \"]");
    EXPECT_EQ(removing_line(list[0]),
              "removing conflicting WireSock product: WireSock VPN Client x64 1.2.37.1 "
              "[{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}]");
}

TEST(WireSockInstall, DriverComparison) {
    EXPECT_EQ(compare_driver_sizes(std::nullopt, {24, 40}), std::nullopt);
    EXPECT_EQ(compare_driver_sizes(100, {}), std::nullopt);
    EXPECT_EQ(compare_driver_sizes(40, {24, 40}), std::nullopt);
    const auto m = compare_driver_sizes(100, {24, 40});
    ASSERT_TRUE(m);
    EXPECT_EQ(driver_check_line(m), "wiresock: driver check → Some((100, [24, 40]))");
    EXPECT_EQ(driver_check_line(std::nullopt), "wiresock: driver check → None");
    EXPECT_EQ(driver_note_line(*m),
              "wiresock: note — loaded ndiswgc.sys is 100 bytes, our package ships [24, 40] (harmless, not repaired)");
    EXPECT_EQ(driver_pair_form(*compare_driver_sizes(18446744073709551615ull, {7})), "(18446744073709551615, [7])");
}

TEST(WireSockInstall, OutcomeRules) {
    struct Case {
        std::optional<std::string> registered;
        bool binary;
        RunResult last;
        OutcomeKind kind;
        bool success;
        std::string log;
        std::int32_t code;
        std::string missing;
    };
    const std::string timeout = "timed out after 120s (stuck / no response)";
    const Case cases[] = {
        {"1.2.37.2", true, RunResult::failed(timeout), OutcomeKind::TargetRegistered, true, "wiresock: OK", -1, ""},
        {"1.2.37.2", true, RunResult::exited(1603), OutcomeKind::TargetRegistered, true, "wiresock: OK", -1, ""},
        {"1.2.37.1", true, RunResult::exited(0), OutcomeKind::SuccessCode, true, "wiresock: exit 0 treated as success",
         0, ""},
        {"1.2.37.0", true, RunResult::exited(3010), OutcomeKind::SuccessCode, true,
         "wiresock: exit 3010 treated as success", 3010, ""},
        {"1.2.38", true, RunResult::exited(1641), OutcomeKind::SuccessCode, true,
         "wiresock: exit 1641 treated as success", 1641, ""},
        // A success code that left no usable client behind is a failure, with a line saying what is missing.
        {std::nullopt, true, RunResult::exited(0), OutcomeKind::NoEffect, false,
         "wiresock: FAILED with msiexec exit code 0", 0,
         "wiresock: exit 0 reported success, but no WireSock VPN Client is registered"},
        {std::nullopt, false, RunResult::exited(3010), OutcomeKind::NoEffect, false,
         "wiresock: FAILED with msiexec exit code 3010", 3010,
         "wiresock: exit 3010 reported success, but no WireSock VPN Client is registered"},
        {"1.2.36.9", true, RunResult::exited(1641), OutcomeKind::NoEffect, false,
         "wiresock: FAILED with msiexec exit code 1641", 1641,
         "wiresock: exit 1641 reported success, but the registered WireSock VPN Client 1.2.36.9 is older than "
         "1.2.37.0"},
        {"1.2.37.1", false, RunResult::exited(0), OutcomeKind::NoEffect, false,
         "wiresock: FAILED with msiexec exit code 0", 0,
         "wiresock: exit 0 reported success, but the client binary bin\\wiresock-client.exe is missing"},
        {"1.2.37.1", true, RunResult::exited(1603), OutcomeKind::FailedCode, false,
         "wiresock: FAILED with msiexec exit code 1603", 1603, ""},
        {std::nullopt, false, RunResult::exited(1618), OutcomeKind::FailedCode, false,
         "wiresock: FAILED with msiexec exit code 1618", 1618, ""},
        // A time-out (the runner's error text) is reported with the text and the message for code -1.
        {std::nullopt, false, RunResult::failed(timeout), OutcomeKind::FailedText, false,
         "wiresock: FAILED — " + timeout, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log + " / " + c.missing);
        const auto o = judge_install(c.registered, c.binary, c.last);
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.success, c.success);
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.missing, c.missing);
        if (!o.success) {
            EXPECT_EQ(o.message_code, c.code);
        }
    }
    // The time-out's message: code -1 goes through the same rules as any failure code.
    EXPECT_EQ(classify_failure(judge_install(std::nullopt, false, RunResult::failed(timeout)).message_code, false,
                               "hypervisor"),
              FailureClass::MemoryIntegrity);
    EXPECT_EQ(classify_failure(judge_install(std::nullopt, false, RunResult::exited(1618)).message_code, false, ""),
              FailureClass::OtherInstallRunning);
}

// --- Purge -----------------------------------------------------------------------------------------

TEST(WireSockPurge, ServiceLinesOfTheQueryOutput) {
    const std::string out =
        "\r\nSERVICE_NAME: WireSockSvc\r\nDISPLAY_NAME: WireSock Service\r\n        TYPE               : 10  "
        "WIN32_OWN_PROCESS\r\n"
        "\r\n   SERVICE_NAME:    ndiswgc   \r\nservice_name: lower\r\nSERVICE_NAME:\tNdisWgc\n"
        "\u00A0SERVICE_NAME: caf\xe9\r\nSERVICE_NAME: last";
    const std::vector<std::string> want = {"WireSockSvc", "ndiswgc", "NdisWgc", "caf\uFFFD", "last"};
    EXPECT_EQ(parse_service_names(out), want);
    EXPECT_TRUE(parse_service_names("").empty());
}

TEST(WireSockPurge, ServiceAndFolderMatching) {
    struct S {
        const char* name;
        bool match;
    };
    for (const auto& s :
         {S{"NdisWgc", true}, S{"ndiswgc", true}, S{"NDISWGC", true}, S{"ndiswgc2", false}, S{"wiresockhelper", true},
          S{"MyWireSockSvc", true}, S{"ndis wgc", false}, S{"wire sock", false}})
        EXPECT_EQ(purge_service_matches(s.name), s.match) << s.name;
    for (const auto& s : {S{"WireSock VPN Client", true}, S{"wiresock", true}, S{"WIRESOCKx", true},
                          S{"Old WireSock", false}, S{" WireSock", false}, S{"WireSoc", false}})
        EXPECT_EQ(purge_folder_matches(s.name), s.match) << s.name;
}

TEST(WireSockPurge, LogLinesAndCalls) {
    EXPECT_EQ(purge_product_line({"{K}", "WireSock VPN Client x64", "1.2.37.1"}),
              "purge: msiexec /x WireSock VPN Client x64 1.2.37.1 [{K}]");
    EXPECT_EQ(purge_done_line({}), "purge: done, still registered: []");
    EXPECT_EQ(purge_done_line({"WireSock VPN Client x64", "a\"b\\c"}),
              "purge: done, still registered: [\"WireSock VPN Client x64\", \"a\\\"b\\\\c\"]");
    EXPECT_EQ(purge_progress_script(74), "window.__wiresockPurge(74)");
    EXPECT_EQ(purged_script(true), "window.__wiresockPurged(true)");
    EXPECT_EQ(purged_script(false), "window.__wiresockPurged(false)");
}
