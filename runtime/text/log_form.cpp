// The one form in which values appear inside setup-log lines.
#include "runtime/text/log_form.h"

std::string quoted_form(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string list_form(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out + "]";
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::vector<std::string> q;
    q.reserve(items.size());
    for (const auto& i : items) q.push_back(quoted_form(i));
    return list_form(q);
}

std::string optional_form(const std::optional<std::string>& value) {
    return value ? "Some(" + *value + ")" : std::string("None");
}

std::string pair_form(std::string_view a, std::string_view b) {
    return "(" + std::string(a) + ", " + std::string(b) + ")";
}

std::string bool_form(bool value) { return value ? "true" : "false"; }

std::string os_error_form(std::string_view message, std::int32_t code) {
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}
