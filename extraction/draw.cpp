#include "extraction/draw.h"

#include "textio/big_array.h"
#include "textio/error.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace sortivo {

std::string_view ExtractionRefusal(size_t n, uint32_t k, bool allowDuplicates) {
    if (allowDuplicates)
        return n == 0 ? kNoCompetitorsMessage : std::string_view();
    return k > n ? kTooManyWinnersMessage : std::string_view();
}

std::vector<uint32_t> DrawWinners(RandomSource& source, size_t n, uint32_t k, bool allowDuplicates) {
    if (const std::string_view refusal = ExtractionRefusal(n, k, allowDuplicates); !refusal.empty())
        throw Error(std::string(refusal));
    if (n > std::numeric_limits<uint32_t>::max())
        throw Error("Too many competitors to draw from");
    const auto pool = static_cast<uint32_t>(n);
    return allowDuplicates ? DrawWithRepeats(source, pool, k) : DrawWithoutRepeats(source, pool, k);
}

std::vector<uint32_t> DrawWithRepeats(RandomSource& source, uint32_t n, uint32_t k) {
    if (n == 0)
        throw std::invalid_argument("DrawWithRepeats: empty pool");
    std::vector<uint32_t> winners(k);
    for (uint32_t& w : winners)
        w = DrawIndex(source, n);
    return winners;
}

namespace detail {

namespace {

void CheckWithoutRepeats(uint32_t n, uint32_t k) {
    if (n == 0)
        throw std::invalid_argument("DrawWithoutRepeats: empty pool");
    if (k > n)
        throw std::invalid_argument("DrawWithoutRepeats: more winners than entries");
}

// Maps the positions the shuffle has moved to the index now held there; a
// position not in the map still holds its own index. Open addressing with
// linear probing: at most one new key per pick, so 2k slots keep it half empty.
// Key and value share a slot so a probe touches one cache line. The slots
// are fresh zero pages, huge ones from a few hundred thousand winners on: a
// key is kept as position + 1, so that zero marks an empty slot without a
// pass to fill the table.
class MovedIndices {
  public:
    explicit MovedIndices(uint32_t k)
        : mask_(std::bit_ceil(std::max<size_t>(2 * size_t{k}, 16)) - 1), shift_(64 - std::bit_width(mask_)),
          slots_(BigArray<Slot>::Zeroed(mask_ + 1)) {}

    // The slot for position; an empty one there means it was never moved.
    size_t Find(uint32_t position) const {
        size_t slot = Hash(position);
        while (slots_[slot].keyPlusOne != 0 && slots_[slot].keyPlusOne != position + 1)
            slot = (slot + 1) & mask_;
        return slot;
    }
    uint32_t ValueAt(size_t slot, uint32_t position) const {
        return slots_[slot].keyPlusOne == 0 ? position : slots_[slot].value;
    }
    void Set(size_t slot, uint32_t position, uint32_t value) { slots_[slot] = Slot{position + 1, value}; }

  private:
    // Positions stay below n <= 2^32 - 1, so position + 1 does not wrap.
    struct Slot {
        uint32_t keyPlusOne; // 0: empty
        uint32_t value;
    };

    size_t Hash(uint32_t position) const {
        return static_cast<size_t>((uint64_t{position} * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    size_t mask_;
    int shift_; // keeps the top bits of the product, the best mixed
    BigArray<Slot> slots_;
};

} // namespace

std::vector<uint32_t> DrawWithoutRepeatsDense(RandomSource& source, uint32_t n, uint32_t k) {
    CheckWithoutRepeats(n, k);
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::vector<uint32_t> winners(k);
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t j = i + DrawIndex(source, n - i);
        std::swap(order[i], order[j]);
        winners[i] = order[i];
    }
    return winners;
}

std::vector<uint32_t> DrawWithoutRepeatsSparse(RandomSource& source, uint32_t n, uint32_t k) {
    CheckWithoutRepeats(n, k);
    MovedIndices moved(k);
    std::vector<uint32_t> winners(k);
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t j = i + DrawIndex(source, n - i);
        const size_t slotJ = moved.Find(j);
        winners[i] = moved.ValueAt(slotJ, j);
        // Position i is never looked at again, so only j needs the displaced index.
        if (j != i)
            moved.Set(slotJ, j, moved.ValueAt(moved.Find(i), i));
    }
    return winners;
}

bool PrefersDenseShuffle(uint32_t n, uint32_t k) {
    // Up to here the index array takes no more memory than the map would, and
    // fresh memory is what a single draw mostly pays for.
    return n / 4 <= k;
}

} // namespace detail

std::vector<uint32_t> DrawWithoutRepeats(RandomSource& source, uint32_t n, uint32_t k) {
    return detail::PrefersDenseShuffle(n, k) ? detail::DrawWithoutRepeatsDense(source, n, k)
                                             : detail::DrawWithoutRepeatsSparse(source, n, k);
}

} // namespace sortivo
