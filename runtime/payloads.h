#pragma once
// The three installers carried inside the exe, and how they are written out.
#include <filesystem>
#include <span>
#include <string>

#include "runtime/expected.h"
#include "runtime/payload_names.h"

// The carried bytes, straight from the exe's read-only image.
std::span<const unsigned char> payload_bytes(PayloadId id);
// The temporary folder joined with the payload's working-file name (a new name each call for the
// WireSock package).
std::filesystem::path payload_path(PayloadId id);
// Writes the whole payload in one pass; the error is the system's error text. A partly written file
// is left where it is.
Status<std::string> write_payload(PayloadId id, const std::filesystem::path& target);
// The same for any read-only block (the benchmark writes one of the real installer's size).
Status<std::string> write_bytes_to_file(std::span<const unsigned char> bytes, const std::filesystem::path& target);
// Milliseconds since 1970-01-01 UTC; 0 if the clock is set before that.
std::uint64_t unix_millis_now();
