#include "extraction/winners_list.h"

#include "textio/safe_file_writer.h"

#include <cstdio>
#include <unordered_map>

namespace sortivo {

namespace {

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::string ExtractionHeader(const LocalDateTime& when, char timeSeparator) {
    return "Extraction : " + DateTimeText(when, timeSeparator);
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

void WinnersList::Clear() {
    header_.clear();
    picks_.clear();
    names_.clear();
    widest_ = 0;
}

void WinnersList::Index(const std::vector<uint32_t>& picks, std::vector<uint32_t>& firstUse) {
    std::unordered_map<uint32_t, uint32_t> slotOf;
    slotOf.reserve(picks.size());
    picks_.reserve(picks.size());
    for (const uint32_t poolIndex : picks) {
        const auto [it, added] = slotOf.try_emplace(poolIndex, static_cast<uint32_t>(firstUse.size()));
        if (added)
            firstUse.push_back(poolIndex);
        picks_.push_back(it->second);
    }
}

std::string WinnersList::Line(size_t i, size_t maxBytes) const {
    if (i == 0)
        return header_.substr(0, maxBytes);
    std::string line;
    AppendNumberedLine(line, i, std::string_view(names_[picks_[i - 1]]).substr(0, maxBytes));
    if (line.size() > maxBytes)
        line.resize(maxBytes);
    return line;
}

void WinnersList::SaveToFile(const std::string& path) const {
    SafeFileWriter out(path);
    std::string number;
    for (size_t i = 0; i < LineCount(); ++i) {
        if (i == 0) {
            out.Write(header_);
        } else {
            number.clear();
            AppendNumberedLine(number, i, {});
            out.Write(number);
            out.Write(names_[picks_[i - 1]]);
        }
        out.Write("\r\n");
    }
    out.Commit();
}

} // namespace sortivo
