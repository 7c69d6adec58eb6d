#pragma once
// What every harness shares: a failed property stops the run with a message (libFuzzer then saves the
// input), an independent UTF-8 validator, and a reader of single-quoted script strings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/text/text.h"

#define FUZZ_CHECK(cond, what)                                                                            \
    do {                                                                                                  \
        if (!(cond)) {                                                                                    \
            std::fprintf(stderr, "property failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, what, #cond); \
            std::abort();                                                                                 \
        }                                                                                                 \
    } while (0)

namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Well-formed UTF-8 after the Unicode standard's table of well-formed byte sequences.
inline bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto in = [&](std::size_t k, unsigned lo, unsigned hi) { return k < s.size() && at(k) >= lo && at(k) <= hi; };
    while (i < s.size()) {
        const unsigned b = at(i);
        if (b <= 0x7F) {
            i += 1;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) {
            i += 2;
            continue;
        }
        if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) {
            i += 3;
            continue;
        }
        if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF)) {
            i += 3;
            continue;
        }
        if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) {
            i += 3;
            continue;
        }
        if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
            i += 4;
            continue;
        }
        if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
            i += 4;
            continue;
        }
        if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
            i += 4;
            continue;
        }
        return false;
    }
    return true;
}

// UTF-16 units as little-endian bytes, the way Windows writes them to files.
inline std::string utf16le_bytes(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
}

inline bool has_unpaired_surrogate(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
        } else if (s[i] >= 0xD800 && s[i] <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

inline bool is_js_line_terminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

inline int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads the script string literal whose opening single quote is just before `pos`, by the language's
// grammar for string literals, strictly: a raw line terminator (the older grammar's rule for U+2028 and
// U+2029 too), a line continuation, a legacy octal escape, a malformed \x or \u escape, and a NUL (the
// script reaches the web view as a zero-terminated string) all make the literal unreadable. Returns the
// index of the closing quote, or npos; `decoded` receives the string's value.
inline std::size_t read_js_single_quoted(std::u16string_view s, std::size_t pos, std::u16string& decoded) {
    constexpr std::size_t npos = std::u16string_view::npos;
    decoded.clear();
    std::size_t i = pos;
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c == u'\'') return i;
        if (c == 0 || is_js_line_terminator(c)) return npos;
        if (c != u'\\') {
            decoded.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) return npos;
        const char16_t e = s[i + 1];
        i += 2;
        switch (e) {
            case u'b': decoded.push_back(u'\b'); break;
            case u'f': decoded.push_back(u'\f'); break;
            case u'n': decoded.push_back(u'\n'); break;
            case u'r': decoded.push_back(u'\r'); break;
            case u't': decoded.push_back(u'\t'); break;
            case u'v': decoded.push_back(u'\v'); break;
            case u'0':
                if (i < s.size() && s[i] >= u'0' && s[i] <= u'9') return npos;
                decoded.push_back(0);
                break;
            case u'x': {
                if (i + 2 > s.size() || hex_value(s[i]) < 0 || hex_value(s[i + 1]) < 0) return npos;
                decoded.push_back(static_cast<char16_t>(hex_value(s[i]) * 16 + hex_value(s[i + 1])));
                i += 2;
                break;
            }
            case u'u': {
                if (i + 4 > s.size()) return npos;
                unsigned v = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = hex_value(s[i + k]);
                    if (h < 0) return npos;
                    v = v * 16 + static_cast<unsigned>(h);
                }
                decoded.push_back(static_cast<char16_t>(v));
                i += 4;
                break;
            }
            default:
                if (e == 0 || is_js_line_terminator(e) || (e >= u'1' && e <= u'9')) return npos;
                decoded.push_back(e);  // any other escaped character stands for itself
        }
    }
    return npos;
}

// Whether a script text could end the script element it were placed in, or open an HTML comment there.
inline bool could_end_script_element(std::u16string_view s) {
    return s.find(u"</") != std::u16string_view::npos || s.find(u"<!") != std::u16string_view::npos;
}

inline std::string without_cr(std::string_view text) { return replace_all(text, "\r", ""); }

// A script call built as `open` (ending in the opening quote), the escaped text and `close` (beginning
// with the closing quote), as the web view receives it in UTF-16: the string must end at that closing
// quote and read back as the text (carriage returns dropped, as the escaping does), and nothing in it may
// end a script element.
inline void check_quoted_call(std::string_view script, std::string_view open, std::string_view text,
                              std::string_view close) {
    FUZZ_CHECK(starts_with(script, open) && ends_with(script, close), "call shape");
    const std::u16string wide = utf8_to_utf16(script);
    const std::size_t start = utf8_to_utf16(open).size();
    std::u16string decoded;
    const std::size_t end = read_js_single_quoted(wide, start, decoded);
    FUZZ_CHECK(end != std::u16string::npos, "the string literal is readable");
    FUZZ_CHECK(end == wide.size() - utf8_to_utf16(close).size(), "the string ends at its own closing quote");
    FUZZ_CHECK(decoded == utf8_to_utf16(without_cr(text)), "the string reads back as the text");
    FUZZ_CHECK(!could_end_script_element(wide.substr(start, end - start)), "nothing that ends a script element");
}

}  // namespace fuzz
