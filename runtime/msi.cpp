#include "runtime/msi.h"

namespace {
std::vector<std::string> msi_args(const char* sw, const std::string& target, const std::string& log) {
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
