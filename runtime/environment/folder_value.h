#pragma once
// How a folder the registry names (REG_SZ or REG_EXPAND_SZ) becomes a path, kept apart from the registry
// so it can be tested anywhere. No Windows include.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The value of one %NAME% in a folder value (the name as written, without its percent signs): the
// system's own value for it, never the process environment's; nothing when it has none.
using FolderVariableFn = std::function<std::optional<std::string>(std::string_view name)>;

// The value with each %NAME% replaced by its value. Nothing when a name has no value, a percent sign is
// left open or a name is empty ("%%"): a folder that cannot be named without guessing is no folder.
std::optional<std::string> expand_folder_value(std::string_view value, const FolderVariableFn& variable);
