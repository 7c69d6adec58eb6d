// When a run ended at its time limit may be followed by the next: once Windows Installer's service has no
// work, or after the bound; a service that cannot be asked is not waited for.
#include <gtest/gtest.h>

#include "runtime/msi.h"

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

}  // namespace
