#pragma once
// The version word in sing-box's "version" output.
#include <string>
#include <string_view>
#include <vector>

// The first white-space separated word that holds a point and begins with an ASCII digit; the output
// is read as UTF-8 with invalid bytes replaced. Empty when there is none.
std::string singbox_version_word(std::string_view output);
// "window.__singbox('<version>')".
std::string singbox_script(std::string_view version);
// Where the probe looks for the tool: "sing-box.exe" in each absolute folder of a PATH value, in order.
// Entries may be quoted. Empty and relative entries (".", "bin", "C:tools", "\\tools") are skipped: a
// program run elevated must not be picked up from the current folder or wherever that happens to be.
std::vector<std::string> singbox_candidates(std::string_view path_value);
