#include "competitors/byte_string_set.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace sortivo {

namespace {

using detail::CopyBytes;
using detail::HashOfEnds4;
using detail::HashOfEnds8;
using detail::Load4;
using detail::MixShort;
using detail::TagOfHash;

constexpr size_t kFirstCapacity = 64;

// A 64-bit hash of at most 16 bytes, all of them read in two words that may
// overlap (the same reads as CopyAndTag's), or below 4 bytes the first, middle
// and last, which are all of them.
uint64_t ShortHash(const char* p, size_t n) {
    if (n >= 8)
        return HashOfEnds8(detail::Load8(p), detail::Load8(p + n - 8), n);
    if (n >= 4)
        return HashOfEnds4(Load4(p), Load4(p + n - 4), n);
    const uint64_t bytes = n == 0 ? 0
                                  : uint64_t{static_cast<unsigned char>(p[0])} << 16 |
                                        uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8 |
                                        static_cast<unsigned char>(p[n - 1]);
    return MixShort(bytes, 0, n);
}

} // namespace

// Tags of longer names are the high half of std::hash's result, a size_t.
static_assert(sizeof(size_t) == 8, "ByteStringSet needs a 64-bit size_t for its hash tags");

const char ByteStringSet::kNowhere[32] = {};

uint32_t ByteStringSet::TagOf(std::string_view s) {
    // The high half of a 64-bit hash, which is well mixed: its top bits pick
    // the home slot and all 32 bits screen out unequal entries before a
    // compare. Most names are short and get a hash made for them.
    return TagOfHash(s.size() <= 16 ? ShortHash(s.data(), s.size()) : std::hash<std::string_view>{}(s));
}

bool ByteStringSet::contains(std::string_view s, uint32_t tag) const {
    return !slots_.empty() && slots_[FindSlot(s, tag)].place != 0;
}

ByteStringSet::Place ByteStringSet::StoreElsewhere(std::string_view s) {
    if (s.size() >= UINT32_MAX)
        throw std::length_error("name too long");
    const size_t head = s.size() < kLongLength ? 1 : 5;
    const size_t need = (head + s.size() + kUnit - 1) / kUnit * kUnit;
    const size_t inChunk = arenaUsed_ & (kChunkSize - 1);
    if (chunks_.empty() || (inChunk == 0 && arenaUsed_ == chunks_.size() * kChunkSize) ||
        kChunkSize - inChunk < need) {
        // A fresh block at the next chunk's start: one chunk, or as many as a
        // long name takes. What was left of the last chunk stays unused (and,
        // never touched, takes no memory).
        const size_t count = (need + kChunkSize - 1) >> kChunkBits;
        const size_t start = chunks_.size() * kChunkSize;
        if (start + count * kChunkSize > size_t{UINT32_MAX - 1} * kUnit)
            throw std::length_error("too many names");
        chunks_.reserve(chunks_.size() + count);
        BigArray<char>& block = blocks_.emplace_back(BigArray<char>::Zeroed(count * kChunkSize));
        for (size_t i = 0; i < count; ++i)
            chunks_.push_back(block.data() + i * kChunkSize);
        arenaUsed_ = start;
    }
    const size_t offset = arenaUsed_;
    char* at = chunks_[offset >> kChunkBits] + (offset & (kChunkSize - 1));
    if (head == 1) {
        *at = static_cast<char>(s.size());
    } else {
        *at = static_cast<char>(kLongLength);
        const auto length = static_cast<uint32_t>(s.size());
        std::memcpy(at + 1, &length, 4);
    }
    CopyBytes(at + head, s.data(), s.size());
    arenaUsed_ = offset + need;
    return static_cast<Place>(offset / kUnit + 1);
}

void ByteStringSet::ThrowTooManyNames() {
    throw std::length_error("too many names");
}

namespace {

// Slots for `count` entries at most three quarters full, whole pages of them.
size_t CapacityFor(size_t count) {
    constexpr size_t kSlotsPerPage = 4096 / 8;
    const size_t slots = std::max(kFirstCapacity, (count * 4 + 2) / 3 + 1);
    return (slots + kSlotsPerPage - 1) / kSlotsPerPage * kSlotsPerPage;
}

} // namespace

void ByteStringSet::Grow() {
    Rehash(slots_.empty() ? kFirstCapacity : std::max(CapacityFor(size() + 1), slots_.size() * 2));
}

void ByteStringSet::reserve(size_t count) {
    if (count * 4 > slots_.size() * 3)
        Rehash(CapacityFor(count));
    entries_.Reserve(count);
}

void ByteStringSet::Rehash(size_t capacity) {
    std::vector<uint32_t>().swap(slotPositions_);
    BigArray<Slot> old = BigArray<Slot>::Zeroed(capacity);
    std::swap(old, slots_);
    for (size_t j = 0; j < old.size(); ++j) {
        const Slot& slot = old[j];
        if (!slot.place)
            continue;
        size_t i = Home(slot.tag);
        while (slots_[i].place)
            i = Next(i);
        slots_[i] = slot;
    }
}

void ByteStringSet::EraseSlot(size_t i) {
    std::vector<uint32_t>().swap(slotPositions_);
    const size_t capacity = slots_.size();
    auto distance = [capacity](size_t from, size_t to) {
        return to >= from ? to - from : to + capacity - from;
    };
    size_t hole = i;
    for (size_t j = Next(i); slots_[j].place; j = Next(j)) {
        // The entry at j may fill the hole unless its home lies between the
        // hole and j: then a lookup starting at its home would miss it.
        if (distance(Home(slots_[j].tag), j) >= distance(hole, j)) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{0, 0};
}

void ByteStringSet::FindPositions() {
    slotPositions_.assign(slots_.size(), 0);
    for (size_t i = 0; i < size(); ++i) {
        const std::string_view s = at(i);
        slotPositions_[FindSlot(s, TagOf(s))] = static_cast<uint32_t>(i);
    }
}

void ByteStringSet::FindLongest() {
    longestIndex_ = 0;
    longestSize_ = 0;
    for (size_t i = 0; i < size(); ++i)
        if (at(i).size() > longestSize_) {
            longestIndex_ = i;
            longestSize_ = at(i).size();
        }
}

void ByteStringSet::erase(const std::vector<size_t>& positions) {
    if (positions.empty())
        return;
    for (const size_t position : positions) {
        const std::string_view s = at(position);
        EraseSlot(FindSlot(s, TagOf(s)));
    }
    // The table holds places in the arena, which stay: only the order moves.
    size_t kept = positions.front();
    size_t next = 0; // into positions
    for (size_t i = positions.front(); i < size(); ++i) {
        if (next < positions.size() && positions[next] == i)
            ++next;
        else
            entries_[kept++] = entries_[i];
    }
    entries_.Shrink(kept);
    std::vector<uint32_t>().swap(slotPositions_);
    FindLongest();
}

void ByteStringSet::insertAt(const std::vector<size_t>& positions, const std::vector<std::string>& names) {
    const size_t total = size() + names.size();
    bool valid = positions.size() == names.size();
    for (size_t i = 0; valid && i < positions.size(); ++i)
        valid = positions[i] < total && (i == 0 || positions[i - 1] < positions[i]) && !contains(names[i]);
    if (!valid)
        throw std::invalid_argument("names put back at positions that do not fit the set");
    if (names.empty())
        return;
    if (total >= UINT32_MAX - 1)
        throw std::length_error("too many names");
    // Everything that can fail comes first: the bytes, the table, the arrays.
    std::vector<Place> stored;
    stored.reserve(names.size());
    for (const std::string& name : names)
        stored.push_back(Store(name));
    if (total * 4 > slots_.size() * 3)
        Rehash(CapacityFor(total));
    BigArray<Place> merged;
    merged.Reserve(total);
    size_t next = 0;
    for (size_t i = 0; i < total; ++i) {
        if (next < positions.size() && positions[next] == i)
            merged.push_back(stored[next++]);
        else
            merged.push_back(entries_[i - next]);
    }
    entries_ = std::move(merged);
    std::vector<uint32_t>().swap(slotPositions_);
    for (size_t i = 0; i < names.size(); ++i) {
        const uint32_t tag = TagOf(names[i]);
        slots_[FindSlot(names[i], tag)] = Slot{stored[i], tag};
    }
    FindLongest();
}

void ByteStringSet::truncate(size_t n) {
    if (n >= size())
        return;
    ByteStringSet kept; // rebuilt, so the memory of the dropped entries goes too
    for (size_t i = 0; i < n; ++i)
        kept.insert(at(i));
    *this = std::move(kept);
}

void ByteStringSet::clear() {
    entries_ = {};
    std::vector<char*>().swap(chunks_);
    std::vector<BigArray<char>>().swap(blocks_);
    slots_ = {};
    std::vector<uint32_t>().swap(slotPositions_);
    arenaUsed_ = 0;
    longestIndex_ = 0;
    longestSize_ = 0;
}

} // namespace sortivo
