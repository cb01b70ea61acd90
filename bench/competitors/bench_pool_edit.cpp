// Prints what fixing a pool of 1,000,000 names by hand costs: removing names
// (the Delete key, "Remove the names in the excluded box", "Next round"),
// putting them back (Ctrl+Z), and looking for the excluded names before a
// draw, with none and with some of them in the pool.
//
// Target: each well under 100 ms, so that no one sees the window wait.

#include "competitors/competitor_pool.h"
#include "report.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using sortivo::bench::Median;
using Clock = std::chrono::steady_clock;

constexpr size_t kPool = 1000000;
constexpr int kRuns = 9;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main() {
    sortivo::CompetitorPool pool;
    pool.Reserve(kPool);
    for (size_t i = 0; i < kPool; ++i)
        pool.AddCompetitor("member_" + std::to_string(i * 7919 % 10000019));
    std::printf("Pool of %zu names, median of %d runs\n", pool.size(), kRuns);
    std::printf("  %-44s %12s %12s\n", "removed at once", "remove ms", "put back ms");
    std::mt19937 rng(1);
    for (const size_t count : {size_t{1}, size_t{1000}, size_t{100000}}) {
        std::vector<double> removeMs, restoreMs;
        for (int run = 0; run < kRuns; ++run) {
            std::vector<size_t> positions;
            for (size_t i = 0; i < count; ++i)
                positions.push_back(count == 1 ? kPool / 2 : rng() % kPool);
            const auto start = Clock::now();
            const sortivo::RemovedCompetitors removed = pool.Remove(positions);
            const auto removedAt = Clock::now();
            pool.Restore(removed);
            const auto end = Clock::now();
            removeMs.push_back(Ms(start, removedAt));
            restoreMs.push_back(Ms(removedAt, end));
        }
        std::printf("  %-44zu %12.2f %12.2f\n", count, Median(removeMs), Median(restoreMs));
    }
    for (const bool present : {false, true}) {
        std::vector<std::string> excluded;
        for (int i = 0; i < 20; ++i)
            excluded.push_back(present && i % 4 == 0 ? std::string(pool.at(size_t(i) * 40000))
                                                     : "moderator_" + std::to_string(i));
        std::vector<double> ms;
        size_t found = 0;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            found = pool.Find(excluded).size();
            ms.push_back(Ms(start, Clock::now()));
        }
        std::printf("  find 20 excluded names, %zu in the pool %16.2f ms\n", found, Median(ms));
    }
    return 0;
}
