// How raw registry data becomes the setup's strings and numbers.
#include "runtime/registry/registry_decode.h"

#include "runtime/text/text.h"

std::optional<std::string> decode_registry_string(std::uint32_t type, std::string_view bytes) {
    if (type != kRegSz && type != kRegExpandSz && type != kRegMultiSz) return std::nullopt;
    std::string text = utf16le_bytes_to_utf8(bytes);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (type == kRegMultiSz) {
        for (char& c : text)
            if (c == '\0') c = '\n';
    }
    return text;
}

std::optional<std::uint32_t> decode_registry_dword(std::uint32_t type, std::string_view bytes) {
    if (bytes.size() != 4) return std::nullopt;
    const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    if (type == kRegDword) return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    if (type == kRegDwordBigEndian) return b(3) | (b(2) << 8) | (b(1) << 16) | (b(0) << 24);
    return std::nullopt;
}

std::string encode_registry_string(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    std::string out;
    out.reserve(units.size() * 2 + 2);
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    out.append(2, '\0');
    return out;
}
