#pragma once
// What the setup passes to Windows Installer and the exit codes it relies on.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int32_t MSI_SUCCESS = 0;
inline constexpr std::int32_t MSI_SUCCESS_REBOOT_REQUIRED = 3010;
inline constexpr std::int32_t MSI_SUCCESS_REBOOT_INITIATED = 1641;
inline constexpr std::int32_t MSI_INSTALL_ALREADY_RUNNING = 1618;
inline constexpr std::int32_t MSI_SERVICE_UNREACHABLE = 1601;

inline constexpr const char* MSIEXEC = "msiexec";

// A Windows Installer ProductCode as Windows Installer writes one and the setup records and passes it to
// msiexec: a GUID in braces, hexadecimal digits in groups of 8-4-4-4-12, nothing else (so it can never
// read as a switch or a package path).
bool is_product_code(std::string_view text);

// "/i", package, "/qn", "/norestart", "/l*v", log; an empty log leaves out the last two (a run without a log)
std::vector<std::string> msi_install_args(const std::string& package, const std::string& log);
// "/fa", package, ...
std::vector<std::string> msi_repair_args(const std::string& package, const std::string& log);
// "/x", package or product code, ...
std::vector<std::string> msi_remove_args(const std::string& package_or_product_code, const std::string& log);

// Windows Installer does a package's work in its service, outside the msiexec that asked for it: ending
// msiexec at its time limit leaves that work going on, and the next installation would meet it (1618). The
// service holds the machine-wide mutex Global\_MSIExecute while it works.
inline constexpr wchar_t MSI_EXECUTE_MUTEX[] = L"Global\\_MSIExecute";
inline constexpr std::chrono::minutes MSI_SERVICE_WAIT{10};

// What one look at the service's mutex found.
enum class MsiServiceProbe {
    NoMutex,   // nobody holds or waits for it: the service has no work
    Acquired,  // a wait of no time got it (and it was let go at once): the work has ended
    Busy,      // held by the service
    Unknown,   // it could not be opened (other than missing) or waited on
};

enum class MsiServiceWait { Ended, KeepWaiting, GaveUp, CannotTell };

// After `waited` of a wait bounded by `bound`: whether to look again.
MsiServiceWait msi_service_wait(MsiServiceProbe probe, std::chrono::milliseconds waited,
                                std::chrono::milliseconds bound);
