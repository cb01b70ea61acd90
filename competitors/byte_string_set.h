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

// Asks for the cache line at p, which may be any address. Not through
// __builtin_prefetch alone: GCC takes a small function that only prefetches
// for one without effect and drops the calls to it.
inline void PrefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
#endif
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

// memcmp(a, b, n) == 0. Most names are a few bytes to a few dozen: from 4 to
// 16 they are compared as two words that may overlap, without a call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8 && n <= 16)
        return ((Load8(a) ^ Load8(b)) | (Load8(a + n - 8) ^ Load8(b + n - 8))) == 0;
    if (n >= 4 && n < 8)
        return ((Load4(a) ^ Load4(b)) | (Load4(a + n - 4) ^ Load4(b + n - 4))) == 0;
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// memcpy(to, from, n), likewise without a call for 8 to 16 bytes.
inline void CopyBytes(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
        const uint64_t head = Load8(from), tail = Load8(from + n - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else {
        std::memcpy(to, from, n);
    }
}

} // namespace detail

// An insertion-ordered set of byte strings, built for a million short names:
// the bytes live in large chunks that never move, an array holds each
// entry's bytes in order, and a flat open-addressing table holds each entry's
// position and a 32-bit tag of its hash, 8 bytes a slot, so a lookup touches
// one table slot and, on a tag match, the entry and its bytes. Memory
// latency and fresh pages, not hashing, are what a lookup costs at this size;
// the lookup itself is inline, for the loop that adds many names at a time.
class ByteStringSet {
  public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view at(size_t i) const { return entries_[i]; }
    // Index of the first longest entry (by bytes); 0 when empty.
    size_t longestIndex() const { return longestIndex_; }

    // The 32-bit tag of s's hash, which places and screens it in the table.
    // A pure function of the bytes, the same for every set: it can be worked
    // out ahead, on another thread, and serve several sets.
    static uint32_t TagOf(std::string_view s);

    bool contains(std::string_view s) const { return contains(s, TagOf(s)); }
    bool contains(std::string_view s, uint32_t tag) const;
    // Appends s unless present; returns true when appended.
    bool insert(std::string_view s) { return insert(s, TagOf(s)); }
    bool insert(std::string_view s, uint32_t tag) {
        // Up to three quarters full: the probes a lookup makes stay within a
        // cache line or two, and a smaller table means fewer fresh pages to
        // fault in.
        if ((size() + 1) * 4 > slots_.size() * 3)
            Grow();
        const size_t slot = FindSlot(s, tag);
        if (slots_[slot].index)
            return false;
        Append(s, tag, slot);
        return true;
    }

    // Appends s unless present; returns s's position either way, and whether
    // it was appended.
    std::pair<size_t, bool> insertOrFind(std::string_view s, uint32_t tag) {
        if ((size() + 1) * 4 > slots_.size() * 3)
            Grow();
        const size_t slot = FindSlot(s, tag);
        if (slots_[slot].index)
            return {size_t{slots_[slot].index} - 1, false};
        Append(s, tag, slot);
        return {size() - 1, true};
    }

    // For a run of lookups, a few names ahead of the one looked up: Prefetch()
    // asks for the home slot of a tag; PrefetchEntry(), once that slot has had
    // time to arrive, asks for the entry there when its tag matches, and
    // PrefetchBytes(), later still, for that entry's bytes, which insert()
    // will compare. Hints only: they change nothing.
    void Prefetch(uint32_t tag) const {
        if (!slots_.empty())
            detail::PrefetchLine(&slots_[Home(tag)]);
    }
    void PrefetchEntry(uint32_t tag) const {
        if (slots_.empty())
            return;
        const Slot& slot = slots_[Home(tag)];
        if (slot.index && slot.tag == tag)
            detail::PrefetchLine(&entries_[slot.index - 1]);
    }
    void PrefetchBytes(uint32_t tag) const {
        if (slots_.empty())
            return;
        const Slot& slot = slots_[Home(tag)];
        if (slot.index && slot.tag == tag)
            detail::PrefetchLine(entries_[slot.index - 1].data());
    }
    void clear();
    // Removes the entries at these positions, which are ascending, distinct and
    // below size(); the others keep their order. A lookup table slot is freed
    // at once; the bytes stay in their chunk until clear() or truncate(), so a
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
    struct Slot {
        uint32_t index; // the entry's position + 1; 0: empty slot
        uint32_t tag;
    };

    // The home slot of a tag: the tag scaled to the table's size, which need
    // not be a power of two.
    size_t Home(uint32_t tag) const { return static_cast<size_t>((uint64_t{tag} * slots_.size()) >> 32); }
    size_t Next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
    // The slot holding s, or the empty slot where it would go.
    size_t FindSlot(std::string_view s, uint32_t tag) const {
        for (size_t i = Home(tag);; i = Next(i)) {
            const Slot slot = slots_[i];
            if (!slot.index)
                return i;
            if (slot.tag == tag) {
                const std::string_view entry = entries_[slot.index - 1];
                if (entry.size() == s.size() && detail::SameBytes(entry.data(), s.data(), s.size()))
                    return i;
            }
        }
    }
    // Empties slot i and moves later entries of its run back into the gap, so
    // that every lookup still finds them without markers for removed entries.
    void EraseSlot(size_t i);
    void FindLongest();
    // Adds s, which is not in the set, with `slot` the empty slot for it.
    void Append(std::string_view s, uint32_t tag, size_t slot);
    void Grow();
    void Rehash(size_t capacity);
    std::string_view Store(std::string_view s);

    BigArray<std::string_view> entries_; // views into chunks_ or longNames_, which never move
    std::vector<BigArray<char>> chunks_; // the names back to back; the last chunk fills
    size_t chunkUsed_ = 0;
    std::vector<std::unique_ptr<char[]>> longNames_; // one block per very long name
    BigArray<Slot> slots_;
    size_t longestIndex_ = 0;
};

} // namespace sortivo
