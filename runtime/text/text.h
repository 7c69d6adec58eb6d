#pragma once
// UTF-8 / UTF-16 conversion and the Unicode text rules the setup relies on. No Windows include.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Invalid UTF-8 becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);
// Bytes read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// How little-endian UTF-16 bytes are taken where readers differ.
enum class Utf16le {
    // Surrogate pairs joined, an unpaired surrogate U+FFFD, an odd last byte ignored.
    Paired,
    // Unit by unit: every surrogate unit dropped, an odd last byte a unit of its own (how an MSI log
    // is read when its classification is decided).
    UnitWise,
};
// Bytes taken in pairs as little-endian UTF-16 units, decoded lossily.
std::string utf16le_bytes_to_utf8(std::string_view bytes, Utf16le rule = Utf16le::Paired);

// The full Unicode lower-case mapping (multi-character mappings included).
std::string to_lower_full(std::string_view utf8);

// White space in the Unicode sense (the White_Space property).
bool is_unicode_space(char32_t c);
std::string trim_unicode(std::string_view utf8);
// Words separated by runs of Unicode white space; empty words are skipped.
std::vector<std::string> split_unicode_whitespace(std::string_view utf8);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
// The parts one after another: one allocation, where a chain of + makes a string for every step.
std::string concat(std::initializer_list<std::string_view> parts);

// Integers as text without the C library's formatter, which would bring its floating-point half along.
// Decimal digits, zero-padded to at least `width`: (7, 2) -> "07".
std::string padded_decimal(std::uint64_t value, std::size_t width);
// "0x" and eight upper-case hex digits, as Windows writes its codes: 0x80070005.
std::string hex_code(std::uint32_t value);
// Milliseconds as seconds with one decimal, to the nearest tenth (a half up): 1250 -> "1.3", 40 -> "0.0".
std::string tenths_of_second(std::uint64_t millis);
