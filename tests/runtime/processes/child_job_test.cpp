// How children enter their job, by the Windows build: Wine reports whatever build its prefix says and has
// both ways, so the decision is tested here.
#include <gtest/gtest.h>

#include "runtime/processes/child_job.h"

namespace {

TEST(ChildJob, MadeInsideItsJobFromWindows10OnAndInsideTheSetupsJobBefore) {
    const struct {
        const char* name;
        std::uint32_t build;
        ChildJobEntry entry;
    } cases[] = {
        {"the build could not be read", 0, ChildJobEntry::InsideSetupJob},
        {"Windows 7, as a Wine prefix reports", 7601, ChildJobEntry::InsideSetupJob},
        {"Windows 8.1", 9600, ChildJobEntry::InsideSetupJob},
        {"the build before Windows 10", 10239, ChildJobEntry::InsideSetupJob},
        {"Windows 10 1507", 10240, ChildJobEntry::AtBirth},
        {"Windows 10 22H2", 19045, ChildJobEntry::AtBirth},
        {"Windows 11 24H2", 26100, ChildJobEntry::AtBirth},
    };
    for (const auto& c : cases) EXPECT_EQ(child_job_entry(c.build), c.entry) << c.name;
}

}  // namespace
