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

// The tickets of the competitor at each position of the shuffle, by position,
// and the sums of blocks of kBlock positions, of groups of kFan blocks, of
// groups of kFan of those, and so on up to a level of at most kFan sums: the
// walk from position i to the first position whose running sum exceeds r
// walks along the top level, then along kFan sums of each level below and
// along one block, every step over consecutive numbers that stay in the
// cache; moving a competitor's tickets changes one sum a level.
class TicketTree {
  public:
    static constexpr size_t kBlock = 16;
    static constexpr size_t kFan = 64;

    explicit TicketTree(const std::vector<uint64_t>& tickets) : weights_(tickets) {
        std::vector<uint64_t> level((weights_.size() + kBlock - 1) / kBlock);
        for (size_t p = 0; p < weights_.size(); ++p)
            level[p / kBlock] += weights_[p];
        levels_.push_back(std::move(level));
        while (levels_.back().size() > kFan) {
            const std::vector<uint64_t>& below = levels_.back();
            std::vector<uint64_t> above((below.size() + kFan - 1) / kFan);
            for (size_t i = 0; i < below.size(); ++i)
                above[i / kFan] += below[i];
            levels_.push_back(std::move(above));
        }
    }

    // The first position (from 0) whose running sum of tickets exceeds r.
    size_t Find(uint64_t r) const {
        size_t i = 0;
        for (size_t level = levels_.size(); level-- > 0;) {
            const uint64_t* sums = levels_[level].data();
            while (sums[i] <= r)
                r -= sums[i++];
            i *= level == 0 ? kBlock : kFan;
        }
        while (weights_[i] <= r)
            r -= weights_[i++];
        return i;
    }
    // Adds delta (modulo 2^64, so a loss too) to the tickets at position p.
    void Add(size_t p, uint64_t delta) {
        weights_[p] += delta;
        p /= kBlock;
        for (std::vector<uint64_t>& level : levels_) {
            level[p] += delta;
            p /= kFan;
        }
    }

  private:
    std::vector<uint64_t> weights_;             // by position
    std::vector<std::vector<uint64_t>> levels_; // the block sums first, the top last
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

uint64_t TotalOf(const std::vector<uint64_t>& tickets) {
    uint64_t total = 0, least = ~uint64_t{0};
    bool over = false;
    for (const uint64_t t : tickets) {
        least = std::min(least, t);
        over |= t > (uint64_t{1} << 63) - 1 - std::min(total, (uint64_t{1} << 63) - 1);
        total += t;
    }
    if (over || least == 0)
        CheckTickets(tickets); // throws
    return total;
}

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

TicketRanges::TicketRanges(const std::vector<uint64_t>& tickets)
    : tickets_(tickets.data()), n_(tickets.size()), blockEnds_((n_ + kBlock - 1) / kBlock) {
    CheckTickets(tickets);
    uint64_t sum = 0;
    for (size_t b = 0; b < blockEnds_.size(); ++b) {
        for (size_t c = b * kBlock, end = std::min(n_, c + kBlock); c < end; ++c)
            sum += tickets_[c];
        blockEnds_[b] = sum;
    }
}

uint64_t TicketRanges::Start(uint32_t c) const {
    const size_t b = c / kBlock;
    uint64_t start = b == 0 ? 0 : blockEnds_[b - 1];
    for (size_t i = b * kBlock; i < c; ++i)
        start += tickets_[i];
    return start;
}

uint32_t TicketRanges::HolderOf(uint64_t r) const {
    const size_t b =
        static_cast<size_t>(std::upper_bound(blockEnds_.begin(), blockEnds_.end(), r) - blockEnds_.begin());
    r -= b == 0 ? 0 : blockEnds_[b - 1];
    size_t c = b * kBlock;
    while (tickets_[c] <= r)
        r -= tickets_[c++];
    return static_cast<uint32_t>(c);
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

namespace {

// A draw of k from n, as the ordinary draw refuses it, and positions that fit
// the 32-bit winners.
void CheckDrawable(size_t n, uint32_t k, bool allowDuplicates) {
    if (const std::string_view refusal = ExtractionRefusal(n, k, allowDuplicates); !refusal.empty())
        throw Error(std::string(refusal));
    if (n > std::numeric_limits<uint32_t>::max())
        throw Error("Too many competitors to draw from");
}

} // namespace

std::vector<uint32_t> DrawTicketWinners(RandomSource& source, const std::vector<uint64_t>& tickets,
                                        uint32_t k, bool allowDuplicates) {
    const size_t n = tickets.size();
    CheckDrawable(n, k, allowDuplicates);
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

namespace {

// Whether n * most > kTries * left: drawing by rejection would take more
// than kTries tries a pick on average.
bool TooManyTries(size_t n, uint64_t most, uint64_t left) {
    constexpr unsigned kTries = 4;
    return static_cast<Uint128>(n) * most > static_cast<Uint128>(left) * kTries;
}

} // namespace

std::vector<uint32_t> DrawTicketWinnersFast(RandomSource& source, const std::vector<uint64_t>& tickets,
                                            uint32_t k, bool allowDuplicates) {
    const size_t n = tickets.size();
    CheckDrawable(n, k, allowDuplicates);
    // One pass: the most anyone holds, the total, and the checks of both.
    uint64_t most = 0, least = ~uint64_t{0}, left = 0;
    bool over = false;
    for (const uint64_t t : tickets) {
        most = std::max(most, t);
        least = std::min(least, t);
        over |= t > (uint64_t{1} << 63) - 1 - std::min(left, (uint64_t{1} << 63) - 1);
        left += t;
    }
    if (over || least == 0)
        CheckTickets(tickets); // throws
    const auto pool = static_cast<uint32_t>(n);
    std::vector<uint32_t> winners;
    winners.reserve(k);
    if (allowDuplicates && TooManyTries(n, most, left)) {
        const TicketRanges ranges(tickets);
        for (uint32_t i = 0; i < k; ++i)
            winners.push_back(ranges.Draw(source));
        return winners;
    }
    // The tries are drawn kBatch at a time, each competitor's tickets asked
    // for as it is drawn, so that their cache misses overlap; they are then
    // judged in order. The stream is read the same way whatever k is, so a
    // draw of k + 1 begins with the draw of k.
    constexpr size_t kBatch = 32;
    struct Try {
        uint32_t c;
        uint64_t u;
    };
    Try tries[kBatch];
    const uint64_t joint = static_cast<Uint128>(n) * most <= ~uint64_t{0} ? n * most : 0;
    std::vector<uint64_t> drawn(allowDuplicates ? 0 : (n + 63) / 64); // a bit per competitor
    bool switchToTree = !allowDuplicates && TooManyTries(n, most, left);
    while (winners.size() < k && !switchToTree) {
        for (Try& t : tries) {
            if (joint != 0) {
                // One pick in [0, n * most): the competitor and the ticket
                // tried, both uniform, from one or two numbers of the stream.
                const uint64_t x = DrawIndex64(source, joint);
                t.c = static_cast<uint32_t>(x / most);
                t.u = x % most;
                __builtin_prefetch(&tickets[t.c]);
            } else {
                t.c = DrawIndex(source, pool);
                __builtin_prefetch(&tickets[t.c]);
                t.u = DrawIndex64(source, most);
            }
        }
        for (const Try& t : tries) {
            if (t.u >= tickets[t.c])
                continue;
            if (!allowDuplicates) {
                if (drawn[t.c / 64] >> (t.c % 64) & 1)
                    continue;
                drawn[t.c / 64] |= uint64_t{1} << (t.c % 64);
                left -= tickets[t.c];
            }
            winners.push_back(t.c);
            if (winners.size() == k)
                break;
            if (!allowDuplicates && TooManyTries(n, most, left)) {
                switchToTree = true;
                break;
            }
        }
    }
    if (winners.size() == k)
        return winners;
    // The rest by the tree over the tickets left, the winners' taken out.
    std::vector<uint64_t> rest = tickets;
    for (const uint32_t w : winners)
        rest[w] = 0;
    TicketTree tree(rest);
    while (winners.size() < k) {
        const size_t c = tree.Find(DrawIndex64(source, left));
        left -= rest[c];
        tree.Add(c, 0 - rest[c]);
        rest[c] = 0;
        winners.push_back(static_cast<uint32_t>(c));
    }
    return winners;
}

} // namespace sortivo
