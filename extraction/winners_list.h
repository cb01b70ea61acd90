#pragma once

#include "textio/text_value.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

struct LocalDateTime {
    int year, month, day, hour, minute, second, millisecond;
};

// The local date and time now, to the millisecond.
LocalDateTime CurrentLocalDateTime();

// "Extraction : yyyy-mm-dd hh:nn:ss.zzz" with leading zeros, every ':' between
// hour, minutes and seconds being timeSeparator.
std::string ExtractionHeader(const LocalDateTime& when, char timeSeparator);

// The first character of the time separator in a locale's short time format
// ("HH:mm" -> ':', "HH.mm" -> '.'): the first character outside quoted text that
// is neither a letter nor a blank. ':' when there is none, or when it is not a
// single byte.
char TimeSeparatorFromFormat(std::string_view timeFormat);

namespace detail {
constexpr size_t DecimalDigits(size_t value) {
    size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}
} // namespace detail

// The winners box's text: the header line, then "rank name" for every pick
// (ranks from 1), lines separated by LF. nameAt(index) gives the pool entry.
template <class NameAt>
std::string WinnersBoxText(std::string_view header, std::span<const uint32_t> picks, NameAt&& nameAt) {
    // Sized up front: a long draw makes a text of megabytes, and growing it by
    // doubling would copy it and touch fresh memory several times.
    size_t size = header.size();
    for (size_t rank = 0; rank < picks.size(); ++rank)
        size += 1 + detail::DecimalDigits(rank + 1) + 1 + std::string_view(nameAt(picks[rank])).size();
    std::string text;
    text.reserve(size);
    text.append(header);
    for (size_t rank = 0; rank < picks.size(); ++rank) {
        text += '\n';
        AppendNumberedLine(text, rank + 1, std::string_view(nameAt(picks[rank])));
    }
    return text;
}

// Writes the lines, each followed by CR LF. The file is replaced only once it is
// written whole; on failure sortivo::Error carries the user-facing message and
// an earlier file at path is left as it was.
void SaveWinnersToFile(const std::string& path, const std::vector<std::string>& lines);

} // namespace sortivo
