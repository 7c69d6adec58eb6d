// What the setup passes to Windows Installer and the exit codes it relies on.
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

bool is_product_code(std::string_view text) {
    constexpr std::string_view form = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (form[i] == 'X' ? !hex : c != form[i]) return false;
    }
    return true;
}
