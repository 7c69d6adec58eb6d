#pragma once
// The text form the records of a run are kept in: one item a line, its fields apart by tabs; tabs, line
// ends and the escape itself inside a field are written as %XX. Portable.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string escaped_field(std::string_view text);
// Nothing when an escape is cut short or not hexadecimal.
std::optional<std::string> unescaped_field(std::string_view text);
// Raw bytes as lower-case hexadecimal, and back (nothing for text that is not whole bytes of it).
std::string hex_of_bytes(std::string_view bytes);
std::optional<std::string> bytes_of_hex(std::string_view text);
// The fields of one line.
std::vector<std::string_view> split_fields(std::string_view line);
// The lines of a text that ends in a line feed; nothing when its last line is cut short.
std::optional<std::vector<std::string_view>> whole_lines(std::string_view text);

// A decimal number that is the whole field.
template <class T>
std::optional<T> number_field(std::string_view text) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}
