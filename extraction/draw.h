#pragma once

#include "extraction/random_source.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sortivo {

inline constexpr std::string_view kNoCompetitorsMessage = "Please add some competitors";
inline constexpr std::string_view kTooManyWinnersMessage =
    "The winners are more than the partecipant players";

// The message that stops a draw of k winners from a pool of n, or empty when it
// may go on. With repeats only an empty pool stops it; without, k > n does (an
// empty pool included).
std::string_view ExtractionRefusal(size_t n, uint32_t k, bool allowDuplicates);

// k pool indices in draw order: independent picks when allowDuplicates is set,
// otherwise a uniform draw without replacement (every ordered choice of k
// distinct indices equally likely). A refused draw throws sortivo::Error with
// the refusal message; a pool beyond 2^32 - 1 entries throws too.
std::vector<uint32_t> DrawWinners(RandomSource& source, size_t n, uint32_t k, bool allowDuplicates);

// k independent picks from [0, n-1]. An empty pool throws std::invalid_argument,
// whatever k.
std::vector<uint32_t> DrawWithRepeats(RandomSource& source, uint32_t n, uint32_t k);

// k distinct picks from [0, n-1] in draw order; k <= n. Time linear in k (plus
// n when the pool is small enough to shuffle outright). An empty pool or k > n
// throws std::invalid_argument.
std::vector<uint32_t> DrawWithoutRepeats(RandomSource& source, uint32_t n, uint32_t k);

namespace detail {
// The two forms of the partial Fisher-Yates shuffle DrawWithoutRepeats chooses
// between: over an array of all n indices, or over a hash map of the moved ones.
// Given the same random stream they return the same winners.
std::vector<uint32_t> DrawWithoutRepeatsDense(RandomSource& source, uint32_t n, uint32_t k);
std::vector<uint32_t> DrawWithoutRepeatsSparse(RandomSource& source, uint32_t n, uint32_t k);
// Whether DrawWithoutRepeats takes the dense form for this n and k.
bool PrefersDenseShuffle(uint32_t n, uint32_t k);
} // namespace detail

} // namespace sortivo
