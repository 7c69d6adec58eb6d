#include "runtime/payloads.h"

#include <windows.h>

#include <chrono>

#include "runtime/env.h"
#include "runtime/handle.h"
#include "runtime/os_error.h"

extern "C" {
// Linked in from the build's payload object (see payloads/).
extern const unsigned char quarn_payload_app_begin[], quarn_payload_app_end[];
extern const unsigned char quarn_payload_wiresock_begin[], quarn_payload_wiresock_end[];
extern const unsigned char quarn_payload_wpf_begin[], quarn_payload_wpf_end[];
}

std::span<const unsigned char> payload_bytes(PayloadId id) {
    switch (id) {
        case PayloadId::AppInstaller: return {quarn_payload_app_begin, quarn_payload_app_end};
        case PayloadId::WireSockMsi: return {quarn_payload_wiresock_begin, quarn_payload_wiresock_end};
        case PayloadId::PacketFilterMsi: return {quarn_payload_wpf_begin, quarn_payload_wpf_end};
    }
    return {};
}

std::uint64_t unix_millis_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::filesystem::path payload_path(PayloadId id) {
    return temp_folder() / payload_file_name(id, unix_millis_now());
}

Status<std::string> write_bytes_to_file(std::span<const unsigned char> bytes, const std::filesystem::path& target) {
    OwnedHandle file = own_file(CreateFileW(target.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Status<std::string>::failure(last_os_error_text());
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count; larger blocks go in several calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr))
            return Status<std::string>::failure(last_os_error_text());
        if (written == 0) return Status<std::string>::failure("failed to write whole buffer");
        done += written;
    }
    return {};
}

Status<std::string> write_payload(PayloadId id, const std::filesystem::path& target) {
    return write_bytes_to_file(payload_bytes(id), target);
}
