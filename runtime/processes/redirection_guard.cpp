// Whether the application installer is started with the redirection-trust mitigation (RedirectionGuard), under which
// a process follows no junction, symbolic link or mount point that a non-administrator made.
#include "runtime/processes/redirection_guard.h"

RedirectionGuard redirection_guard_for(std::uint32_t build) {
    RedirectionGuard g;
    const std::string looked = "; the installation is looked through for links after its run";
    if (build == 0) {
        g.line = "the installer is started without the redirection guard: the Windows build could not be read" + looked;
    } else if (build < REDIRECTION_GUARD_FIRST_BUILD) {
        g.line = "the installer is started without the redirection guard, which Windows build " +
                 std::to_string(build) + " does not have" + looked;
    } else {
        g.on = true;
        g.policy[1] = REDIRECTION_TRUST_ALWAYS_ON;
        g.line = "the installer is started with the redirection guard (Windows build " + std::to_string(build) +
                 "): it follows no link a non-administrator made";
    }
    return g;
}
