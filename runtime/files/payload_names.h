#pragma once
// File names under which the carried installers are written, and the names of the run's private
// working folder that holds them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class PayloadId { AppInstaller, WireSockMsi, PacketFilterMsi };

// "QuarnGame-inner-setup.exe", "QuarnGame-wiresock-<millis>.msi", "quarn-wpf.msi".
std::string payload_file_name(PayloadId id, std::uint64_t unix_millis);

// Every working folder's name starts with this, so that one left behind by an earlier run is known.
inline constexpr std::string_view WORK_FOLDER_PREFIX = "QuarnGame-work-";
// The prefix followed by the random bytes in lower-case hexadecimal.
std::string work_folder_name(std::span<const unsigned char> random_bytes);
// Whether a folder name is one work_folder_name makes (prefix and 32 hexadecimal digits, exactly).
bool is_work_folder_name(std::string_view name);

// Whether a temporary folder may hold working folders: a folder on a drive letter, written plainly or
// with the "\\?\" prefix. A share (\\server\share, \\?\UNC\...) is not: our access rules do not hold
// there and the payloads would run from it elevated; nor is a device path (\\.\...).
bool is_work_folder_base(std::string_view base);

// Lower-case hexadecimal, two digits a byte.
std::string hex_text(std::span<const unsigned char> bytes);
// The log line's body for a written payload whose digest is not the carried file's.
std::string payload_check_note(std::string_view path, std::string_view got, std::string_view want);
