#pragma once
// The three installers carried inside the exe, and how they are written out.
#include <optional>
#include <span>
#include <string>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "runtime/files/payload_names.h"

// The carried bytes, straight from the exe's read-only image.
std::span<const unsigned char> payload_bytes(PayloadId id);
// The SHA-256 the build computed from the carried file, in lower-case hexadecimal.
std::string payload_build_digest(PayloadId id);
// The ProductCode the build read from a carried MSI package ("{...}", 38 characters); empty for the
// application installer.
std::string payload_product_code(PayloadId id);

// A written payload in the run's working folder. `held` is a read-only handle that lets others read
// the file but neither write, rename nor delete it; the file stays exactly as checked while it lives.
struct WorkingFile {
    std::string path;  // UTF-8
    OwnedHandle held;
};
struct PayloadError {
    std::string path;  // the file meant (its bare name when no working folder could be made)
    std::string text;  // the system's error text, or what the check found
    // For a written file whose digest is not the build's: the added log line's body.
    std::optional<std::string> check_note;
};

// Writes the payload under its working-file name (a new name each call for the WireSock package) in
// the run's working folder, creating the file anew, reads it back through the held handle and compares
// its SHA-256 with the build's. A partly written or refused file is left to the folder's removal.
Expected<WorkingFile, PayloadError> write_payload(PayloadId id);
// Lets go of the file and deletes it, ignoring errors. Call once the program that used it has ended.
void delete_working_file(WorkingFile& file);
// Logs the check note of a refused payload, if any, with the stage's prefix.
void log_payload_check(std::string_view prefix, const PayloadError& error);

// Writes a whole block to a file by its path, creating or truncating it: the benchmark's source. The setup's
// own files outside its working folder go through held folders (held_folder.h).
Status<std::string> write_bytes_to_file(std::span<const unsigned char> bytes, std::string_view target);
// Writes a whole block to a new file (CREATE_NEW) and returns it held as WorkingFile describes, after
// checking that the held handle names the file written. No digest is checked here.
Expected<WorkingFile> write_and_hold(std::span<const unsigned char> bytes, std::string_view target);
// Milliseconds since 1970-01-01 UTC; 0 if the clock is set before that.
std::uint64_t unix_millis_now();
