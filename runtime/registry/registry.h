#pragma once
// The one registry layer: fixed ways of opening keys and reading strings and numbers. Errors are
// Windows error codes; callers mostly test for success. No WOW64 view flag is ever added.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"

// An open key, closed exactly once when its owner lets go of it. Roots are never wrapped.
using RegKey = UniqueHandle<HKEY, handle_detail::close_key, nullptr>;

Expected<RegKey, LONG> open_key(HKEY parent, std::string_view path, REGSAM access);
Expected<RegKey, LONG> open_key(const RegKey& parent, std::string_view path, REGSAM access);
Expected<std::string, LONG> read_string(const RegKey& key, std::string_view name);
Expected<std::uint32_t, LONG> read_dword(const RegKey& key, std::string_view name);
LONG set_string(const RegKey& key, std::string_view name, std::string_view text);
LONG delete_value(const RegKey& key, std::string_view name);
LONG delete_tree(HKEY parent, std::string_view path);
// Subkey names by index; an index whose name cannot be read is an error entry, and enumeration goes on.
std::vector<Expected<std::string, LONG>> list_subkeys(const RegKey& key);
