#include "competitors/competitor_pool.h"

#include <algorithm>

namespace sortivo {

void CompetitorPool::CaptureExcludedCompetitors(std::vector<std::string> lines) {
    excludedLines_ = std::move(lines);
    excluded_.clear();
    for (const auto& line : excludedLines_)
        excluded_.insert(line);
}

void CompetitorPool::AddCompetitors(const TaggedName* names, size_t count, AddCounts& counts) {
    // At this size each lookup is a cache miss on the table and, for a name
    // already in, another on its bytes. Each name's home slot is asked for
    // kSlotAhead names before its turn and the bytes of the entry there
    // kEntryAhead names before, so that the misses of many lookups are in
    // flight at once instead of one after another.
    constexpr size_t kSlotAhead = 16;
    constexpr size_t kEntryAhead = 8;
    for (size_t i = 0; i < std::min(count, kSlotAhead); ++i)
        competitors_.Prefetch(names[i].tag);
    for (size_t i = 0; i < count; ++i) {
        if (i + kSlotAhead < count)
            competitors_.Prefetch(names[i + kSlotAhead].tag);
        if (i + kEntryAhead < count)
            competitors_.PrefetchEntry(names[i + kEntryAhead].tag);
        const auto [name, tag] = names[i];
        if (!excluded_.empty() && excluded_.contains(name, tag))
            ++counts.excluded;
        else if (competitors_.insert(name, tag))
            ++counts.added;
        else
            ++counts.repeats;
    }
}

} // namespace sortivo
