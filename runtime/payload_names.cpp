#include "runtime/payload_names.h"

std::string payload_file_name(PayloadId id, std::uint64_t unix_millis) {
    switch (id) {
        case PayloadId::AppInstaller: return "QuarnGame-inner-setup.exe";
        case PayloadId::WireSockMsi: return "QuarnGame-wiresock-" + std::to_string(unix_millis) + ".msi";
        case PayloadId::PacketFilterMsi: return "quarn-wpf.msi";
    }
    return {};
}
