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

// The tickets of all, checked as the draws check them: each at least 1, at
// most 2^63 - 1 in all. Throws sortivo::Error (std::invalid_argument for 0).
uint64_t TotalOf(const std::vector<uint64_t>& tickets);

// Which rule a draw by tickets follows: the documented one, which anyone can
// replay from a public seed, or DrawTicketWinnersFast's, for the system source.
enum class TicketDraw { Replayable, System };

// The same odds for a draw nobody replays (the system source): each pick is
// a competitor drawn uniformly and kept with a chance of its tickets against
// the most anyone holds (and, without repeats, only when not drawn yet), so a
// pick costs a couple of numbers and no pass over the pool; when that would
// take more than a few tries a pick, it goes on as DrawTicketWinners does.
// Every winner is as likely as by DrawTicketWinners, but the winners differ:
// a draw from a public seed is always DrawTicketWinners's.
std::vector<uint32_t> DrawTicketWinnersFast(RandomSource& source, const std::vector<uint64_t>& tickets,
                                            uint32_t k, bool allowDuplicates);

// Where each competitor's tickets lie, for the draws with repeats: competitor
// c holds [Start(c), Start(c) + tickets[c]). It reads the tickets where they
// are (they must outlive it, unchanged) and keeps the running sum of each
// block of kBlock competitors only: the holder of a ticket is a search among
// the blocks, small enough to stay in the cache, then a walk along one block.
class TicketRanges {
  public:
    static constexpr size_t kBlock = 64;

    explicit TicketRanges(const std::vector<uint64_t>& tickets);
    uint64_t Total() const { return blockEnds_.empty() ? 0 : blockEnds_.back(); }
    uint64_t Start(uint32_t c) const;
    uint64_t TicketsOf(uint32_t c) const { return tickets_[c]; }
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
    const uint64_t* tickets_;
    size_t n_;
    std::vector<uint64_t> blockEnds_; // the tickets of blocks 0..b, for each block b
};

} // namespace sortivo
