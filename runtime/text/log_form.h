#pragma once
// The one form in which values appear inside setup-log lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A double quote, the text with \ and " escaped by a backslash and line breaks as \n and \r, a double quote.
std::string quoted_form(std::string_view text);
// Items (already in their own form) in square brackets, separated by ", ".
std::string list_form(const std::vector<std::string>& items);
// Every item as a quoted string, in a list.
std::string quoted_list(const std::vector<std::string>& items);
// None, or Some(value) with the value already in its own form.
std::string optional_form(const std::optional<std::string>& value);
// (a, b) with both parts already in their own form.
std::string pair_form(std::string_view a, std::string_view b);
std::string bool_form(bool value);

// "<system message without trailing line break> (os error <code>)".
std::string os_error_form(std::string_view system_message, std::int32_t code);
