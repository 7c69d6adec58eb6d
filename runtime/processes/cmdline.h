#pragma once
// Windows command lines, built the way the C runtime's argument parser reads them back.
#include <string>
#include <string_view>
#include <vector>

// One argument, quoted when it is empty or holds a space or tab; backslashes before a quote doubled.
std::string quote_windows_arg(std::string_view arg);
// The program, then each argument, separated by single spaces.
std::string build_command_line(std::string_view program, const std::vector<std::string>& args);
// The log form of a command: program and arguments each as a quoted string, separated by spaces.
std::string command_log_form(std::string_view program, const std::vector<std::string>& args);
