// The WireSock inventory over Windows Installer's answers: only a product code Windows Installer lists,
// under a name that mentions WireSock and WireSock's maker, is ever removable; the inventory holds each
// such code once, in the listed order, as its first listing reports it; no claim about a code that is
// not listed holds; and the user's own entries reach the log on one line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <set>

#include "stages/wiresock/wiresock_rules.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Braces, dashes after 8, 4, 4 and 4 digits, 32 hexadecimal digits in all.
bool braced_guid(std::string_view t) {
    const std::string_view shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (t.size() != shape.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'x' ? !std::isxdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i]) return false;
    return true;
}

std::string some_code(FuzzedDataProvider& in) {
    static const char* const pool[] = {"{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}",
                                       "{3C8E5A71-94D2-4B0F-A6E3-58D1F07B2C94}",
                                       "{6f1d1c0a-3b7e-4f52-9a0d-2c51a7e0b371}"};
    if (in.ConsumeBool()) return pool[in.ConsumeIntegralInRange<int>(0, 2)];
    return in.ConsumeRandomLengthString(40);
}

std::string some_name(FuzzedDataProvider& in) {
    static const char* const pool[] = {"WireSock VPN Client x64", "WireSock Secure Connect", "WIRESOCK", "Other"};
    std::string name = in.ConsumeBool() ? pool[in.ConsumeIntegralInRange<int>(0, 3)] : "";
    return name + in.ConsumeRandomLengthString(16);
}

std::string some_maker(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? std::string(WIRESOCK_MAKER) : in.ConsumeRandomLengthString(24);
}

const MsiProduct* first_listing(const std::vector<MsiProduct>& listed, std::string_view code) {
    for (const auto& p : listed)
        if (p.code == code) return &p;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<MsiProduct> listed(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (auto& p : listed) p = {some_code(in), some_name(in), some_maker(in), in.ConsumeRandomLengthString(16)};
    // A claim about a listed code, as an entry naming it would make one, or about anything at all.
    ProductClaim claim{some_code(in), some_name(in), some_maker(in)};
    if (!listed.empty() && in.ConsumeBool()) {
        const MsiProduct& p = listed[in.ConsumeIntegralInRange<std::size_t>(0, listed.size() - 1)];
        claim.code = p.code;
        if (in.ConsumeBool()) claim.name = p.name;
        if (in.ConsumeBool()) claim.maker = p.maker;
    }

    for (const auto& p : listed) FUZZ_CHECK(is_product_code(p.code) == braced_guid(p.code), "the product code form");

    if (removable(claim, listed)) {
        const MsiProduct* at = first_listing(listed, claim.code);
        FUZZ_CHECK(at != nullptr, "a code that is not listed is never removable");
        FUZZ_CHECK(braced_guid(claim.code), "only a product code");
        FUZZ_CHECK(at->name == claim.name && at->maker == claim.maker, "as Windows Installer lists it");
        FUZZ_CHECK(claim.maker == WIRESOCK_MAKER && mentions_wiresock(claim.name), "only WireSock's");
    }

    const auto products = wiresock_products(listed);
    std::set<std::string> seen;
    std::size_t from = 0;
    for (const auto& w : products) {
        FUZZ_CHECK(seen.insert(w.key).second, "each code once");
        const MsiProduct* at = first_listing(listed, w.key);
        FUZZ_CHECK(at != nullptr, "only listed codes");
        FUZZ_CHECK(braced_guid(at->code) && at->maker == WIRESOCK_MAKER && mentions_wiresock(at->name),
                   "only WireSock's products with a product code");
        FUZZ_CHECK(w.name == at->name && w.version == at->version, "as its first listing reports it");
        const auto index = static_cast<std::size_t>(at - listed.data());
        FUZZ_CHECK(index >= from, "in the listed order");
        from = index + 1;
    }
    for (const auto& p : listed)
        if (first_listing(listed, p.code) == &p && removable({p.code, p.name, p.maker}, listed))
            FUZZ_CHECK(seen.count(p.code) == 1, "every removable product is in the inventory");

    std::vector<UserUninstallEntry> user(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (auto& e : user) {
        e.key = in.ConsumeRandomLengthString(40);
        if (in.ConsumeBool()) e.display_name = some_name(in);
        if (in.ConsumeBool()) e.display_version = in.ConsumeRandomLengthString(16);
    }
    const auto entries = per_user_wiresock_entries(user);
    for (const auto& e : entries) FUZZ_CHECK(mentions_wiresock(e.name), "only WireSock's names are told");
    const std::string line = per_user_line(entries);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "one log line, whatever the entries hold");
    return 0;
}
