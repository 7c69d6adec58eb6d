#pragma once
// What goes into the log bundle and in which order; the file reading and writing is the caller's.
#include <string>
#include <string_view>
#include <vector>

// "QUARN-GAME-setup-log-YYYYMMDD-HHMMSS.txt".
std::string log_bundle_file_name(int year, int month, int day, int hour, int minute, int second);
// "msi-*.log", compared exactly (lower case).
bool is_msi_log_name(std::string_view name);
// Ascending by path, part by part, each part compared by its bytes (code point order).
void sort_bundle_paths(std::vector<std::string>& paths);
// "\n\n===== <path> =====\n".
std::string bundle_section_header(std::string_view path);
// A file's bytes as text: UTF-16 LE after a byte-order mark, otherwise UTF-8; invalid parts replaced.
std::string bundle_section_text(std::string_view bytes);
// "(could not read: <error>)\n".
std::string bundle_unreadable_line(std::string_view error);

struct BundleSection {
    std::string path;
    bool readable = true;
    std::string bytes_or_error;  // the file's bytes, or the error text when it could not be read
};
// The sections one after another, each with its header.
std::string assemble_log_bundle(const std::vector<BundleSection>& sections);
