#pragma once

#include "competitors/byte_string_set.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

// What offering names to the pool did, one count per name offered.
struct AddCounts {
    size_t added = 0;    // appended to the pool
    size_t excluded = 0; // on the exclusion list
    size_t repeats = 0;  // already in the pool, and dropped
    size_t tickets = 0;  // already in the pool, and one more ticket for it (repeats are tickets)
    size_t offered() const { return added + excluded + repeats + tickets; }
    bool operator==(const AddCounts&) const = default;
};

// A name offered to the pool with its tag, ByteStringSet::TagOf(name), worked
// out ahead (by whoever cut the name out of its line).
struct TaggedName {
    std::string_view name;
    uint32_t tag;
};

// The most tickets a pool holds in all: 2^63 - 1, so that every sum of them
// fits a signed 64-bit number.
inline constexpr uint64_t kMaxTotalTickets = (uint64_t{1} << 63) - 1;
inline constexpr std::string_view kTooManyTicketsMessage =
    "The competitors would hold more than 9223372036854775807 tickets in all, the most a draw takes";

// Names taken out of the pool and the positions they had, to put them back.
struct RemovedCompetitors {
    std::vector<size_t> positions; // ascending, from 0
    std::vector<std::string> names;
    std::vector<uint64_t> tickets; // each name's tickets; empty when each held one
    bool empty() const { return positions.empty(); }
};

// What the pool held at one moment, for Rewind(): its size and, once a
// competitor holds more than one ticket, everyone's tickets.
struct PoolMark {
    size_t size = 0;
    uint64_t totalTickets = 0;
    std::vector<uint64_t> tickets;
};

// The ordered, duplicate-free list of names winners are drawn from, with the
// snapshot of the exclusion list taken at the last capture. Names are compared
// as bytes: case matters, nothing is trimmed; the empty name is a legal entry.
//
// Each competitor holds tickets, one when it is added. With repeats are
// tickets (off by default) a name offered again gives its competitor one more
// ticket instead of being dropped; AddCompetitorTickets() gives a count at
// once. The tickets of all add up to at most kMaxTotalTickets.
class CompetitorPool {
  public:
    void SetRepeatsAreTickets(bool on) { repeatsAreTickets_ = on; }
    bool RepeatsAreTickets() const { return repeatsAreTickets_; }

    // Replaces the exclusion snapshot with these lines (empty and repeated
    // lines included).
    void CaptureExcludedCompetitors(const std::vector<std::string>& lines);

    // Appends name unless it is excluded or already present; silent either way
    // (but a repeat is one more ticket when repeats are tickets).
    void AddCompetitor(std::string_view name) {
        if (excluded_.contains(name))
            return;
        if (!repeatsAreTickets_ && Held().empty())
            competitors_.insert(name);
        else
            AddOne(name);
    }
    // Offers name with `count` tickets (at least 1): a new competitor holds
    // them, one already in the pool gains them (whatever the setting); an
    // excluded name is dropped. Returns whether the name was appended. Throws
    // sortivo::Error with kTooManyTicketsMessage, changing nothing, when the
    // total would pass kMaxTotalTickets, std::invalid_argument for 0 tickets.
    bool AddCompetitorTickets(std::string_view name, uint64_t count);

    // The same for many names, in order; faster than one at a time. Adds what
    // happened to each name to `counts`.
    void AddCompetitors(const TaggedName* names, size_t count, AddCounts& counts);

    void Clear() {
        competitors_.clear();
        Own().clear();
        extraTickets_ = 0;
    }

    // The positions, ascending, of the entries equal to one of `names`.
    std::vector<size_t> Find(const std::vector<std::string>& names) const;
    // Takes out the entries at `positions` (any order; repeats and positions
    // past the end are ignored); the others keep their order. One pass over
    // the pool, however many are removed.
    RemovedCompetitors Remove(std::vector<size_t> positions);
    // Puts back what Remove() took, at the same positions: valid while the
    // pool is as that removal left it. Throws std::invalid_argument, changing
    // nothing, when the names or positions no longer fit.
    void Restore(const RemovedCompetitors& removed);
    // Keeps the first n names only, as they were before more were added (their
    // tickets as they are: Rewind() takes back the tickets an add gave too).
    void Truncate(size_t n);
    // What the pool holds now, and the pool back as it was at a mark taken
    // before names were added (nothing removed since): the names added after
    // it gone, and the tickets they gave to earlier competitors taken back.
    PoolMark Mark() const;
    void Rewind(const PoolMark& mark);
    bool ChangedSince(const PoolMark& mark) const {
        return size() != mark.size || TotalTickets() != mark.totalTickets;
    }
    // Room for `count` names in all: a hint, so that a large file fills the
    // pool without growing it step by step.
    void Reserve(size_t count) { competitors_.reserve(count); }

    size_t size() const { return competitors_.size(); }
    bool empty() const { return competitors_.empty(); }
    std::string_view at(size_t i) const { return competitors_.at(i); }
    // Hints for a run of at() on scattered positions (ByteStringSet's).
    void PrefetchAt(size_t i) const { competitors_.PrefetchAt(i); }
    void PrefetchNameAt(size_t i) const { competitors_.PrefetchNameAt(i); }
    size_t longestIndex() const { return competitors_.longestIndex(); }

    // Entry i's tickets, at least 1.
    uint64_t TicketsAt(size_t i) const { return Held().empty() ? 1 : Held()[i]; }
    uint64_t TotalTickets() const { return size() + extraTickets_; }
    // Whether some competitor holds more than one ticket: a draw is then by
    // tickets (record format 3); otherwise it is an ordinary one.
    bool HasTickets() const { return extraTickets_ != 0; }
    // Every entry's tickets, in pool order; empty when each holds one.
    const std::vector<uint64_t>& Tickets() const { return Held(); }
    // The same, shared rather than copied (a draw keeps it): the pool copies
    // its tickets before it changes them while they are shared.
    std::shared_ptr<const std::vector<uint64_t>> SharedTickets() const {
        return tickets_ ? tickets_ : std::make_shared<const std::vector<uint64_t>>();
    }

  private:
    // Gives entry i `count` more tickets; the total is checked already.
    void GiveTickets(size_t i, uint64_t count);
    void CheckRoomFor(uint64_t more) const;
    enum class Offered { Added, Ticket, Repeat };
    // Offers a name that is not excluded when the pool counts tickets.
    Offered OfferWithTickets(std::string_view name, uint32_t tag);
    void AddOne(std::string_view name);
    void AddCompetitorsWithTickets(const TaggedName* names, size_t count, AddCounts& counts);

    ByteStringSet competitors_;
    ByteStringSet excluded_;
    bool repeatsAreTickets_ = false;
    const std::vector<uint64_t>& Held() const {
        static const std::vector<uint64_t> kNone;
        return tickets_ ? *tickets_ : kNone;
    }
    // The tickets to change: copied first when a draw shares them (made anew
    // in a pool moved from).
    std::vector<uint64_t>& Own() {
        if (!tickets_)
            tickets_ = std::make_shared<std::vector<uint64_t>>();
        else if (tickets_.use_count() > 1)
            tickets_ = std::make_shared<std::vector<uint64_t>>(*tickets_);
        return *tickets_;
    }

    // Per entry once one holds more than one; empty before; null only in a
    // pool moved from.
    std::shared_ptr<std::vector<uint64_t>> tickets_ = std::make_shared<std::vector<uint64_t>>();
    uint64_t extraTickets_ = 0; // the tickets beyond one per entry
};

} // namespace sortivo
