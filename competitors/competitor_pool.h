#pragma once

#include "competitors/byte_string_set.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

// What offering names to the pool did, one count per name offered.
struct AddCounts {
    size_t added = 0;    // appended to the pool
    size_t excluded = 0; // on the exclusion list
    size_t repeats = 0;  // already in the pool
    size_t offered() const { return added + excluded + repeats; }
    bool operator==(const AddCounts&) const = default;
};

// A name offered to the pool with its tag, ByteStringSet::TagOf(name), worked
// out ahead (by whoever cut the name out of its line).
struct TaggedName {
    std::string_view name;
    uint32_t tag;
};

// Names taken out of the pool and the positions they had, to put them back.
struct RemovedCompetitors {
    std::vector<size_t> positions; // ascending, from 0
    std::vector<std::string> names;
    bool empty() const { return positions.empty(); }
};

// The ordered, duplicate-free list of names winners are drawn from, with the
// snapshot of the exclusion list taken at the last capture. Names are compared
// as bytes: case matters, nothing is trimmed; the empty name is a legal entry.
class CompetitorPool {
  public:
    // Replaces the exclusion snapshot with these lines (empty and repeated
    // lines included).
    void CaptureExcludedCompetitors(const std::vector<std::string>& lines);

    // Appends name unless it is excluded or already present; silent either way.
    void AddCompetitor(std::string_view name) {
        if (!excluded_.contains(name))
            competitors_.insert(name);
    }

    // The same for many names, in order; faster than one at a time. Adds what
    // happened to each name to `counts`.
    void AddCompetitors(const TaggedName* names, size_t count, AddCounts& counts);

    void Clear() { competitors_.clear(); }

    // The positions, ascending, of the entries equal to one of `names`.
    std::vector<size_t> Find(const std::vector<std::string>& names) const;
    // Takes out the entries at `positions` (any order; repeats and positions
    // past the end are ignored); the others keep their order. One pass over
    // the pool, however many are removed.
    RemovedCompetitors Remove(std::vector<size_t> positions);
    // Puts back what Remove() took, at the same positions: valid while the
    // pool is as that removal left it. Throws std::invalid_argument, changing
    // nothing, when the names or positions no longer fit.
    void Restore(const RemovedCompetitors& removed) {
        competitors_.insertAt(removed.positions, removed.names);
    }
    // Keeps the first n names only, as they were before more were added.
    void Truncate(size_t n) { competitors_.truncate(n); }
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

  private:
    ByteStringSet competitors_;
    ByteStringSet excluded_;
};

} // namespace sortivo
