#include "competitors/competitor_pool.h"

#include <algorithm>

namespace sortivo {

void CompetitorPool::CaptureExcludedCompetitors(const std::vector<std::string>& lines) {
    excluded_.clear();
    for (const auto& line : lines)
        excluded_.insert(line);
}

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

RemovedCompetitors CompetitorPool::Remove(std::vector<size_t> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    positions.erase(std::lower_bound(positions.begin(), positions.end(), size()), positions.end());
    RemovedCompetitors removed;
    removed.names.reserve(positions.size());
    for (const size_t position : positions)
        removed.names.emplace_back(at(position));
    competitors_.erase(positions);
    removed.positions = std::move(positions);
    return removed;
}

void CompetitorPool::AddCompetitors(const TaggedName* names, size_t count, AddCounts& counts) {
    // At this size each lookup is a cache miss on the table and, for a name
    // already in, more on its entry and its bytes. Each name's home slot is
    // asked for kSlotAhead names before its turn, the entry there kEntryAhead
    // names before and its bytes kBytesAhead names before, so that the misses
    // of many lookups are in flight at once instead of one after another.
    constexpr size_t kSlotAhead = 16;
    constexpr size_t kEntryAhead = 10;
    constexpr size_t kBytesAhead = 5;
    for (size_t i = 0; i < std::min(count, kSlotAhead); ++i)
        competitors_.Prefetch(names[i].tag);
    for (size_t i = 0; i < count; ++i) {
        if (i + kSlotAhead < count)
            competitors_.Prefetch(names[i + kSlotAhead].tag);
        if (i + kEntryAhead < count)
            competitors_.PrefetchEntry(names[i + kEntryAhead].tag);
        if (i + kBytesAhead < count)
            competitors_.PrefetchBytes(names[i + kBytesAhead].tag);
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
