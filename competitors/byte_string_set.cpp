#include "competitors/byte_string_set.h"

#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace sortivo {

namespace {
constexpr size_t kChunkSize = size_t{2} << 20;
constexpr size_t kFirstCapacity = 64;
} // namespace

// Tags are the high half of std::hash's result, which is a size_t.
static_assert(sizeof(size_t) == 8, "ByteStringSet needs a 64-bit size_t for its hash tags");

uint32_t ByteStringSet::Tag(std::string_view s) {
    // The high half of the 64-bit hash is well mixed; its top bits pick the
    // home slot and all 32 bits screen out unequal entries before a compare.
    return static_cast<uint32_t>(std::hash<std::string_view>{}(s) >> 32);
}

size_t ByteStringSet::FindSlot(std::string_view s, uint32_t tag) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(tag);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (!slot.data)
            return i;
        if (slot.tag == tag && slot.size == s.size() && std::memcmp(slot.data, s.data(), s.size()) == 0)
            return i;
    }
}

bool ByteStringSet::contains(std::string_view s) const {
    return !slots_.empty() && slots_[FindSlot(s, Tag(s))].data != nullptr;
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
    std::memcpy(at, s.data(), s.size());
    chunkUsed_ += s.size();
    return std::string_view(at, s.size());
}

uint32_t ByteStringSet::Prefetch(std::string_view s) const {
    const uint32_t tag = Tag(s);
    if (!slots_.empty())
        __builtin_prefetch(&slots_[Home(tag)]);
    return tag;
}

void ByteStringSet::PrefetchEntry(uint32_t tag) const {
    if (slots_.empty())
        return;
    const Slot& slot = slots_[Home(tag)];
    if (slot.data && slot.tag == tag)
        __builtin_prefetch(slot.data);
}

bool ByteStringSet::insert(std::string_view s, uint32_t tag) {
    // Up to three quarters full: the probes a lookup makes stay within a cache
    // line or two, and a smaller table means fewer fresh pages to fault in.
    if ((size() + 1) * 4 > slots_.size() * 3)
        Grow();
    const size_t slot = FindSlot(s, tag);
    if (slots_[slot].data)
        return false;
    if (size() >= UINT32_MAX - 1)
        throw std::length_error("too many names");
    if (s.size() >= UINT32_MAX)
        throw std::length_error("name too long");
    const std::string_view stored = Store(s);
    entries_.push_back(stored);
    slots_[slot] = Slot{stored.data(), static_cast<uint32_t>(s.size()), tag};
    if (s.size() > entries_[longestIndex_].size())
        longestIndex_ = size() - 1;
    return true;
}

void ByteStringSet::Grow() {
    Rehash(slots_.empty() ? kFirstCapacity : slots_.size() * 2);
}

void ByteStringSet::reserve(size_t count) {
    size_t capacity = slots_.empty() ? kFirstCapacity : slots_.size();
    while (count * 4 > capacity * 3)
        capacity *= 2;
    if (capacity > slots_.size())
        Rehash(capacity);
    entries_.Reserve(count);
}

void ByteStringSet::Rehash(size_t capacity) {
    BigArray<Slot> old = BigArray<Slot>::Zeroed(capacity);
    std::swap(old, slots_);
    shift_ = 32 - std::countr_zero(capacity);
    const size_t mask = capacity - 1;
    for (size_t j = 0; j < old.size(); ++j) {
        const Slot& slot = old[j];
        if (!slot.data)
            continue;
        size_t i = Home(slot.tag);
        while (slots_[i].data)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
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
    shift_ = 32;
    longestIndex_ = 0;
}

} // namespace sortivo
