#pragma once
// Windows CNG (bcrypt.dll, loaded from the system folder only): SHA-256 and the system's random bytes.
#include <windows.h>

#include <array>
#include <span>
#include <string>

#include "runtime/base/expected.h"

using Sha256 = std::array<unsigned char, 32>;

// The SHA-256 of a file's whole content, read from its start through the given handle (which needs
// read access). Error: the system's error text.
Expected<Sha256> sha256_of_file(HANDLE file);
// Fills out with random bytes from the system's generator.
Status<std::string> random_bytes(std::span<unsigned char> out);
