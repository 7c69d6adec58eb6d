#pragma once
// How raw registry data becomes the setup's strings and numbers. No Windows include.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Registry value types, as Windows numbers them.
enum RegType : std::uint32_t {
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegDwordBigEndian = 5,
    kRegMultiSz = 7,
    kRegQword = 11,
};

// REG_SZ, REG_EXPAND_SZ (unexpanded) and REG_MULTI_SZ: little-endian UTF-16 (odd last byte ignored),
// invalid units replaced, trailing zero characters removed; inner zeros of a multi-string become line
// feeds. Any other type: nothing.
std::optional<std::string> decode_registry_string(std::uint32_t type, std::string_view bytes);
// REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN of exactly four bytes; anything else: nothing.
std::optional<std::uint32_t> decode_registry_dword(std::uint32_t type, std::string_view bytes);
// REG_SZ data for a text: UTF-16LE plus one terminating zero character.
std::string encode_registry_string(std::string_view utf8);
