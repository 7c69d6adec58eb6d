// When a run ended at its time limit may be followed by the next: once Windows Installer's service has no
// work, or after the bound; a service that cannot be asked is not waited for. And the command forms.
#include <gtest/gtest.h>

#include "runtime/processes/msi.h"

namespace {

using std::chrono::milliseconds;

TEST(MsiService, WaitDecision) {
    const milliseconds bound{600000};
    const struct {
        MsiServiceProbe probe;
        milliseconds waited;
        MsiServiceWait wait;
    } cases[] = {
        {MsiServiceProbe::NoMutex, milliseconds{0}, MsiServiceWait::Ended},
        {MsiServiceProbe::Acquired, milliseconds{0}, MsiServiceWait::Ended},
        {MsiServiceProbe::Acquired, bound * 2, MsiServiceWait::Ended},
        {MsiServiceProbe::Busy, milliseconds{0}, MsiServiceWait::KeepWaiting},
        {MsiServiceProbe::Busy, bound - milliseconds{1}, MsiServiceWait::KeepWaiting},
        {MsiServiceProbe::Busy, bound, MsiServiceWait::GaveUp},
        {MsiServiceProbe::Unknown, milliseconds{0}, MsiServiceWait::CannotTell},
    };
    for (const auto& c : cases)
        EXPECT_EQ(msi_service_wait(c.probe, c.waited, bound), c.wait)
            << static_cast<int>(c.probe) << " after " << c.waited.count() << " ms";
}

// Without a place for its log (no working folder), a run goes without one rather than with an empty path,
// which msiexec refuses.
TEST(MsiService, CommandForms) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(msi_install_args("C:\\w\\p.msi", "C:\\w\\msi-a.log"),
              (Args{"/i", "C:\\w\\p.msi", "/qn", "/norestart", "/l*v", "C:\\w\\msi-a.log"}));
    EXPECT_EQ(msi_repair_args("p.msi", "l.log"), (Args{"/fa", "p.msi", "/qn", "/norestart", "/l*v", "l.log"}));
    EXPECT_EQ(msi_remove_args("{GUID}", "l.log"), (Args{"/x", "{GUID}", "/qn", "/norestart", "/l*v", "l.log"}));
    EXPECT_EQ(msi_install_args("p.msi", ""), (Args{"/i", "p.msi", "/qn", "/norestart"}));
    EXPECT_EQ(msi_remove_args("{GUID}", ""), (Args{"/x", "{GUID}", "/qn", "/norestart"}));
}

}  // namespace
