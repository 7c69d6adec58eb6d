// Windows command lines, built the way the C runtime's argument parser reads them back.
#include "runtime/processes/cmdline.h"

#include "runtime/text/log_form.h"

std::string quote_windows_arg(std::string_view arg) {
    const bool needs = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    if (!needs && arg.find('"') == std::string_view::npos) return std::string(arg);
    std::string out;
    if (needs) out.push_back('"');
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes are doubled only when a closing quote follows them.
    out.append(needs ? backslashes * 2 : backslashes, '\\');
    if (needs) out.push_back('"');
    return out;
}

std::string build_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quote_windows_arg(program);
    for (const auto& a : args) {
        line.push_back(' ');
        line += quote_windows_arg(a);
    }
    return line;
}

std::string command_log_form(std::string_view program, const std::vector<std::string>& args) {
    std::string out = quoted_form(program);
    for (const auto& a : args) out += " " + quoted_form(a);
    return out;
}
