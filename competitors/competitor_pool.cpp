/*
 * Keeps a draw's competitors as a set of distinct names in order of position, with a parallel list
 * of ticket counts. That list stays empty while everyone holds one ticket; once it exists it has
 * one entry per name, and extraTickets_ sums what each holds beyond the first. Batches enter
 * through AddCompetitors, which takes a prefetching path while no ticket list is needed and
 * otherwise goes name by name through OfferWithTickets. Remove and Restore form an undo pair, as
 * do Mark and Rewind, and each must keep names, list and sum in step.
 */
#include "competitors/competitor_pool.h"

#include "textio/error.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace sortivo {

// Replaces the earlier exclusions rather than adding to them. Names already in the pool stay; the
// set is consulted when names are added.
void CompetitorPool::CaptureExcludedCompetitors(const std::vector<std::string>& lines) {
    excluded_.clear();
    for (const auto& line : lines)
        excluded_.insert(line);
}

// Returns positions in ascending pool order, not in the order of `names`. Repeats are collapsed
// first, so that `present` counts each name once and the scan can stop early: for A, A, B in a
// pool of B, C, A, `present` is 2 and the result is 0, 2.
std::vector<size_t> CompetitorPool::Find(const std::vector<std::string>& names) const {
    ByteStringSet wanted;
    for (const std::string& name : names)
        wanted.insert(name);
    size_t present = 0;
    for (size_t i = 0; i < wanted.size(); ++i)
        present += competitors_.contains(wanted.at(i)) ? 1 : 0;
    std::vector<size_t> positions;
    // Usually none is in: the lookups above spare the pass over the pool.
    for (size_t i = 0; positions.size() < present && i < size(); ++i)
        if (wanted.contains(at(i)))
            positions.push_back(i);
    return positions;
}

// Compares by subtracting from the limit, since adding a huge `more` to the total could wrap
// around and pass. This relies on the total never exceeding the limit.
void CompetitorPool::CheckRoomFor(uint64_t more) const {
    if (more > kMaxTotalTickets - TotalTickets())
        throw Error(std::string(kTooManyTicketsMessage));
}

// Checks no limit, so callers do that first. The name must already be inserted, because a list
// created here takes its length from size().
void CompetitorPool::GiveTickets(size_t i, uint64_t count) {
    if (count == 0)
        return;
    std::vector<uint64_t>& tickets = Own();
    if (tickets.empty())
        tickets.assign(size(), 1);
    tickets[i] += count;
    extraTickets_ += count;
}

// Returns false both for an excluded name, which gets nothing, and for a known one, which gains
// `count` tickets.
bool CompetitorPool::AddCompetitorTickets(std::string_view name, uint64_t count) {
    std::vector<uint64_t>& tickets = Own();
    if (count == 0)
        throw std::invalid_argument("a competitor holds at least one ticket");
    if (excluded_.contains(name))
        return false;
    const uint32_t tag = ByteStringSet::TagOf(name);
    // Comes before the insertion, so a throw leaves the pool without the new name.
    CheckRoomFor(count);
    const auto [index, added] = competitors_.insertOrFind(name, tag);
    if (added && !tickets.empty())
        tickets.push_back(1);
    // A new name already counts as one ticket: with `count` 3 it is given 2 more, while a known
    // name is given all 3.
    GiveTickets(index, added ? count - 1 : count);
    return added;
}

// Does not look at the exclusions; AddCompetitorsWithTickets tests them beforehand, and AddOne
// does not.
CompetitorPool::Offered CompetitorPool::OfferWithTickets(std::string_view name, uint32_t tag) {
    std::vector<uint64_t>& tickets = Own();
    // A new competitor brings one ticket, a repeat one when repeats are tickets.
    if (TotalTickets() == kMaxTotalTickets && (repeatsAreTickets_ || !competitors_.contains(name, tag)))
        throw Error(std::string(kTooManyTicketsMessage));
    const auto [index, added] = competitors_.insertOrFind(name, tag);
    if (added) {
        if (!tickets.empty())
            tickets.push_back(1);
        return Offered::Added;
    }
    if (!repeatsAreTickets_)
        return Offered::Repeat;
    GiveTickets(index, 1);
    return Offered::Ticket;
}

void CompetitorPool::AddOne(std::string_view name) {
    OfferWithTickets(name, ByteStringSet::TagOf(name));
}

// Expects the pool as Remove left it, as the positions are those from before the removal. Kept
// tickets 1, 4 with a removed 3 at position 1 merge to 1, 3, 4, and extraTickets_ grows by 2.
void CompetitorPool::Restore(const RemovedCompetitors& removed) {
    std::vector<uint64_t>& tickets = Own();
    competitors_.insertAt(removed.positions, removed.names);
    if (removed.tickets.empty() && tickets.empty())
        return;
    // Both lists merged by position, in one pass.
    std::vector<uint64_t> merged;
    merged.reserve(size());
    for (size_t i = 0, r = 0, kept = 0; i < size(); ++i) {
        if (r < removed.positions.size() && removed.positions[r] == i) {
            const uint64_t count = removed.tickets.empty() ? 1 : removed.tickets[r];
            merged.push_back(count);
            extraTickets_ += count - 1;
            ++r;
        } else {
            merged.push_back(tickets.empty() ? 1 : tickets[kept++]);
        }
    }
    tickets = std::move(merged);
}

void CompetitorPool::Truncate(size_t n) {
    std::vector<uint64_t>& tickets = Own();
    competitors_.truncate(n);
    if (tickets.size() > size()) {
        // The sum has to drop before the entries go. Cutting 1, 3, 2 to one name takes off 2 and
        // 1, leaving 0, so the list is cleared and AddCompetitors can use its faster path again.
        for (size_t i = size(); i < tickets.size(); ++i)
            extraTickets_ -= tickets[i] - 1;
        tickets.resize(size());
    }
    if (extraTickets_ == 0)
        tickets.clear();
}

PoolMark CompetitorPool::Mark() const {
    return PoolMark{size(), TotalTickets(), Held()};
}

// Takes back names appended since the mark, and also tickets given since then to earlier names,
// because the whole list is replaced.
void CompetitorPool::Rewind(const PoolMark& mark) {
    std::vector<uint64_t>& tickets = Own();
    competitors_.truncate(mark.size);
    tickets = mark.tickets;
    tickets.resize(tickets.empty() ? 0 : size(), 1);
    extraTickets_ = mark.totalTickets - mark.size;
}

RemovedCompetitors CompetitorPool::Remove(std::vector<size_t> positions) {
    std::vector<uint64_t>& tickets = Own();
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // Positions past the end are dropped; the binary search needs the sort above. In a pool of 4,
    // positions 5, 1, 1 become just 1.
    positions.erase(std::lower_bound(positions.begin(), positions.end(), size()), positions.end());
    RemovedCompetitors removed;
    removed.names.reserve(positions.size());
    for (const size_t position : positions)
        removed.names.emplace_back(at(position));
    competitors_.erase(positions);
    // Without a list, removed.tickets stays empty, which Restore reads as one ticket each.
    if (!tickets.empty()) {
        removed.tickets.reserve(positions.size());
        size_t to = 0;
        for (size_t i = 0, r = 0; i < tickets.size(); ++i) {
            if (r < positions.size() && positions[r] == i) {
                removed.tickets.push_back(tickets[i]);
                extraTickets_ -= tickets[i] - 1;
                ++r;
            } else {
                // Compacts in place: `to` never passes `i`, so no unread count is overwritten.
                tickets[to++] = tickets[i];
            }
        }
        tickets.resize(to);
        if (extraTickets_ == 0)
            tickets.clear();
    }
    removed.positions = std::move(positions);
    return removed;
}

void CompetitorPool::AddCompetitors(const TaggedName* names, size_t count, AddCounts& counts) {
    // An existing list must grow with every new name, which the loop below does not do.
    if (repeatsAreTickets_ || !Held().empty()) {
        AddCompetitorsWithTickets(names, count, counts);
        return;
    }
    // At this size each lookup is a cache miss on the table and, for a name
    // already in, more on its entry and its bytes. Each name's home slot is
    // asked for kSlotAhead names before its turn, the entry there kEntryAhead
    // names before and its bytes kBytesAhead names before, so that the misses
    // of many lookups are in flight at once instead of one after another.
    // What each step found is kept for the next, in rings of kRing.
    constexpr size_t kSlotAhead = 16;
    constexpr size_t kEntryAhead = 10;
    constexpr size_t kBytesAhead = 5;
    constexpr size_t kRing = 32; // a power of two above kSlotAhead
    static_assert(kSlotAhead < kRing && (kRing & (kRing - 1)) == 0);
    std::array<size_t, kRing> homes{};
    std::array<const char*, kRing> entries;
    // Names 5 to 9 have their bytes asked for without an entry ever being looked up, so their ring
    // places need a defined value.
    entries.fill(ByteStringSet::kNowhere);
    for (size_t i = 0; i < std::min(count, kSlotAhead); ++i)
        homes[i] = competitors_.AskForSlot(names[i].tag);
    for (size_t i = 0; i < count; ++i) {
        if (i + kSlotAhead < count)
            homes[(i + kSlotAhead) % kRing] = competitors_.AskForSlot(names[i + kSlotAhead].tag);
        if (i + kEntryAhead < count)
            entries[(i + kEntryAhead) % kRing] =
                competitors_.AskForEntry(homes[(i + kEntryAhead) % kRing], names[i + kEntryAhead].tag);
        if (i + kBytesAhead < count)
            ByteStringSet::AskForBytes(entries[(i + kBytesAhead) % kRing]);
        const auto [name, tag] = names[i];
        // The rings only feed the prefetches; insert does its own lookup from name and tag.
        if (!excluded_.empty() && excluded_.contains(name, tag))
            ++counts.excluded;
        else if (competitors_.insert(name, tag))
            ++counts.added;
        else
            ++counts.repeats;
    }
}

void CompetitorPool::AddCompetitorsWithTickets(const TaggedName* names, size_t count, AddCounts& counts) {
    for (size_t i = 0; i < count; ++i) {
        const auto [name, tag] = names[i];
        // Tested before the offer, so an excluded name is just counted even when the pool is full.
        if (!excluded_.empty() && excluded_.contains(name, tag)) {
            ++counts.excluded;
            continue;
        }
        switch (OfferWithTickets(name, tag)) {
        case Offered::Added:
            ++counts.added;
            break;
        case Offered::Ticket:
            ++counts.tickets;
            break;
        case Offered::Repeat:
            ++counts.repeats;
            break;
        }
    }
}

} // namespace sortivo
