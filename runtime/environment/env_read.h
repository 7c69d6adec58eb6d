#pragma once
// Reading an environment variable while other threads may change it, kept apart from the system call so
// the loop can be tested anywhere.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What one call of the system's reader gave: with a buffer too small (or none) the size it needs, the
// closing null included; with one large enough the length it copied, without the null; 0 when the
// variable is empty or not set, which not_set tells apart.
struct EnvCall {
    std::uint32_t result = 0;
    bool not_set = false;
};
using EnvReader = std::function<EnvCall(char16_t* buffer, std::uint32_t size)>;

// The variable's value: asked for its size, then read with a buffer of that size, and read again with a
// larger one for as long as the value has grown in between. Nothing when it is not set (also when it
// went between the calls).
std::optional<std::u16string> read_env_value(const EnvReader& read);
