#pragma once
// The UTF-8 <-> UTF-16 edge to the Windows API.
#include <filesystem>
#include <string>
#include <string_view>

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// A path as UTF-8 text (characters that cannot be represented become U+FFFD).
std::string path_text(const std::filesystem::path& p);
// A path from UTF-8 text.
std::filesystem::path path_from(std::string_view utf8);
