// The setup log's line form: the local time stamp in front of each message.
#include <string>
#include <string_view>

#include "runtime/text/text.h"

std::string format_log_line(int year, int month, int day, int hour, int minute, int second, int millis,
                            std::string_view message) {
    const auto two = [](int v) { return padded_decimal(static_cast<std::uint64_t>(v), 2); };
    return concat({"[", padded_decimal(static_cast<std::uint64_t>(year), 4), "-", two(month), "-", two(day), " ",
                   two(hour), ":", two(minute), ":", two(second), ".",
                   padded_decimal(static_cast<std::uint64_t>(millis), 3), "] ", message});
}
