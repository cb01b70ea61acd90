#include "competitors/competitor_pool.h"

#include <algorithm>

namespace sortivo {

void CompetitorPool::CaptureExcludedCompetitors(std::vector<std::string> lines) {
    excludedLines_ = std::move(lines);
    excluded_.clear();
    for (const auto& line : excludedLines_)
        excluded_.insert(line);
}

void CompetitorPool::AddCompetitors(const std::string_view* names, size_t count, AddCounts& counts) {
    constexpr size_t kRun = 16;
    uint32_t tags[kRun];
    for (size_t start = 0; start < count; start += kRun) {
        const size_t run = std::min(kRun, count - start);
        for (size_t i = 0; i < run; ++i)
            tags[i] = competitors_.Prefetch(names[start + i]);
        for (size_t i = 0; i < run; ++i)
            competitors_.PrefetchEntry(tags[i]);
        for (size_t i = 0; i < run; ++i) {
            const std::string_view name = names[start + i];
            if (!excluded_.empty() && excluded_.contains(name))
                ++counts.excluded;
            else if (competitors_.insert(name, tags[i]))
                ++counts.added;
            else
                ++counts.repeats;
        }
    }
}

} // namespace sortivo
