#pragma once

#include "extraction/local_time.h"
#include "textio/text_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

// "Extraction : yyyy-mm-dd hh:nn:ss.zzz" with leading zeros, every ':' between
// hour, minutes and seconds being timeSeparator.
std::string ExtractionHeader(const LocalDateTime& when, char timeSeparator);

// The first character of the time separator in a locale's short time format
// ("HH:mm" -> ':', "HH.mm" -> '.'): the first character outside quoted text that
// is neither a letter nor a blank. ':' when there is none, or when it is not a
// single byte.
char TimeSeparatorFromFormat(std::string_view timeFormat);

// The winners box's content: the header, then one "rank name" line per pick.
// Each winning name is kept once however often it was drawn, so a draw with
// repeats costs memory for its picks, not for copies of the names.
class WinnersList {
  public:
    void Clear();

    // Replaces the list with a draw: `picks` are pool indices in draw order,
    // nameAt(index) gives a pool entry's bytes.
    template <class NameAt> void Set(std::string header, const std::vector<uint32_t>& picks, NameAt&& nameAt);

    size_t LineCount() const { return header_.empty() && picks_.empty() ? 0 : picks_.size() + 1; }
    // Line i (0 is the header), or its first maxBytes bytes.
    std::string Line(size_t i, size_t maxBytes = std::string::npos) const;
    // Index of a longest line (by bytes).
    size_t WidestLine() const { return widest_; }

    // Writes every line followed by CR LF; an empty list gives an empty file.
    // The old file is replaced only when the new one is complete.
    void SaveToFile(const std::string& path) const;

  private:
    void Index(const std::vector<uint32_t>& picks, std::vector<uint32_t>& firstUse);

    std::string header_;
    std::vector<uint32_t> picks_; // per rank: index into names_
    std::vector<std::string> names_;
    size_t widest_ = 0;
};

template <class NameAt>
void WinnersList::Set(std::string header, const std::vector<uint32_t>& picks, NameAt&& nameAt) {
    Clear();
    header_ = std::move(header);
    std::vector<uint32_t> firstUse; // pool indices in the order names_ holds them
    Index(picks, firstUse);
    names_.reserve(firstUse.size());
    for (const uint32_t poolIndex : firstUse)
        names_.emplace_back(std::string_view(nameAt(poolIndex)));
    size_t widestBytes = header_.size();
    for (size_t rank = 1; rank <= picks_.size(); ++rank) {
        const size_t bytes = names_[picks_[rank - 1]].size() + std::to_string(rank).size() + 1;
        if (bytes > widestBytes) {
            widestBytes = bytes;
            widest_ = rank;
        }
    }
}

} // namespace sortivo
