#pragma once

#include "competitors/big_array.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace sortivo {

// An insertion-ordered set of byte strings, built for a million short names:
// the bytes live in large chunks that never move, and a flat open-addressing
// table holds each entry's bytes pointer, length and a 32-bit tag of its hash,
// so a lookup touches one table slot and, on a tag match, the entry's bytes.
// Memory latency, not hashing, is what a lookup costs at this size.
class ByteStringSet {
  public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view at(size_t i) const { return entries_[i]; }
    // Index of the first longest entry (by bytes); 0 when empty.
    size_t longestIndex() const { return longestIndex_; }

    bool contains(std::string_view s) const;
    // Appends s unless present; returns true when appended.
    bool insert(std::string_view s) { return insert(s, Tag(s)); }

    // For a run of lookups: Prefetch() each name first, keep its tag, then
    // insert(name, tag), so the table's cache misses overlap.
    uint32_t Prefetch(std::string_view s) const;
    // Second stage, once the slot has had time to arrive: when the home slot
    // holds an entry with the same tag, fetches that entry's bytes too, which
    // insert() will compare.
    void PrefetchEntry(uint32_t tag) const;
    bool insert(std::string_view s, uint32_t tag);
    void clear();
    // Keeps the first n entries, exactly as if no more had been inserted.
    void truncate(size_t n);
    // Room for `count` entries in all, so that filling it needs no rehash.
    void reserve(size_t count);

  private:
    static uint32_t Tag(std::string_view s);
    size_t Home(uint32_t tag) const { return tag >> shift_; }
    // The slot holding s, or the empty slot where it would go.
    size_t FindSlot(std::string_view s, uint32_t tag) const;
    void Grow();
    void Rehash(size_t capacity);
    std::string_view Store(std::string_view s);

    BigArray<std::string_view> entries_; // views into chunks_ or longNames_, which never move
    std::vector<BigArray<char>> chunks_; // the names back to back; the last chunk fills
    size_t chunkUsed_ = 0;
    std::vector<std::unique_ptr<char[]>> longNames_; // one block per very long name
    struct Slot {
        const char* data; // nullptr: empty slot
        uint32_t size;
        uint32_t tag;
    };
    BigArray<Slot> slots_;
    int shift_ = 32; // 32 - log2(slot count)
    size_t longestIndex_ = 0;
};

} // namespace sortivo
