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
//
// Replacements follow the winners asked, each marked with the line it
// replaces, and a replaced line says by which: "2 Bob (replaced by 4)",
// "4 Carl (replaces 2)", "5 Dora (replaces 4)" after "4 Carl (replaces 2,
// replaced by 5)". Each line still holds one name, so the file reads as the
// box does.
class WinnersList {
  public:
    void Clear();

    // Replaces the list with a draw: `picks` are pool indices in draw order,
    // nameAt(index) gives a pool entry's bytes. The last replacedRanks.size()
    // picks are replacements, each for the line (from 1) of the same place in
    // `replacedRanks`.
    template <class NameAt>
    void Set(std::string header, const std::vector<uint32_t>& picks, NameAt&& nameAt,
             const std::vector<uint32_t>& replacedRanks = {});

    size_t LineCount() const { return header_.empty() && picks_.empty() ? 0 : picks_.size() + 1; }
    // Line i (0 is the header), or its first maxBytes bytes.
    std::string Line(size_t i, size_t maxBytes = std::string::npos) const;
    // The name on line i (from 1), without its number or mark.
    const std::string& Name(size_t i) const { return names_[picks_[i - 1]]; }
    // True when line i (from 1) has been replaced.
    bool IsReplaced(size_t i) const { return i >= 1 && i <= replacedBy_.size() && replacedBy_[i - 1] != 0; }
    // Index of a longest line (by bytes).
    size_t WidestLine() const { return widest_; }

    // Writes every line followed by CR LF; an empty list gives an empty file.
    // The old file is replaced only when the new one is complete.
    void SaveToFile(const std::string& path) const;

  private:
    void Index(const std::vector<uint32_t>& picks, std::vector<uint32_t>& firstUse);
    void Mark(const std::vector<uint32_t>& replacedRanks);
    // " (replaces 2)", " (replaced by 4)", " (replaces 2, replaced by 5)" or
    // nothing, for line i (from 1).
    std::string MarkOf(size_t i) const;

    std::string header_;
    std::vector<uint32_t> picks_; // per rank: index into names_
    std::vector<std::string> names_;
    size_t winnersAsked_ = 0;
    std::vector<uint32_t> replaces_;   // per replacement (line winnersAsked_ + 1 on): the line it replaces
    std::vector<uint32_t> replacedBy_; // per line: the line that replaces it, 0 for none
    size_t widest_ = 0;
};

template <class NameAt>
void WinnersList::Set(std::string header, const std::vector<uint32_t>& picks, NameAt&& nameAt,
                      const std::vector<uint32_t>& replacedRanks) {
    Clear();
    header_ = std::move(header);
    std::vector<uint32_t> firstUse; // pool indices in the order names_ holds them
    Index(picks, firstUse);
    Mark(replacedRanks);
    names_.reserve(firstUse.size());
    for (const uint32_t poolIndex : firstUse)
        names_.emplace_back(std::string_view(nameAt(poolIndex)));
    size_t widestBytes = header_.size();
    for (size_t rank = 1; rank <= picks_.size(); ++rank) {
        const size_t bytes =
            names_[picks_[rank - 1]].size() + std::to_string(rank).size() + 1 + MarkOf(rank).size();
        if (bytes > widestBytes) {
            widestBytes = bytes;
            widest_ = rank;
        }
    }
}

} // namespace sortivo
