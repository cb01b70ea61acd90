#pragma once

#include <chrono>
#include <string>

namespace sortivo {

// A moment as a clock shows it, to the millisecond.
struct LocalDateTime {
    int year, month, day, hour, minute, second, millisecond;
    int utcOffsetMinutes = 0; // how far the clock is ahead of UTC
};

// The local date and time at `when`, the milliseconds cut, not rounded.
LocalDateTime LocalDateTimeAt(std::chrono::system_clock::time_point when);
// The same for UTC.
LocalDateTime UtcDateTimeAt(std::chrono::system_clock::time_point when);

// "yyyy-mm-dd hh:nn:ss.zzz" with leading zeros, every ':' between hour,
// minutes and seconds being timeSeparator.
std::string DateTimeText(const LocalDateTime& when, char timeSeparator = ':');

} // namespace sortivo
