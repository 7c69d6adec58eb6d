#include "runtime/processes/msi.h"

namespace {
std::vector<std::string> msi_args(const char* sw, const std::string& target, const std::string& log) {
    if (log.empty()) return {sw, target, "/qn", "/norestart"};
    return {sw, target, "/qn", "/norestart", "/l*v", log};
}
}  // namespace

std::vector<std::string> msi_install_args(const std::string& package, const std::string& log) {
    return msi_args("/i", package, log);
}
std::vector<std::string> msi_repair_args(const std::string& package, const std::string& log) {
    return msi_args("/fa", package, log);
}
std::vector<std::string> msi_remove_args(const std::string& target, const std::string& log) {
    return msi_args("/x", target, log);
}

MsiServiceWait msi_service_wait(MsiServiceProbe probe, std::chrono::milliseconds waited,
                                std::chrono::milliseconds bound) {
    switch (probe) {
        case MsiServiceProbe::NoMutex:
        case MsiServiceProbe::Acquired: return MsiServiceWait::Ended;
        // Nothing to wait on that would ever tell: the next stage goes on and meets what it meets.
        case MsiServiceProbe::Unknown: return MsiServiceWait::CannotTell;
        case MsiServiceProbe::Busy: break;
    }
    return waited >= bound ? MsiServiceWait::GaveUp : MsiServiceWait::KeepWaiting;
}
