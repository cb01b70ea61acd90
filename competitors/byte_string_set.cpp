#include "competitors/byte_string_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace sortivo {

namespace {

using detail::CopyBytes;
using detail::Load4;

constexpr size_t kChunkSize = size_t{2} << 20;
constexpr size_t kFirstCapacity = 64;

__extension__ typedef unsigned __int128 Uint128; // GCC's and Clang's: one multiply on 64-bit targets

// The two halves of the 128-bit product of a and b, folded together: every
// bit of the result depends on every bit of both.
uint64_t MultiplyFold(uint64_t a, uint64_t b) {
    const Uint128 product = static_cast<Uint128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A 64-bit hash of at most 16 bytes: all of them read in two words (which
// overlap for fewer than 16), then mixed by two multiplications with odd
// constants. A fraction of what std::hash costs on a name of a few bytes.
uint64_t ShortHash(const char* p, size_t n) {
    uint64_t a = 0, b = 0;
    if (n >= 4) {
        // Four 4-byte reads, at both ends and, from 8 bytes on, 4 in.
        const size_t in = (n >> 3) << 2;
        a = uint64_t{Load4(p)} << 32 | Load4(p + in);
        b = uint64_t{Load4(p + n - 4)} << 32 | Load4(p + n - 4 - in);
    } else if (n > 0) {
        a = uint64_t{static_cast<unsigned char>(p[0])} << 16 |
            uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8 | static_cast<unsigned char>(p[n - 1]);
    }
    constexpr uint64_t k0 = 0xa0761d6478bd642f, k1 = 0xe7037ed1a0b428db, k2 = 0x8ebc6af09c88c6e3;
    return MultiplyFold(MultiplyFold(a ^ k0, b ^ k1) ^ n, k2);
}

} // namespace

// Tags of longer names are the high half of std::hash's result, a size_t.
static_assert(sizeof(size_t) == 8, "ByteStringSet needs a 64-bit size_t for its hash tags");

uint32_t ByteStringSet::TagOf(std::string_view s) {
    // The high half of a 64-bit hash, which is well mixed: its top bits pick
    // the home slot and all 32 bits screen out unequal entries before a
    // compare. Most names are short and get a hash made for them.
    const uint64_t hash = s.size() <= 16 ? ShortHash(s.data(), s.size()) : std::hash<std::string_view>{}(s);
    return static_cast<uint32_t>(hash >> 32);
}

bool ByteStringSet::contains(std::string_view s, uint32_t tag) const {
    return !slots_.empty() && slots_[FindSlot(s, tag)].index != 0;
}

std::string_view ByteStringSet::Store(std::string_view s) {
    static const char kEmpty[1] = {};
    if (s.empty())
        return std::string_view(kEmpty, 0); // never null: null marks an empty slot
    if (s.size() > kChunkSize / 4) {        // a very long name gets a block of its own
        auto& own = longNames_.emplace_back(std::make_unique<char[]>(s.size()));
        std::memcpy(own.get(), s.data(), s.size());
        return std::string_view(own.get(), s.size());
    }
    if (chunks_.empty() || kChunkSize - chunkUsed_ < s.size()) {
        chunks_.push_back(BigArray<char>::Zeroed(kChunkSize));
        chunkUsed_ = 0;
    }
    char* at = chunks_.back().data() + chunkUsed_;
    CopyBytes(at, s.data(), s.size());
    chunkUsed_ += s.size();
    return std::string_view(at, s.size());
}

void ByteStringSet::Append(std::string_view s, uint32_t tag, size_t slot) {
    if (size() >= UINT32_MAX - 1)
        throw std::length_error("too many names");
    if (s.size() >= UINT32_MAX)
        throw std::length_error("name too long");
    const std::string_view stored = Store(s);
    entries_.push_back(stored);
    slots_[slot] = Slot{static_cast<uint32_t>(size()), tag};
    if (s.size() > entries_[longestIndex_].size())
        longestIndex_ = size() - 1;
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
    BigArray<Slot> old = BigArray<Slot>::Zeroed(capacity);
    std::swap(old, slots_);
    for (size_t j = 0; j < old.size(); ++j) {
        const Slot& slot = old[j];
        if (!slot.index)
            continue;
        size_t i = Home(slot.tag);
        while (slots_[i].index)
            i = Next(i);
        slots_[i] = slot;
    }
}

void ByteStringSet::EraseSlot(size_t i) {
    const size_t capacity = slots_.size();
    auto distance = [capacity](size_t from, size_t to) {
        return to >= from ? to - from : to + capacity - from;
    };
    size_t hole = i;
    for (size_t j = Next(i); slots_[j].index; j = Next(j)) {
        // The entry at j may fill the hole unless its home lies between the
        // hole and j: then a lookup starting at its home would miss it.
        if (distance(Home(slots_[j].tag), j) >= distance(hole, j)) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{0, 0};
}

void ByteStringSet::FindLongest() {
    longestIndex_ = 0;
    for (size_t i = 1; i < size(); ++i)
        if (entries_[i].size() > entries_[longestIndex_].size())
            longestIndex_ = i;
}

void ByteStringSet::erase(const std::vector<size_t>& positions) {
    if (positions.empty())
        return;
    for (const size_t position : positions) {
        const std::string_view s = entries_[position];
        EraseSlot(FindSlot(s, TagOf(s)));
    }
    size_t kept = positions.front();
    size_t next = 0; // into positions
    for (size_t i = positions.front(); i < size(); ++i) {
        if (next < positions.size() && positions[next] == i)
            ++next;
        else
            entries_[kept++] = entries_[i];
    }
    entries_.Shrink(kept);
    // The entries after a removed one moved up by the removed ones before them.
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.index > positions.front() + 1)
            slot.index -= static_cast<uint32_t>(
                std::lower_bound(positions.begin(), positions.end(), size_t{slot.index - 1}) -
                positions.begin());
    }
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
    std::vector<std::string_view> stored;
    stored.reserve(names.size());
    for (const std::string& name : names)
        stored.push_back(Store(name));
    if (total * 4 > slots_.size() * 3)
        Rehash(CapacityFor(total));
    BigArray<std::string_view> merged;
    merged.Reserve(total);
    std::vector<uint32_t> moved(size()); // each old entry's position + 1 afterwards
    size_t old = 0, next = 0;
    for (size_t i = 0; i < total; ++i) {
        if (next < positions.size() && positions[next] == i) {
            merged.push_back(stored[next++]);
        } else {
            moved[old++] = static_cast<uint32_t>(i + 1);
            merged.push_back(entries_[i - next]);
        }
    }
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].index)
            slots_[i].index = moved[slots_[i].index - 1];
    entries_ = std::move(merged);
    for (size_t i = 0; i < positions.size(); ++i) {
        const std::string_view name = entries_[positions[i]];
        const uint32_t tag = TagOf(name);
        slots_[FindSlot(name, tag)] = Slot{static_cast<uint32_t>(positions[i] + 1), tag};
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
    std::vector<BigArray<char>>().swap(chunks_);
    std::vector<std::unique_ptr<char[]>>().swap(longNames_);
    slots_ = {};
    chunkUsed_ = 0;
    longestIndex_ = 0;
}

} // namespace sortivo
