// The held-folder module's decisions: which entries may be used as folders or files, and which folders
// may hold what the setup must find unchanged later.
#include <gtest/gtest.h>

#include "runtime/files/held_folder_rules.h"

namespace {

constexpr std::uint32_t DIR = ATTRIBUTE_DIRECTORY;
constexpr std::uint32_t LINK = ATTRIBUTE_REPARSE_POINT;
constexpr std::uint32_t FILE = 0x20;

TEST(HeldFolderRules, EntryRefusal) {
    const std::string link = "is a link (a reparse point), which is never followed";
    const std::string replaced = "was replaced while it was being opened";
    struct Case {
        const char* name;
        EntryFacts listed, opened;
        bool want_folder;
        std::string refusal;
    };
    const Case cases[] = {
        {"a real folder", {DIR, 7}, {DIR, 7}, true, ""},
        {"a real file", {FILE, 7}, {FILE, 7}, false, ""},
        {"a file where a folder is wanted", {FILE, 7}, {FILE, 7}, true, "is a file, not a folder"},
        {"a folder where a file is wanted", {DIR, 7}, {DIR, 7}, false, "is a folder, not a file"},
        // Windows opens the link itself, and Wine what it points to: either way it is refused.
        {"a junction opened as itself", {DIR | LINK, 7}, {DIR | LINK, 7}, true, link},
        {"a link the handle followed (Wine)", {DIR | LINK, 7}, {DIR, 9}, true, link},
        {"a mount point", {DIR | LINK, 7}, {DIR | LINK, 7}, true, link},
        {"a file link", {FILE | LINK, 7}, {FILE | LINK, 7}, false, link},
        {"a folder swapped for a link after the listing", {DIR, 7}, {DIR | LINK, 9}, true, link},
        {"another folder under the name", {DIR, 7}, {DIR, 8}, true, replaced},
        {"a file swapped in for the folder", {DIR, 7}, {FILE, 7}, true, replaced},
        {"a path query gives no ID", {DIR, 0}, {DIR, 7}, true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(entry_refusal(c.listed, c.opened, c.want_folder), c.refusal) << c.name;
}

TEST(HeldFolderRules, CopiesGoOnlyWhereNobodyElseCanTakeThem) {
    const AccessEntry users_modify_inherited{true, Trustee::Other, 0x1301bf, true};
    const AccessEntry users_add_folders{true, Trustee::Other, RIGHT_ADD_SUBFOLDER, false};
    const AccessEntry users_delete_child{true, Trustee::Other, RIGHT_DELETE_CHILD, false};
    const AccessEntry admins_full{true, Trustee::Administrators, RIGHT_GENERIC_ALL, false};
    struct Case {
        const char* name;
        bool persistent;
        AccessFacts folder;
        bool safe;
    };
    const Case cases[] = {
        // An NTFS volume's root: users may make folders there and change what they make, but not take ours.
        {"an NTFS root",
         true,
         {Trustee::Administrators, true, {admins_full, users_add_folders, users_modify_inherited}},
         true},
        {"the system's temporary folder", true, {Trustee::System, true, {admins_full}}, true},
        // FAT and exFAT keep no access list: anyone may change anything.
        {"a FAT volume", false, {Trustee::Administrators, true, {admins_full}}, false},
        {"a folder users may empty", true, {Trustee::Administrators, true, {admins_full, users_delete_child}}, false},
        {"a folder a user owns", true, {Trustee::Other, true, {admins_full}}, false},
        {"a folder with no access list", true, {Trustee::Administrators, false, {}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(keeps_children_safe(c.persistent, c.folder), c.safe) << c.name;
}

}  // namespace
