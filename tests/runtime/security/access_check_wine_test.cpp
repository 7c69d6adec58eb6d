// The owner and access list of real folders, as the setup reads them through a handle. Wine keeps no
// access list: it shows one made from the Unix permissions, with its one account (an administrator) as
// the owner. So a folder the setup makes with its own list reads as the setup's own, and the same folder
// opened up to others on the Unix side reads as one that users may look into, or change and empty.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "runtime/base/handle.h"
#include "runtime/security/access_check.h"
#include "tests/harness/unix_calls.h"
#include "tests/harness/wine_test_util.h"

namespace {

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
            ASSERT_TRUE(unix_calls::chmod(dir, c.mode));
        }
        const auto facts = access_facts_at(dir);
        ASSERT_TRUE(facts) << facts.error();
        EXPECT_EQ(facts->owner, Trustee::Administrators);
        EXPECT_EQ(is_setup_own_access(*facts), c.own);
        EXPECT_EQ(others_may_change(*facts), c.change);
        EXPECT_EQ(others_may_remove_children(*facts), c.remove_children);
    }
}

}  // namespace
