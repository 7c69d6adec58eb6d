// Command lines: what quote_windows_arg and build_command_line write is read back, by the documented
// rules of the C runtime and CommandLineToArgvW, as exactly the program and arguments given; the log
// form of a command reads back as its parts too.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "runtime/processes/cmdline.h"
#include "runtime/text/log_form.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The documented parse of a Windows command line. The program name: up to the next double quote when
// it starts with one (no escapes), else up to the first space or tab. Each argument after it: separated
// by spaces and tabs outside quotes; a double quote toggles quoting; 2n backslashes before a quote give
// n backslashes and the quote toggles, 2n+1 give n and a literal quote; backslashes elsewhere are
// literal; inside quotes, two double quotes give one literal quote.
std::vector<std::string> parse_windows_command_line(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '"') {
        const std::size_t close = s.find('"', 1);
        out.emplace_back(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        i = close == std::string_view::npos ? s.size() : close + 1;
    } else {
        while (i < s.size() && !is_blank(s[i])) ++i;
        out.emplace_back(s.substr(0, i));
    }
    for (;;) {
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i >= s.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < s.size() && (quoted || !is_blank(s[i]))) {
            if (s[i] == '\\') {
                std::size_t n = 0;
                while (i < s.size() && s[i] == '\\') ++n, ++i;
                if (i < s.size() && s[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (s[i] == '"') {
                if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(s[i++]);
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

// The log form's quoted strings, separated by single spaces, read back; nothing when malformed.
bool read_log_form(std::string_view s, std::vector<std::string>& parts) {
    parts.clear();
    std::size_t i = 0;
    while (true) {
        if (i >= s.size() || s[i] != '"') return false;
        std::string part;
        for (++i;; ++i) {
            if (i >= s.size()) return false;
            if (s[i] == '"') break;
            if (s[i] != '\\') {
                part.push_back(s[i]);
                continue;
            }
            if (++i >= s.size()) return false;
            switch (s[i]) {
                case '\\': part.push_back('\\'); break;
                case '"': part.push_back('"'); break;
                case 'n': part.push_back('\n'); break;
                case 'r': part.push_back('\r'); break;
                default: return false;
            }
        }
        parts.push_back(std::move(part));
        ++i;
        if (i == s.size()) return true;
        if (s[i] != ' ') return false;
        ++i;
    }
}

std::string without_nul(std::string s) {
    std::erase(s, '\0');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // A program path holds no double quote and does not end in a backslash; the line is handed to the
    // system zero-terminated, so no part holds a NUL.
    std::string program = without_nul(in.ConsumeRandomLengthString(64));
    std::erase(program, '"');
    while (!program.empty() && program.back() == '\\') program.pop_back();
    std::vector<std::string> args;
    const int count = in.ConsumeIntegralInRange(0, 6);
    for (int k = 0; k < count; ++k) args.push_back(without_nul(in.ConsumeRandomLengthString(64)));

    std::vector<std::string> expected{program};
    expected.insert(expected.end(), args.begin(), args.end());
    FUZZ_CHECK(parse_windows_command_line(build_command_line(program, args)) == expected,
               "the command line reads back as program and arguments");
    for (const auto& a : args) {
        const auto one = parse_windows_command_line("x " + quote_windows_arg(a));
        FUZZ_CHECK(one.size() == 2 && one[1] == a, "one quoted argument reads back as itself");
    }

    std::vector<std::string> logged;
    FUZZ_CHECK(read_log_form(command_log_form(program, args), logged) && logged == expected,
               "the log form reads back as program and arguments");
    return 0;
}
