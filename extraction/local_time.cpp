/*
 * Splits a time point into calendar fields, milliseconds and UTC offset, for the local zone or for
 * UTC through one shared helper, and formats such fields as text.
 */
#include "extraction/local_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace sortivo {

namespace {

enum class Clock { Local, Utc };

LocalDateTime DateTimeAt(std::chrono::system_clock::time_point when, Clock clock) {
    const int64_t ms = std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Division in C++ truncates toward zero, so negative values are shifted to round down, which
    // keeps the millisecond field within 0 to 999. For ms = -1 this gives (-1 - 999) / 1000 = -1
    // second, and the field becomes -1 + 1000 = 999.
    const auto seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm t{};
    if (clock == Clock::Local)
        ::localtime_r(&seconds, &t);
    else
        ::gmtime_r(&seconds, &t);
    return {t.tm_year + 1900,
            t.tm_mon + 1,
            t.tm_mday,
            t.tm_hour,
            t.tm_min,
            t.tm_sec,
            static_cast<int>(ms - int64_t{seconds} * 1000),
            static_cast<int>(t.tm_gmtoff / 60)};
}

} // namespace

LocalDateTime LocalDateTimeAt(std::chrono::system_clock::time_point when) {
    return DateTimeAt(when, Clock::Local);
}

LocalDateTime UtcDateTimeAt(std::chrono::system_clock::time_point when) {
    return DateTimeAt(when, Clock::Utc);
}

std::string DateTimeText(const LocalDateTime& when, char timeSeparator) {
    char text[128]; // room for any int in every field
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%c%02d%c%02d.%03d", when.year,
                                     when.month, when.day, when.hour, timeSeparator, when.minute,
                                     timeSeparator, when.second, when.millisecond);
    return std::string(text, static_cast<size_t>(length));
}

} // namespace sortivo
