#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

// An insertion-ordered set of byte strings. The bytes live in one arena and a
// flat open-addressing table finds them, so a million short names cost a few
// allocations, and a lookup is one hash and usually one comparison.
class ByteStringSet {
public:
    size_t size() const { return starts_.size() - 1; }
    bool empty() const { return size() == 0; }
    std::string_view at(size_t i) const {
        return std::string_view(bytes_.data() + starts_[i], starts_[i + 1] - starts_[i]);
    }
    // Index of the first longest entry (by bytes); 0 when empty.
    size_t longestIndex() const { return longestIndex_; }

    bool contains(std::string_view s) const;
    // Appends s unless present; returns true when appended.
    bool insert(std::string_view s);
    void clear();

private:
    static uint64_t Hash(std::string_view s);
    size_t FindSlot(std::string_view s, uint64_t hash) const;
    void Grow();

    std::string bytes_;
    std::vector<size_t> starts_{0};  // entry i is bytes_[starts_[i], starts_[i+1])
    std::vector<uint32_t> hashes_;   // low bits of each entry's hash, to skip most compares
    std::vector<uint32_t> slots_;    // 0 = empty, else entry index + 1
    size_t longestIndex_ = 0;
};

} // namespace sortivo
