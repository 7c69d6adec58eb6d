#pragma once
// File names under which the carried installers are written to the temporary folder.
#include <cstdint>
#include <string>

enum class PayloadId { AppInstaller, WireSockMsi, PacketFilterMsi };

// "QuarnGame-inner-setup.exe", "QuarnGame-wiresock-<millis>.msi", "quarn-wpf.msi".
std::string payload_file_name(PayloadId id, std::uint64_t unix_millis);
