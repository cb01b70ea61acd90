#include "extraction/winners_list.h"

#include "textio/safe_file_writer.h"

#include <cstdio>
#include <ctime>

namespace sortivo {

namespace {

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

LocalDateTime CurrentLocalDateTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(now.tv_nsec / 1000000)};
}

std::string ExtractionHeader(const LocalDateTime& when, char timeSeparator) {
    char text[128]; // room for any int in every field
    const int length = std::snprintf(text, sizeof text, "Extraction : %04d-%02d-%02d %02d%c%02d%c%02d.%03d",
                                     when.year, when.month, when.day, when.hour, timeSeparator, when.minute,
                                     timeSeparator, when.second, when.millisecond);
    return std::string(text, static_cast<size_t>(length));
}

char TimeSeparatorFromFormat(std::string_view timeFormat) {
    bool quoted = false;
    for (const char c : timeFormat) {
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (quoted || byte == ' ' || byte == '\t' || IsAsciiLetter(byte))
            continue;
        return byte < 0x80 ? c : ':';
    }
    return ':';
}

void SaveWinnersToFile(const std::string& path, const std::vector<std::string>& lines) {
    WriteTextLines(path, lines);
}

} // namespace sortivo
