#include "competitors/competitor_pool.h"

namespace sortivo {

void CompetitorPool::CaptureExcludedCompetitors(std::vector<std::string> lines) {
    excludedLines_ = std::move(lines);
    excluded_.clear();
    for (const auto& line : excludedLines_)
        excluded_.insert(line);
}

} // namespace sortivo
