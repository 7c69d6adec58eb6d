// The three installers carried inside the exe, and how they are written out.
#include "runtime/payloads/payloads.h"

#include <windows.h>

#include <chrono>

#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/security/cng.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"

extern "C" {
// Linked in from the build's payload object (see payloads/), with the digests the build computed.
extern const unsigned char quarn_payload_app_begin[], quarn_payload_app_end[];
extern const unsigned char quarn_payload_wiresock_begin[], quarn_payload_wiresock_end[];
extern const unsigned char quarn_payload_wpf_begin[], quarn_payload_wpf_end[];
extern const char quarn_payload_app_sha256[], quarn_payload_wiresock_sha256[], quarn_payload_wpf_sha256[];
extern const char quarn_payload_wiresock_product_code[], quarn_payload_wpf_product_code[];
}

std::span<const unsigned char> payload_bytes(PayloadId id) {
    switch (id) {
        case PayloadId::AppInstaller: return {quarn_payload_app_begin, quarn_payload_app_end};
        case PayloadId::WireSockMsi: return {quarn_payload_wiresock_begin, quarn_payload_wiresock_end};
        case PayloadId::PacketFilterMsi: return {quarn_payload_wpf_begin, quarn_payload_wpf_end};
    }
    return {};
}

std::string payload_build_digest(PayloadId id) {
    switch (id) {
        case PayloadId::AppInstaller: return std::string(quarn_payload_app_sha256, 64);
        case PayloadId::WireSockMsi: return std::string(quarn_payload_wiresock_sha256, 64);
        case PayloadId::PacketFilterMsi: return std::string(quarn_payload_wpf_sha256, 64);
    }
    return {};
}

std::string payload_product_code(PayloadId id) {
    switch (id) {
        case PayloadId::AppInstaller: return {};
        case PayloadId::WireSockMsi: return std::string(quarn_payload_wiresock_product_code, 38);
        case PayloadId::PacketFilterMsi: return std::string(quarn_payload_wpf_product_code, 38);
    }
    return {};
}

std::uint64_t unix_millis_now() {
    // Windows' own clock: std::chrono::system_clock reads clock_gettime, of the POSIX thread layer.
    FILETIME now;  // 100 ns since 1601
    GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    constexpr std::uint64_t UNIX_EPOCH = 116444736000000000;  // 1970-01-01 in those units
    return ticks > UNIX_EPOCH ? (ticks - UNIX_EPOCH) / 10000 : 0;
}

namespace {

Status<std::string> write_all(HANDLE file, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count; larger blocks go in several calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return Status<std::string>::failure(last_os_error_text());
        if (written == 0) return Status<std::string>::failure("failed to write whole buffer");
        done += written;
    }
    return {};
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

Status<std::string> write_bytes_to_file(std::span<const unsigned char> bytes, std::string_view target) {
    OwnedHandle file = own_file(CreateFileW(widen(target).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Status<std::string>::failure(last_os_error_text());
    return write_all(file.get(), bytes);
}

Expected<WorkingFile> write_and_hold(std::span<const unsigned char> bytes, std::string_view target_text) {
    using Result = Expected<WorkingFile>;
    const std::wstring target = widen(target_text);
    const auto create = [&] {
        return own_file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    OwnedHandle writer = create();
    // Only this run can have put a file there (the folder is private): one an earlier stage could not
    // delete is deleted now; anything else is an error.
    if (!writer && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(target.c_str())) writer = create();
    if (!writer) return Result::failure(last_os_error_text());
    if (auto w = write_all(writer.get(), bytes); !w) return Result::failure(w.error());
    BY_HANDLE_FILE_INFORMATION written{}, held_info{};
    if (!GetFileInformationByHandle(writer.get(), &written)) return Result::failure(last_os_error_text());
    // A handle with write access would stop the file from being started as a program, so the writer
    // goes and a read-only handle that denies writing and deleting to everyone takes its place.
    writer.reset();
    OwnedHandle held = own_file(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held) return Result::failure(last_os_error_text());
    if (!GetFileInformationByHandle(held.get(), &held_info)) return Result::failure(last_os_error_text());
    if (!same_file(written, held_info)) return Result::failure("the written file was replaced before it could be held");
    return WorkingFile{std::string(target_text), std::move(held)};
}

Expected<WorkingFile, PayloadError> write_payload(PayloadId id) {
    using Result = Expected<WorkingFile, PayloadError>;
    const std::string name = payload_file_name(id, unix_millis_now());
    const auto folder = work_folder();
    if (!folder) return Result::failure({name, folder.error(), std::nullopt});
    const std::string target = join_path(*folder, name);
    auto file = write_and_hold(payload_bytes(id), target);
    if (!file) return Result::failure({target, file.error(), std::nullopt});
    const auto digest = sha256_of_file(file->held.get());
    if (!digest) return Result::failure({target, digest.error(), std::nullopt});
    const std::string got = hex_text(*digest), want = payload_build_digest(id);
    if (got != want)
        return Result::failure(
            {target, "the written file is not the carried installer", payload_check_note(target, got, want)});
    return std::move(*file);
}

void delete_working_file(WorkingFile& file) {
    if (file.path.empty()) return;
    file.held.reset();
    DeleteFileW(widen(file.path).c_str());
}

void log_payload_check(std::string_view prefix, const PayloadError& error) {
    if (error.check_note) log_line(std::string(prefix) + *error.check_note);
}
