/*
 * Turns a draw's picks into numbered text lines, for reading one at a time or writing to a file.
 * Each distinct competitor gets a slot in names_, and picks_ holds slots, so repeated winners
 * share one name. Index has to fill picks_ before Mark runs, because Mark sizes its replacement
 * tables from it and MarkOf then reads them.
 */
#include "extraction/winners_list.h"

#include "textio/safe_file_writer.h"

#include <algorithm>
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

// Returns the first unquoted character that is not a space, tab or ASCII letter: "HH.mm" gives
// '.', while "HH'h'mm" finds none and falls back to ':'. A non-ASCII byte also gives ':', since
// one char cannot hold a multibyte separator.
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
    winnersAsked_ = 0;
    replaces_.clear();
    replacedBy_.clear();
    widest_ = 0;
}

void WinnersList::Mark(const std::vector<uint32_t>& replacedRanks) {
    // Only ranks of earlier lines can be marked; anything else is no replacement.
    const size_t lines = picks_.size();
    const size_t replacements = std::min(replacedRanks.size(), lines);
    winnersAsked_ = lines - replacements;
    replaces_.assign(replacedRanks.end() - static_cast<std::ptrdiff_t>(replacements), replacedRanks.end());
    replacedBy_.assign(lines, 0);
    for (size_t r = 0; r < replaces_.size(); ++r) {
        const size_t line = winnersAsked_ + r + 1;
        if (replaces_[r] >= 1 && replaces_[r] < line)
            replacedBy_[replaces_[r] - 1] = static_cast<uint32_t>(line);
        else
            replaces_[r] = 0;
    }
}

// Takes i from 1; 0 would index before the start of replacedBy_.
std::string WinnersList::MarkOf(size_t i) const {
    const uint32_t replaces = i > winnersAsked_ ? replaces_[i - winnersAsked_ - 1] : 0;
    const uint32_t replacedBy = replacedBy_[i - 1];
    if (!replaces && !replacedBy)
        return {};
    std::string mark = " (";
    if (replaces)
        mark += "replaces " + std::to_string(replaces);
    if (replaces && replacedBy)
        mark += ", ";
    if (replacedBy)
        mark += "replaced by " + std::to_string(replacedBy);
    mark += ')';
    return mark;
}

void WinnersList::Index(const std::vector<uint32_t>& picks, std::vector<uint32_t>& firstUse) {
    std::unordered_map<uint32_t, uint32_t> slotOf;
    slotOf.reserve(picks.size());
    picks_.reserve(picks.size());
    for (const uint32_t poolIndex : picks) {
        // The slot is the position the pool index is about to take in firstUse: from empty lists,
        // picks 7, 3, 7 give firstUse {7, 3} and picks_ {0, 1, 0}.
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
    if (line.size() < maxBytes)
        line += MarkOf(i);
    // The name alone may fill maxBytes, so the number and mark can still push the line over.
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
            out.Write(MarkOf(i));
        }
        out.Write("\r\n");
    }
    // Comes after the last write, so an exception in the loop skips it.
    out.Commit();
}

} // namespace sortivo
