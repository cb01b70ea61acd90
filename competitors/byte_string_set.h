#pragma once

#include "textio/big_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sortivo {

namespace detail {

// Asks for the cache line at p, which may be any address: a hint, it
// changes nothing. The prefetching functions are inlined before GCC looks at
// them on their own: it takes a small function that only prefetches for one
// without effect and drops the calls to it.
[[gnu::always_inline]] inline void PrefetchLine(const void* p) {
    __builtin_prefetch(p);
}

inline uint64_t Load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t Load4(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// memcmp(a, b, n) == 0. Most names are a few bytes to a few dozen: up to 16
// they are compared without a call, from 4 on as two words that may overlap,
// below 4 byte by byte (the first, middle and last are all of them).
inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8 && n <= 16)
        return ((Load8(a) ^ Load8(b)) | (Load8(a + n - 8) ^ Load8(b + n - 8))) == 0;
    if (n >= 4 && n < 8)
        return ((Load4(a) ^ Load4(b)) | (Load4(a + n - 4) ^ Load4(b + n - 4))) == 0;
    if (n < 4) // a short `to`, a name of a few bytes
        return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
    return std::memcmp(a, b, n) == 0;
}

// Copies n bytes, 8 to 16 (or 4 to 7), as the two words at their ends, which
// overlap below 16 (8) bytes; returns the words, for a caller that hashes
// them too (ByteStringSet::CopyAndTag).
template <class Word> inline std::pair<Word, Word> CopyEnds(char* to, const char* from, size_t n) {
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
    return {head, tail};
}

// memcpy(to, from, n) for ranges that do not overlap, likewise without a
// call up to 16 bytes.
inline void CopyBytes(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
        CopyEnds<uint64_t>(to, from, n);
    } else if (n >= 4 && n < 8) {
        CopyEnds<uint32_t>(to, from, n);
    } else if (n < 4) {
        if (n > 0) { // the first, middle and last bytes are all of them
            const char first = from[0], middle = from[n / 2], last = from[n - 1];
            to[0] = first;
            to[n / 2] = middle;
            to[n - 1] = last;
        }
    } else {
        std::memcpy(to, from, n);
    }
}

__extension__ typedef unsigned __int128 Uint128; // GCC's and Clang's: one multiply on 64-bit targets

// The two halves of the 128-bit product of a and b, folded together: every
// bit of the result depends on every bit of both.
inline uint64_t MultiplyFold(uint64_t a, uint64_t b) {
    const Uint128 product = static_cast<Uint128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// The hash of a name of at most 16 bytes (ByteStringSet::TagOf), from the
// two words its bytes are read in (which overlap below 16 bytes), mixed by
// two multiplications with odd constants. A fraction of what std::hash
// costs on a name of a few bytes.
inline uint64_t MixShort(uint64_t a, uint64_t b, size_t n) {
    constexpr uint64_t k0 = 0xa0761d6478bd642f, k1 = 0xe7037ed1a0b428db, k2 = 0x8ebc6af09c88c6e3;
    return MultiplyFold(MultiplyFold(a ^ k0, b ^ k1) ^ n, k2);
}

// The hash of a name of 8 to 16 bytes from the two words at its ends, which
// overlap below 16 bytes: mixed are the four 4-byte halves at both ends and
// 4 in from each, the other word's near half at 16 bytes, its far one below.
inline uint64_t HashOfEnds8(uint64_t head, uint64_t tail, size_t n) {
    const uint64_t headLow = head & 0xFFFFFFFF, headHigh = head >> 32;
    const uint64_t tailLow = tail & 0xFFFFFFFF, tailHigh = tail >> 32;
    return MixShort(headLow << 32 | (n == 16 ? tailLow : headHigh),
                    tailHigh << 32 | (n == 16 ? headHigh : tailLow), n);
}
// The same for 4 to 7 bytes, from the 4-byte words at their ends.
inline uint64_t HashOfEnds4(uint32_t head, uint32_t tail, size_t n) {
    return MixShort(uint64_t{head} << 32 | head, uint64_t{tail} << 32 | tail, n);
}

// A tag is the high half of a 64-bit hash, which is well mixed.
inline uint32_t TagOfHash(uint64_t hash) {
    return static_cast<uint32_t>(hash >> 32);
}

} // namespace detail

// An insertion-ordered set of byte strings, built for a million short names.
// Each entry is stored once, in one arena: its length in a byte (or, from
// 255 bytes on, a 0xFF byte and four more) and then its bytes, 2-byte
// aligned. An array holds each entry's place in the arena, in order, 4 bytes
// an entry, and a flat open-addressing table holds each entry's place and a
// 32-bit tag of its hash, 8 bytes a slot: a lookup touches one table slot
// and, on a tag match, the one cache line where the entry's length and bytes
// start. Memory latency and fresh pages, not hashing, are what a lookup
// costs at this size; the lookup itself is inline, for the loop that adds
// many names at a time. The arena is made of large chunks that never move
// (a name longer than a chunk gets a block of its own), so it grows without
// copying.
class ByteStringSet {
  public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view at(size_t i) const { return Decode(entries_[i]); }
    // Index of the first longest entry (by bytes); 0 when empty.
    size_t longestIndex() const { return longestIndex_; }

    // The 32-bit tag of s's hash, which places and screens it in the table.
    // A pure function of the bytes, the same for every set: it can be worked
    // out ahead, on another thread, and serve several sets.
    static uint32_t TagOf(std::string_view s);
    // Copies n bytes from `from` to `to` and returns TagOf() of the copy.
    // Short names are tagged from the words copied rather than by reading
    // the copy back, which would wait for the stores just made; and the tag
    // is the copy's even when `from` is changed by another process meanwhile
    // (a mapped file).
    [[gnu::always_inline]] static uint32_t CopyAndTag(char* to, const char* from, size_t n) {
        if (n >= 8 && n <= 16) {
            const auto [head, tail] = detail::CopyEnds<uint64_t>(to, from, n);
            return detail::TagOfHash(detail::HashOfEnds8(head, tail, n));
        }
        if (n >= 4 && n < 8) {
            const auto [head, tail] = detail::CopyEnds<uint32_t>(to, from, n);
            return detail::TagOfHash(detail::HashOfEnds4(head, tail, n));
        }
        detail::CopyBytes(to, from, n); // rare: a name of 3 bytes or fewer, or a long one
        return TagOf({to, n});
    }

    bool contains(std::string_view s) const { return contains(s, TagOf(s)); }
    bool contains(std::string_view s, uint32_t tag) const;
    // Appends s unless present; returns true when appended.
    bool insert(std::string_view s) { return insert(s, TagOf(s)); }
    [[gnu::always_inline]] bool insert(std::string_view s, uint32_t tag) {
        // Up to three quarters full: the probes a lookup makes stay within a
        // cache line or two, and a smaller table means fewer fresh pages to
        // fault in.
        if ((size() + 1) * 4 > slots_.size() * 3)
            Grow();
        const size_t slot = FindSlot(s, tag);
        if (slots_[slot].place)
            return false;
        Append(s, tag, slot);
        return true;
    }

    // Appends s unless present; returns s's position either way, and whether
    // it was appended. The table knows where an entry's bytes are, not its
    // position: the first lookup of a present entry builds a position for
    // every slot (4 bytes a slot), kept up by appends and dropped by any
    // other change. Only tickets ask for it; a plain add never pays for it.
    std::pair<size_t, bool> insertOrFind(std::string_view s, uint32_t tag) {
        if ((size() + 1) * 4 > slots_.size() * 3)
            Grow();
        const size_t slot = FindSlot(s, tag);
        if (slots_[slot].place) {
            if (slotPositions_.size() != slots_.size())
                FindPositions();
            return {size_t{slotPositions_[slot]}, false};
        }
        Append(s, tag, slot);
        return {size() - 1, true};
    }

    // For a run of lookups, a few names ahead of the one looked up:
    // AskForSlot() asks for the home slot of a tag and returns where it is;
    // AskForEntry(), once that slot has had time to arrive, asks for the start
    // of the entry there when its tag matches and returns where it is; and
    // later still, AskForBytes() asks for the end of a short entry's bytes
    // when they reach into the next cache line: insert() will compare them.
    // Each step uses what the one before returned, so a name's home is worked
    // out once. Hints only: they change nothing, and a slot or entry they
    // return that the set no longer has (the table grew in between) only
    // makes the hint useless.
    [[gnu::always_inline]] size_t AskForSlot(uint32_t tag) const {
        if (slots_.empty())
            return 0;
        const size_t home = Home(tag);
        detail::PrefetchLine(&slots_[home]);
        return home;
    }
    [[gnu::always_inline]] const char* AskForEntry(size_t home, uint32_t tag) const {
        if (home >= slots_.size() || chunks_.empty())
            return kNowhere;
        const char* entry = Address(PlaceToAskFor(home, tag));
        detail::PrefetchLine(entry);
        return entry;
    }
    [[gnu::always_inline]] static void AskForBytes(const char* entry) {
        detail::PrefetchLine(entry + kShortReach);
    }
    // Where AskForEntry() points when there is no entry to ask for.
    static const char kNowhere[32];
    // For a run of at() on scattered positions: PrefetchAt() asks for where
    // entry i is, PrefetchNameAt(), once that has had time to arrive, for
    // the entry itself. Hints only.
    [[gnu::always_inline]] void PrefetchAt(size_t i) const { detail::PrefetchLine(&entries_[i]); }
    [[gnu::always_inline]] void PrefetchNameAt(size_t i) const { detail::PrefetchLine(Address(entries_[i])); }
    void clear();
    // Removes the entries at these positions, which are ascending, distinct and
    // below size(); the others keep their order. A lookup table slot is freed
    // at once; the bytes stay in the arena until clear() or truncate(), so a
    // removal costs one pass over the entries and the table, not a rebuild.
    void erase(const std::vector<size_t>& positions);
    // Puts `names` back so that names[i] stands at positions[i] afterwards: the
    // positions are ascending and below size() + names.size(), and no name is
    // in the set (both hold for what erase() took, put back before any other
    // change). Throws std::invalid_argument, changing nothing, when they do not.
    void insertAt(const std::vector<size_t>& positions, const std::vector<std::string>& names);
    // Keeps the first n entries, exactly as if no more had been inserted.
    void truncate(size_t n);
    // Room for `count` entries in all, so that filling it needs no rehash.
    void reserve(size_t count);

  private:
    // An entry's place in the arena: its offset in units of kUnit bytes, + 1;
    // 0: none. The arena holds up to 8 GiB.
    using Place = uint32_t;
    struct Slot {
        Place place; // 0: empty slot
        uint32_t tag;
    };
    static constexpr size_t kChunkBits = 21; // 2 MiB chunks
    static constexpr size_t kUnit = 2;
    static constexpr size_t kChunkSize = size_t{1} << kChunkBits;
    static constexpr unsigned char kLongLength = 0xFF; // 4 length bytes follow
    static constexpr size_t kShortReach = 16; // the last byte of a 16-byte name, from its entry's start

    const char* Address(Place place) const {
        const size_t offset = size_t{place - 1} * kUnit;
        return chunks_[offset >> kChunkBits] + (offset & (kChunkSize - 1));
    }
    std::string_view Decode(Place place) const {
        const char* p = Address(place);
        const auto head = static_cast<unsigned char>(*p);
        if (head != kLongLength)
            return {p + 1, head};
        return {p + 5, Load4(p + 1)};
    }
    static uint32_t Load4(const char* p) { return detail::Load4(p); }

    // The place in a tag's home slot when its tag matches, else the
    // first entry's, which is at hand: chosen without a branch on the slot,
    // which is often still on its way when asked for, and which matches or
    // not at random.
    [[gnu::always_inline]] Place PlaceToAskFor(size_t home, uint32_t tag) const {
        const Slot slot = slots_[home];
        const auto match = static_cast<Place>((slot.tag == tag) & (slot.place != 0));
        // Arithmetic rather than ?:, which GCC may turn into the branch.
        return (slot.place & (0u - match)) | (match ^ 1u);
    }
    // The home slot of a tag: the tag scaled to the table's size, which need
    // not be a power of two.
    size_t Home(uint32_t tag) const { return static_cast<size_t>((uint64_t{tag} * slots_.size()) >> 32); }
    size_t Next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
    // The slot holding s, or the empty slot where it would go.
    [[gnu::always_inline]] size_t FindSlot(std::string_view s, uint32_t tag) const {
        for (size_t i = Home(tag);; i = Next(i)) {
            const Slot slot = slots_[i];
            if (!slot.place)
                return i;
            if (slot.tag == tag) {
                const char* p = Address(slot.place);
                const auto head = static_cast<unsigned char>(*p);
                if (head != kLongLength
                        ? head == s.size() && detail::SameBytes(p + 1, s.data(), s.size())
                        : Load4(p + 1) == s.size() && std::memcmp(p + 5, s.data(), s.size()) == 0)
                    return i;
            }
        }
    }
    // Empties slot i and moves later entries of its run back into the gap, so
    // that every lookup still finds them without markers for removed entries.
    void EraseSlot(size_t i);
    void FindLongest();
    // slotPositions_ for every slot in use.
    void FindPositions();
    // Adds s, which is not in the set, with `slot` the empty slot for it.
    // Inline, as is the common case of Store(): a run of adds makes a
    // million of them.
    [[gnu::always_inline]] void Append(std::string_view s, uint32_t tag, size_t slot) {
        if (size() >= UINT32_MAX - 1)
            ThrowTooManyNames();
        const Place place = Store(s);
        entries_.push_back(place);
        slots_[slot] = Slot{place, tag};
        if (!slotPositions_.empty())
            slotPositions_[slot] = static_cast<uint32_t>(size() - 1);
        if (s.size() > longestSize_) {
            longestIndex_ = size() - 1;
            longestSize_ = s.size();
        }
    }
    [[noreturn]] static void ThrowTooManyNames();
    void Grow();
    void Rehash(size_t capacity);
    // s's bytes put in the arena, and their place: a short name that fits in
    // the chunk in use here, anything else by StoreElsewhere().
    [[gnu::always_inline]] Place Store(std::string_view s) {
        const size_t need = (1 + s.size() + kUnit - 1) / kUnit * kUnit;
        const size_t offset = arenaUsed_;
        const size_t inChunk = offset & (kChunkSize - 1);
        if (s.size() >= kLongLength || offset + need > chunks_.size() * kChunkSize ||
            inChunk + need > kChunkSize)
            return StoreElsewhere(s);
        char* at = chunks_[offset >> kChunkBits] + inChunk;
        *at = static_cast<char>(s.size());
        detail::CopyBytes(at + 1, s.data(), s.size());
        arenaUsed_ = offset + need;
        return static_cast<Place>(offset / kUnit + 1);
    }
    // Store() for a long name, or at the start of a fresh chunk.
    Place StoreElsewhere(std::string_view s);

    BigArray<Place> entries_;            // in order
    std::vector<char*> chunks_;          // the arena, by chunk; a long name's block fills several
    std::vector<BigArray<char>> blocks_; // what chunks_ points into
    size_t arenaUsed_ = 0;               // bytes of the arena in use, or passed over
    BigArray<Slot> slots_;
    std::vector<uint32_t> slotPositions_; // by slot, the entry's position; empty: not built
    size_t longestIndex_ = 0;
    size_t longestSize_ = 0; // its bytes; 0 when empty
};

} // namespace sortivo
