// File names under which the carried installers are written, and the names of the run's private working folder that
// holds them.
#include "runtime/files/payload_names.h"

#include "runtime/text/path_rules.h"

std::string payload_file_name(PayloadId id, std::uint64_t unix_millis) {
    switch (id) {
        case PayloadId::AppInstaller: return "QuarnGame-inner-setup.exe";
        case PayloadId::WireSockMsi: return "QuarnGame-wiresock-" + std::to_string(unix_millis) + ".msi";
        case PayloadId::PacketFilterMsi: return "quarn-wpf.msi";
    }
    return {};
}

std::string hex_text(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string work_folder_name(std::span<const unsigned char> random_bytes) {
    return std::string(WORK_FOLDER_PREFIX) + hex_text(random_bytes);
}

bool is_work_folder_name(std::string_view name) {
    if (!name.starts_with(WORK_FOLDER_PREFIX)) return false;
    const std::string_view rest = name.substr(WORK_FOLDER_PREFIX.size());
    if (rest.size() != 32) return false;
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string payload_check_note(std::string_view path, std::string_view got, std::string_view want) {
    return "payload check: " + std::string(path) + ": sha256 " + std::string(got) + ", expected " + std::string(want);
}

bool is_work_folder_base(std::string_view base) {
    if (!is_unc_path(base)) return true;
    if (!base.starts_with("\\\\?\\")) return false;
    return is_bare_drive(base.substr(4, 2));  // "\\?\C:\..." is a drive path; "\\?\UNC\..." a share
}
