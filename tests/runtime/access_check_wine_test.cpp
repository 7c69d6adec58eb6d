// The owner and access list of real folders, as the setup reads them through a handle. Wine keeps no
// access list: it shows one made from the Unix permissions, with its one account (an administrator) as
// the owner. So a folder the setup makes with its own list reads as the setup's own, and the same folder
// opened up to others on the Unix side reads as one that users may look into, or change and empty.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "runtime/access_check.h"
#include "runtime/handle.h"
#include "tests/harness/unix_calls.h"
#include "tests/harness/wine_test_util.h"

namespace {

constexpr unix_calls::word SYS_CHMOD = 90;

bool unix_chmod(const std::filesystem::path& p, int mode) {
    const std::string at = unix_calls::unix_path(p);
    return !at.empty() && unix_calls::linux_call(SYS_CHMOD, reinterpret_cast<unix_calls::word>(at.c_str()), mode) == 0;
}

Expected<AccessFacts> facts_of(const std::filesystem::path& dir) {
    const OwnedHandle h =
        own_file(CreateFileW(dir.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return Expected<AccessFacts>::failure("cannot open " + path_text(dir));
    return access_facts(h.get());
}

TEST(AccessCheck, ReadsTheFolderAsWineShowsIt) {
    const auto dir = unique_temp_folder("access-check") / L"own";
    void* raw = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAG:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                                     SDDL_REVISION_1, &raw, nullptr));
    const LocalMemory sd(raw);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), &sa));

    const struct {
        const char* name;
        int mode;  // -1: as the setup made it
        bool own, change, remove_children;
    } cases[] = {
        {"as made, admin-only", -1, true, false, false},
        {"others may look in", 0755, false, false, false},
        {"others may write", 0777, false, true, true},
        {"back to the owner alone", 0700, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode >= 0) {
            ASSERT_TRUE(unix_chmod(dir, c.mode));
        }
        const auto facts = facts_of(dir);
        ASSERT_TRUE(facts) << facts.error();
        EXPECT_EQ(facts->owner, Trustee::Administrators);
        EXPECT_EQ(is_setup_own_access(*facts), c.own);
        EXPECT_EQ(others_may_change(*facts), c.change);
        EXPECT_EQ(others_may_remove_children(*facts), c.remove_children);
    }
}

}  // namespace
