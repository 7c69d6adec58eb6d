// Whether the application installer gets the redirection guard, by the Windows build: Wine accepts the
// attribute and enforces nothing, and reports whatever build its prefix says, so the decision is tested here.
#include <gtest/gtest.h>

#include "runtime/processes/redirection_guard.h"

namespace {

TEST(RedirectionGuard, AskedForOnlyFromTheBuildThatHasIt) {
    const std::string looked = "; the installation is looked through for links after its run";
    const struct {
        const char* name;
        std::uint32_t build;
        bool on;
        const char* line;
    } cases[] = {
        {"the build could not be read", 0, false,
         "the installer is started without the redirection guard: the Windows build could not be read"},
        {"Windows 8.1", 9600, false,
         "the installer is started without the redirection guard, which Windows build 9600 does not have"},
        {"Windows 10 22H2", 19045, false,
         "the installer is started without the redirection guard, which Windows build 19045 does not have"},
        {"Windows Server 2022", 20348, false,
         "the installer is started without the redirection guard, which Windows build 20348 does not have"},
        {"the build before Windows 11", 21999, false,
         "the installer is started without the redirection guard, which Windows build 21999 does not have"},
        {"Windows 11 21H2", 22000, true,
         "the installer is started with the redirection guard (Windows build 22000): it follows no link a "
         "non-administrator made"},
        {"Windows 11 24H2", 26100, true,
         "the installer is started with the redirection guard (Windows build 26100): it follows no link a "
         "non-administrator made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RedirectionGuard g = redirection_guard_for(c.build);
        EXPECT_EQ(g.on, c.on);
        EXPECT_EQ(g.line, c.on ? std::string(c.line) : c.line + looked);
        // Nothing in the first word; in the second only the policy's own bits, and only when on.
        EXPECT_EQ(g.policy[0], 0u);
        EXPECT_EQ(g.policy[1], c.on ? std::uint64_t{1} << 52 : 0u);
    }
}

}  // namespace
