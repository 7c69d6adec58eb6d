// What goes into the log bundle and in which order.
#include "runtime/log_bundle/log_bundle_content.h"

#include <algorithm>

#include "runtime/text/text.h"

std::string log_bundle_file_name(int year, int month, int day, int hour, int minute, int second) {
    const auto two = [](int v) { return padded_decimal(static_cast<std::uint64_t>(v), 2); };
    return concat({"QUARN-GAME-setup-log-", padded_decimal(static_cast<std::uint64_t>(year), 4), two(month), two(day),
                   "-", two(hour), two(minute), two(second), ".txt"});
}

bool is_msi_log_name(std::string_view name) { return starts_with(name, "msi-") && ends_with(name, ".log"); }

namespace {
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}
}  // namespace

void sort_bundle_paths(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        const auto pa = path_parts(a), pb = path_parts(b);
        // UTF-8 bytes compared unsigned keep code point order.
        return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end(),
                                            [](std::string_view x, std::string_view y) { return x.compare(y) < 0; });
    });
}

std::string bundle_section_header(std::string_view path) { return "\n\n===== " + std::string(path) + " =====\n"; }

std::string bundle_section_text(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return utf16le_bytes_to_utf8(bytes.substr(2));
    return utf8_lossy(bytes);
}

std::string bundle_unreadable_line(std::string_view error) { return "(could not read: " + std::string(error) + ")\n"; }

std::string assemble_log_bundle(const std::vector<BundleSection>& sections) {
    std::string out;
    for (const BundleSection& s : sections) {
        out += bundle_section_header(s.path);
        out += s.readable ? bundle_section_text(s.bytes_or_error) : bundle_unreadable_line(s.bytes_or_error);
    }
    return out;
}
