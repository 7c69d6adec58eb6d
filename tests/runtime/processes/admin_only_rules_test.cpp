// Whether the elevated setup may load or run from a place (a runtime's folder and its library, a program
// and its folder), for the owners and access lists Wine cannot show: a user as owner, a user's rights on
// the access list, a list with no entries at all, and the rights Windows gives ordinary folders.
#include <gtest/gtest.h>

#include "runtime/processes/admin_only_rules.h"

namespace {

constexpr std::uint32_t FULL = 0x1F01FF;
constexpr std::uint32_t READ_EXECUTE = 0x1200A9;
constexpr std::uint32_t MODIFY = 0x1301BF;

AccessEntry allow(Trustee who, std::uint32_t mask, bool inherit_only = false) { return {true, who, mask, inherit_only}; }

// As Program Files passes it down: administrators in full control, users read and run, creator-owner for
// what a user would make inside.
AccessFacts admin_only(Trustee owner = Trustee::TrustedInstaller) {
    return {owner,
            true,
            {allow(Trustee::System, FULL), allow(Trustee::Administrators, FULL), allow(Trustee::TrustedInstaller, FULL),
             allow(Trustee::Other, READ_EXECUTE), allow(Trustee::CreatorOwner, FULL, true)}};
}
AccessFacts with(AccessFacts facts, AccessEntry more) {
    facts.entries.push_back(more);
    return facts;
}
AccessFacts without_list() {
    AccessFacts facts = admin_only();
    facts.has_list = false;
    facts.entries.clear();
    return facts;
}
// The root of C:, where users may make folders and files but not take any away.
AccessFacts drive_root() {
    return with(with(admin_only(), allow(Trustee::Other, 0x4)), allow(Trustee::Other, 0x100002));
}

TEST(AdminOnlyRules, ALibraryOrProgramInItsFolder) {
    const struct {
        const char* name;
        PlaceAccess place;
        const char* refusal;
    } cases[] = {
        {"as installed under Program Files", {admin_only(), admin_only(), admin_only()}, ""},
        {"its folder right under the root of C:", {admin_only(), drive_root(), admin_only()}, ""},
        {"at a root, nothing above", {admin_only(), std::nullopt, admin_only()}, ""},
        {"its folder owned by a user", {admin_only(Trustee::Other), admin_only(), admin_only()},
         "other users can change its folder"},
        {"users may modify its folder", {with(admin_only(), allow(Trustee::Other, MODIFY)), admin_only(), admin_only()},
         "other users can change its folder"},
        {"its folder without an access list", {without_list(), admin_only(), admin_only()},
         "other users can change its folder"},
        {"a user may delete in the folder above", {admin_only(), with(admin_only(), allow(Trustee::Other, 0x40)),
                                                   admin_only()},
         "other users can move its folder away"},
        {"the folder above owned by a user", {admin_only(), admin_only(Trustee::Other), admin_only()},
         "other users can move its folder away"},
        {"the file owned by a user", {admin_only(), admin_only(), admin_only(Trustee::Other)},
         "other users can change it"},
        {"a user may rewrite the file's access list",
         {admin_only(), admin_only(), with(admin_only(), allow(Trustee::Other, 0x40000))}, "other users can change it"},
        {"the folder is judged first", {without_list(), without_list(), without_list()},
         "other users can change its folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(admin_only_refusal(c.place), c.refusal) << c.name;
}

TEST(AdminOnlyRules, AFolderAlone) {
    const struct {
        const char* name;
        PlaceAccess place;
        const char* refusal;
    } cases[] = {
        {"as installed", {admin_only(), admin_only(), std::nullopt}, ""},
        {"owned by a user", {admin_only(Trustee::Other), admin_only(), std::nullopt}, "other users can change it"},
        {"users may add files", {with(admin_only(), allow(Trustee::Other, 0x100002)), admin_only(), std::nullopt},
         "other users can change it"},
        {"a user's rights only for what is made inside",
         {with(admin_only(), allow(Trustee::Other, FULL, true)), admin_only(), std::nullopt}, ""},
        {"users may take it out of the folder above",
         {admin_only(), with(admin_only(), allow(Trustee::Other, FULL)), std::nullopt}, "other users can move it away"},
    };
    for (const auto& c : cases) EXPECT_EQ(admin_only_refusal(c.place), c.refusal) << c.name;
}

}  // namespace
