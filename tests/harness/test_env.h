#pragma once
// The tests' own reading and setting of environment variables: the product reads its few through its one
// gate (runtime/environment/outside.h) and never sets any of the user's.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/text/win_text.h"

// The variable's value as UTF-8; nothing when it is not set.
inline std::optional<std::string> get_env(std::string_view name) {
    const std::wstring wname = widen(name);
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (size == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
    value.resize(n < size ? n : 0);
    return narrow(value);
}
// A folder named by the variable; nothing when it is unset or empty.
inline std::optional<std::string> env_folder(std::string_view name) {
    auto value = get_env(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}
inline bool set_env(std::string_view name, std::string_view value) {
    return SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()) != 0;
}
