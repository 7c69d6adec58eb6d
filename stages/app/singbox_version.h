#pragma once
// The version word in sing-box's "version" output.
#include <string>
#include <string_view>

// The first white-space separated word that holds a point and begins with an ASCII digit; the output
// is read as UTF-8 with invalid bytes replaced. Empty when there is none.
std::string singbox_version_word(std::string_view output);
// "window.__singbox('<version>')".
std::string singbox_script(std::string_view version);
