// Who may change an object, from its owner and access list: the places the setup trusts as an
// administrator (its own folders, a program it runs, the parent of its copy) against the lists Windows
// gives ordinary folders.
#include <gtest/gtest.h>

#include "runtime/security/access_rules.h"

namespace {

constexpr std::uint32_t FULL = 0x1F01FF;          // FILE_ALL_ACCESS
constexpr std::uint32_t MODIFY = 0x1301BF;        // what "Modify" grants (no delete-child, no access list)
constexpr std::uint32_t READ_EXECUTE = 0x1200A9;  // "Read & execute"
constexpr std::uint32_t ADD_SUBFOLDER = RIGHT_ADD_SUBFOLDER;
constexpr std::uint32_t ADD_FILE = RIGHT_ADD_FILE | 0x100000;  // with SYNCHRONIZE, as C:\ grants it

AccessEntry allow(Trustee who, std::uint32_t mask, bool inherit_only = false) {
    return {true, who, mask, inherit_only};
}

AccessFacts facts(Trustee owner, std::vector<AccessEntry> entries) {
    AccessFacts f;
    f.owner = owner;
    f.entries = std::move(entries);
    return f;
}

// The admin-only base every case starts from: SYSTEM, Administrators and TrustedInstaller in full control.
std::vector<AccessEntry> admins(std::vector<AccessEntry> more = {}) {
    std::vector<AccessEntry> e{allow(Trustee::System, FULL), allow(Trustee::Administrators, FULL),
                               allow(Trustee::TrustedInstaller, FULL)};
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

TEST(AccessRules, WhoMayChangeOrEmptyAFolder) {
    const struct {
        const char* name;
        AccessFacts facts;
        bool change;
        bool remove_children;
    } cases[] = {
        {"Program Files: users read and run",
         facts(Trustee::TrustedInstaller, admins({allow(Trustee::Other, READ_EXECUTE)})), false, false},
        {"the root of C: users add folders and files",
         facts(Trustee::TrustedInstaller,
               admins({allow(Trustee::Other, READ_EXECUTE), allow(Trustee::Other, ADD_SUBFOLDER),
                       allow(Trustee::Other, ADD_FILE)})),
         true, false},
        {"a folder made under C: authenticated users modify",
         facts(Trustee::Administrators, admins({allow(Trustee::Other, MODIFY)})), true, false},
        {"a user's profile: full control", facts(Trustee::Other, admins({allow(Trustee::Other, FULL)})), true, true},
        {"owned by a user, admin-only list: the owner may rewrite it", facts(Trustee::Other, admins()), true, true},
        {"only a user's creator-owner entry (for new children)",
         facts(Trustee::System, admins({allow(Trustee::CreatorOwner, FULL, true)})), false, false},
        {"a user's entry for new children only", facts(Trustee::System, admins({allow(Trustee::Other, FULL, true)})),
         false, false},
        {"a denial for users, no grant", facts(Trustee::Administrators, admins({{false, Trustee::Other, FULL}})), false,
         false},
        {"a user may rewrite the list",
         facts(Trustee::Administrators, admins({allow(Trustee::Other, RIGHT_WRITE_DAC)})), true, true},
        {"a user may take ownership",
         facts(Trustee::Administrators, admins({allow(Trustee::Other, RIGHT_WRITE_OWNER)})), true, true},
        {"generic write: new entries, no removal",
         facts(Trustee::Administrators, admins({allow(Trustee::Other, RIGHT_GENERIC_WRITE)})), true, false},
        {"generic all", facts(Trustee::Administrators, admins({allow(Trustee::Other, RIGHT_GENERIC_ALL)})), true, true},
        {"delete-child alone", facts(Trustee::Administrators, admins({allow(Trustee::Other, RIGHT_DELETE_CHILD)})),
         true, true},
        {"delete of the object itself", facts(Trustee::Administrators, admins({allow(Trustee::Other, RIGHT_DELETE)})),
         true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(others_may_change(c.facts), c.change) << c.name;
        EXPECT_EQ(others_may_remove_children(c.facts), c.remove_children) << c.name;
    }
    AccessFacts no_list = facts(Trustee::Administrators, {});
    no_list.has_list = false;
    EXPECT_TRUE(others_may_change(no_list)) << "no access list lets everyone in";
    EXPECT_TRUE(others_may_remove_children(no_list));
}

TEST(AccessRules, TheSetupsOwnAccessList) {
    const std::vector<AccessEntry> own{allow(Trustee::Administrators, FULL), allow(Trustee::System, FULL)};
    const struct {
        const char* name;
        AccessFacts facts;
        bool own;
    } cases[] = {
        {"as the setup makes it", facts(Trustee::Administrators, own), true},
        {"a denial changes nothing", facts(Trustee::Administrators, {own[0], own[1], {false, Trustee::Other, FULL}}),
         true},
        {"owned by SYSTEM", facts(Trustee::System, own), false},
        {"owned by a user", facts(Trustee::Other, own), false},
        {"TrustedInstaller added", facts(Trustee::Administrators, admins()), false},
        {"users may look in", facts(Trustee::Administrators, {own[0], own[1], allow(Trustee::Other, READ_EXECUTE)}),
         false},
        {"users' children", facts(Trustee::Administrators, {own[0], own[1], allow(Trustee::Other, FULL, true)}), false},
        {"creator-owner", facts(Trustee::Administrators, {own[0], own[1], allow(Trustee::CreatorOwner, FULL, true)}),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_setup_own_access(c.facts), c.own) << c.name;
    AccessFacts no_list = facts(Trustee::Administrators, {});
    no_list.has_list = false;
    EXPECT_FALSE(is_setup_own_access(no_list));
}

// The run lock's folder found made: used as it is, taken back when someone else made it, and never used
// when it is a link or still someone else's once taken back.
TEST(AccessRules, AFolderOfTheSetupsOwnFoundMadeIsUsedTakenBackOrStopsTheRun) {
    const std::vector<AccessEntry> own{allow(Trustee::Administrators, FULL), allow(Trustee::System, FULL)};
    AccessFacts no_list = facts(Trustee::Administrators, {});
    no_list.has_list = false;
    const auto found = [](std::optional<AccessFacts> access, bool taken_back = false, bool link = false) {
        return OwnFolderFound{link, std::move(access), taken_back};
    };
    const struct {
        const char* name;
        OwnFolderFound found;
        OwnFolderStep step;
    } cases[] = {
        {"as the setup makes it", found(facts(Trustee::Administrators, own)), OwnFolderStep::Use},
        {"owned by a user", found(facts(Trustee::Other, own)), OwnFolderStep::TakeBack},
        {"owned by SYSTEM", found(facts(Trustee::System, own)), OwnFolderStep::TakeBack},
        {"users may look in", found(facts(Trustee::Administrators, {own[0], allow(Trustee::Other, READ_EXECUTE)})),
         OwnFolderStep::TakeBack},
        {"users may change it", found(facts(Trustee::Other, admins({allow(Trustee::Other, FULL)}))),
         OwnFolderStep::TakeBack},
        {"no access list", found(no_list), OwnFolderStep::TakeBack},
        {"its access cannot be read", found(std::nullopt), OwnFolderStep::TakeBack},
        {"taken back: now the setup's own", found(facts(Trustee::Administrators, own), true), OwnFolderStep::Use},
        {"taken back: the owner stayed a user's", found(facts(Trustee::Other, own), true), OwnFolderStep::Stop},
        {"taken back: users may still look in",
         found(facts(Trustee::Administrators, {own[0], allow(Trustee::Other, READ_EXECUTE)}), true),
         OwnFolderStep::Stop},
        {"taken back: its access cannot be read", found(std::nullopt, true), OwnFolderStep::Stop},
        {"a link, whatever it shows", found(facts(Trustee::Administrators, own), false, true), OwnFolderStep::Stop},
        {"a link to someone else's", found(facts(Trustee::Other, admins()), false, true), OwnFolderStep::Stop},
    };
    for (const auto& c : cases) EXPECT_EQ(own_folder_step(c.found), c.step) << c.name;
}

}  // namespace
