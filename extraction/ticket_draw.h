#pragma once

#include "extraction/random_source.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sortivo {

inline constexpr std::string_view kNobodyElseHoldsTicketsMessage =
    "Nobody is left to draw: nobody but this winner holds a ticket";

// A whole number in [0, m - 1], every value equally likely, for 1 <= m <=
// 2^64 - 1: DrawIndex when m < 2^32; otherwise the high half of the 128-bit
// product of m and a 64-bit u (two values of the stream, the first the high
// half), with the few u that would favour some values drawn again. Throws
// std::invalid_argument for m == 0.
uint64_t DrawIndex64(RandomSource& source, uint64_t m);

// The draw by tickets: competitor c (from 0) holds tickets[c] >= 1 tickets,
// at most 2^63 - 1 in all, and wins with a chance proportional to them.
// With repeats each winner is the holder of a pick in [0, T); without, a
// shuffle from the front in which each step picks among the tickets of the
// competitors not yet drawn (all of a winner's tickets leave with its win).
// These are the rules of a record of format 3; with one ticket each they
// draw exactly what DrawWinners draws. Throws sortivo::Error with the refusal
// message as DrawWinners does.
std::vector<uint32_t> DrawTicketWinners(RandomSource& source, const std::vector<uint64_t>& tickets,
                                        uint32_t k, bool allowDuplicates);

// Where each competitor's tickets lie, for the draws with repeats: competitor
// c holds [Start(c), Start(c) + tickets[c]).
class TicketRanges {
  public:
    explicit TicketRanges(const std::vector<uint64_t>& tickets);
    uint64_t Total() const { return ends_.empty() ? 0 : ends_.back(); }
    uint64_t Start(uint32_t c) const { return c == 0 ? 0 : ends_[c - 1]; }
    uint64_t TicketsOf(uint32_t c) const { return ends_[c] - Start(c); }
    // The competitor whose range holds ticket r < Total().
    uint32_t HolderOf(uint64_t r) const;
    // A winner: the holder of a pick in [0, Total()).
    uint32_t Draw(RandomSource& source) const { return HolderOf(DrawIndex64(source, Total())); }
    // The replacement of competitor c: one pick r in [0, Total() - tickets of
    // c), stepped over c's range when it reaches it, so that it never lands on
    // c. Throws sortivo::Error with kNobodyElseHoldsTicketsMessage when
    // nobody else holds a ticket.
    uint32_t DrawOtherThan(RandomSource& source, uint32_t c) const;

  private:
    std::vector<uint64_t> ends_; // running sums: ends_[c] = Start(c) + tickets[c]
};

} // namespace sortivo
