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
// Where the probe looks for the tool: "sing-box.exe" in each of the folders, in order. The folders are the
// search path's entries on local fixed disks (search_path_entries in runtime/environment/outside.h): a program run
// elevated is never picked up from the current folder, a share or a disk someone put in.
std::vector<std::string> singbox_candidates(const std::vector<std::string>& folders);
