#include "extraction/ticket_draw.h"

#include "extraction/draw.h"
#include "textio/error.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace sortivo {

namespace {

__extension__ typedef unsigned __int128 Uint128; // GCC's and Clang's: one multiply on 64-bit targets

uint64_t Next64(RandomSource& source) {
    const uint64_t high = source.Next32();
    return high << 32 | source.Next32();
}

// The tickets of the competitor at each position of the shuffle, as a
// Fenwick tree: the walk from position i to the first position whose running
// sum exceeds r is one descent from the root, and moving a competitor's
// tickets is one climb.
class TicketTree {
  public:
    explicit TicketTree(const std::vector<uint64_t>& tickets)
        : n_(tickets.size()), top_(n_ == 0 ? 0 : std::bit_floor(n_)) {
        tree_.reserve(n_ + 1);
        tree_.push_back(0);
        tree_.insert(tree_.end(), tickets.begin(), tickets.end());
        for (size_t k = 1; k <= n_; ++k)
            if (const size_t parent = k + (k & (0 - k)); parent <= n_)
                tree_[parent] += tree_[k];
    }

    // The first position (from 0) whose running sum of tickets exceeds r.
    size_t Find(uint64_t r) const {
        size_t j = 0;
        for (size_t step = top_; step != 0; step >>= 1) {
            if (j + step <= n_ && tree_[j + step] <= r) {
                j += step;
                r -= tree_[j];
            }
        }
        return j;
    }
    // Adds delta (modulo 2^64, so a loss too) to the tickets at position p.
    void Add(size_t p, uint64_t delta) {
        for (size_t k = p + 1; k <= n_; k += k & (0 - k))
            tree_[k] += delta;
    }

  private:
    size_t n_;
    size_t top_;
    std::vector<uint64_t> tree_; // from 1; tree_[k] sums the (k & -k) positions ending at k
};

void CheckTickets(const std::vector<uint64_t>& tickets) {
    uint64_t total = 0;
    for (const uint64_t t : tickets) {
        if (t == 0)
            throw std::invalid_argument("a competitor holds at least one ticket");
        if (t > (uint64_t{1} << 63) - 1 - total)
            throw Error(
                "The competitors hold more than 9223372036854775807 tickets in all, the most a draw takes");
        total += t;
    }
}

std::vector<uint32_t> WeightedShuffle(RandomSource& source, const std::vector<uint64_t>& tickets,
                                      uint32_t k) {
    const size_t n = tickets.size();
    TicketTree tree(tickets);
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), uint32_t{0});
    uint64_t left = std::accumulate(tickets.begin(), tickets.end(), uint64_t{0});
    std::vector<uint32_t> winners(k);
    for (uint32_t i = 0; i < k; ++i) {
        const size_t j = tree.Find(DrawIndex64(source, left));
        const uint32_t atI = order[i], atJ = order[j];
        // Position i now holds the drawn competitor, whose tickets leave;
        // position j holds the one that was at i.
        tree.Add(i, 0 - tickets[atI]);
        if (j != i)
            tree.Add(j, tickets[atI] - tickets[atJ]);
        std::swap(order[i], order[j]);
        winners[i] = atJ;
        left -= tickets[atJ];
    }
    return winners;
}

} // namespace

uint64_t DrawIndex64(RandomSource& source, uint64_t m) {
    if (m == 0)
        throw std::invalid_argument("DrawIndex64: empty range");
    if (m <= std::numeric_limits<uint32_t>::max())
        return DrawIndex(source, static_cast<uint32_t>(m));
    Uint128 p = static_cast<Uint128>(Next64(source)) * m;
    if (static_cast<uint64_t>(p) < m) {
        const uint64_t threshold = (0 - m) % m; // 2^64 mod m
        while (static_cast<uint64_t>(p) < threshold)
            p = static_cast<Uint128>(Next64(source)) * m;
    }
    return static_cast<uint64_t>(p >> 64);
}

TicketRanges::TicketRanges(const std::vector<uint64_t>& tickets) : ends_(tickets.size()) {
    CheckTickets(tickets);
    std::partial_sum(tickets.begin(), tickets.end(), ends_.begin());
}

uint32_t TicketRanges::HolderOf(uint64_t r) const {
    return static_cast<uint32_t>(std::upper_bound(ends_.begin(), ends_.end(), r) - ends_.begin());
}

uint32_t TicketRanges::DrawOtherThan(RandomSource& source, uint32_t c) const {
    const uint64_t own = TicketsOf(c);
    const uint64_t others = Total() - own;
    if (others == 0)
        throw Error(std::string(kNobodyElseHoldsTicketsMessage));
    uint64_t r = DrawIndex64(source, others);
    if (r >= Start(c))
        r += own;
    return HolderOf(r);
}

std::vector<uint32_t> DrawTicketWinners(RandomSource& source, const std::vector<uint64_t>& tickets,
                                        uint32_t k, bool allowDuplicates) {
    const size_t n = tickets.size();
    if (const std::string_view refusal = ExtractionRefusal(n, k, allowDuplicates); !refusal.empty())
        throw Error(std::string(refusal));
    if (n > std::numeric_limits<uint32_t>::max())
        throw Error("Too many competitors to draw from");
    if (allowDuplicates) {
        const TicketRanges ranges(tickets);
        std::vector<uint32_t> winners(k);
        for (uint32_t& w : winners)
            w = ranges.Draw(source);
        return winners;
    }
    CheckTickets(tickets);
    return WeightedShuffle(source, tickets, k);
}

} // namespace sortivo
