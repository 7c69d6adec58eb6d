#pragma once
// What the setup passes to Windows Installer and the exit codes it relies on.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::int32_t MSI_SUCCESS = 0;
inline constexpr std::int32_t MSI_SUCCESS_REBOOT_REQUIRED = 3010;
inline constexpr std::int32_t MSI_SUCCESS_REBOOT_INITIATED = 1641;
inline constexpr std::int32_t MSI_INSTALL_ALREADY_RUNNING = 1618;
inline constexpr std::int32_t MSI_SERVICE_UNREACHABLE = 1601;

inline constexpr const char* MSIEXEC = "msiexec";

// "/i", package, "/qn", "/norestart", "/l*v", log
std::vector<std::string> msi_install_args(const std::string& package, const std::string& log);
// "/fa", package, ...
std::vector<std::string> msi_repair_args(const std::string& package, const std::string& log);
// "/x", package or product code, ...
std::vector<std::string> msi_remove_args(const std::string& package_or_product_code, const std::string& log);
