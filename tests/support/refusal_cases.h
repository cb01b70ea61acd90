#pragma once

#include <cstdint>
#include <string_view>

// The requests a draw refuses, and the nearest ones it accepts: one table for
// the draw itself and for the window that shows the refusal.
struct RefusalCase {
    const char* name;
    uint64_t poolSize;
    uint32_t winners;
    bool allowDuplicates;
    std::string_view message; // empty: the draw goes on
};

inline constexpr std::string_view kNoCompetitors = "Please add some competitors";
inline constexpr std::string_view kTooManyWinners = "The winners are more than the partecipant players";

inline constexpr RefusalCase kRefusalCases[] = {
    {"empty pool, repeats", 0, 1, true, kNoCompetitors},
    {"empty pool, no repeats", 0, 1, false, kTooManyWinners},
    {"more winners than names, no repeats", 3, 4, false, kTooManyWinners},
    {"as many winners as names", 3, 3, false, {}},
    {"more winners than names, repeats", 1, 5, true, {}},
    {"largest k, repeats, one name", 1, 99999, true, {}},
    {"largest k, no repeats, too few", 99998, 99999, false, kTooManyWinners},
    {"largest k, no repeats, enough", 99999, 99999, false, {}},
    {"huge pool", 0xFFFFFFFEull, 99999, false, {}},
};
