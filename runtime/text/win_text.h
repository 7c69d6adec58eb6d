#pragma once
// The UTF-8 <-> UTF-16 edge to the Windows API.
#include <string>
#include <string_view>

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
