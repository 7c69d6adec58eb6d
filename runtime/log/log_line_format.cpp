// The setup log's line form: the local time stamp in front of each message.
#include <cstdio>
#include <string>
#include <string_view>

std::string format_log_line(int year, int month, int day, int hour, int minute, int second, int millis,
                            std::string_view message) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", year, month, day, hour, minute, second,
                  millis);
    return std::string(stamp).append(message);
}
