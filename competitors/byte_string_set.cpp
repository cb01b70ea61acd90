#include "competitors/byte_string_set.h"

#include <functional>
#include <stdexcept>

namespace sortivo {

uint64_t ByteStringSet::Hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

size_t ByteStringSet::FindSlot(std::string_view s, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (slot == 0)
            return i;
        const size_t entry = slot - 1;
        if (hashes_[entry] == static_cast<uint32_t>(hash >> 32) && at(entry) == s)
            return i;
    }
}

bool ByteStringSet::contains(std::string_view s) const {
    if (slots_.empty())
        return false;
    return slots_[FindSlot(s, Hash(s))] != 0;
}

bool ByteStringSet::insert(std::string_view s) {
    if ((size() + 1) * 2 > slots_.size())
        Grow();
    const uint64_t hash = Hash(s);
    const size_t slot = FindSlot(s, hash);
    if (slots_[slot] != 0)
        return false;
    if (size() >= UINT32_MAX - 1)
        throw std::length_error("too many entries");
    bytes_.append(s);
    starts_.push_back(bytes_.size());
    hashes_.push_back(static_cast<uint32_t>(hash >> 32));
    slots_[slot] = static_cast<uint32_t>(size());
    if (s.size() > at(longestIndex_).size())
        longestIndex_ = size() - 1;
    return true;
}

void ByteStringSet::Grow() {
    const size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
    slots_.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t entry = 0; entry < size(); ++entry) {
        size_t i = Hash(at(entry)) & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = static_cast<uint32_t>(entry + 1);
    }
}

void ByteStringSet::clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    starts_.assign(1, 0);
    starts_.shrink_to_fit();
    hashes_.clear();
    hashes_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    longestIndex_ = 0;
}

} // namespace sortivo
