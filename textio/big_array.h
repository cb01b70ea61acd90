#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <utility>

namespace sortivo {

// A growable array of plain values in memory mapped straight from the system
// and marked for transparent huge pages. A pool of a million names touches tens
// of megabytes at random; on small pages each first touch costs a page fault
// and each lookup a TLB miss, and those, not the hashing, set the pace.
template <class T> class BigArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    BigArray() = default;
    BigArray(const BigArray&) = delete;
    BigArray& operator=(const BigArray&) = delete;
    BigArray(BigArray&& other) noexcept { Swap(other); }
    BigArray& operator=(BigArray&& other) noexcept {
        BigArray(std::move(other)).Swap(*this);
        return *this;
    }
    ~BigArray() {
        if (data_)
            ::munmap(data_, bytes_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    // Keeps the first n values (n <= size()); the memory stays reserved.
    void Shrink(size_t n) {
        if (n < size_)
            size_ = n;
    }

    void push_back(const T& value) {
        if ((size_ + 1) * sizeof(T) > bytes_)
            Reserve(size_ ? 2 * size_ + 1 : kPage / sizeof(T));
        data_[size_++] = value;
    }

    // Keeps the first min(n, size()) values and makes the size n; values
    // beyond the old size are zero when their memory is fresh, else what they
    // were before a Shrink().
    void Resize(size_t n) {
        Reserve(n);
        size_ = n;
    }

    // From here on the array is mapped on small pages only, whatever its
    // size: for a buffer reserved for the most it may hold and refilled
    // many times with far less, whose unused part then costs nothing. On a
    // huge page, the first write clears all of it.
    void UseSmallPages() { smallPages_ = true; }

    // Zero-filled array of n values (fresh mappings are zero pages).
    static BigArray Zeroed(size_t n) {
        BigArray a;
        a.Reserve(n);
        a.size_ = n;
        return a;
    }

    void Reserve(size_t n) {
        const size_t want = RoundUp(n * sizeof(T));
        if (want <= bytes_)
            return;
        // Mapped anew and the values copied. (Moving the pages with mremap
        // instead made no difference that the benchmarks could see: the
        // large arrays are sized ahead.)
        void* p = Map(want);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (data_) {
            std::memcpy(p, data_, size_ * sizeof(T));
            ::munmap(data_, bytes_);
        }
        data_ = static_cast<T*>(p);
        bytes_ = want;
    }

  private:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kHugePage = size_t{2} << 20;

    void* Map(size_t bytes) const {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#ifdef MADV_HUGEPAGE
        if (p != MAP_FAILED && bytes >= kHugePage && !smallPages_)
            ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
        return p;
    }
    // From a quarter of a huge page on, a whole one: a fault per small page
    // costs more than clearing the rest of it.
    size_t RoundUp(size_t bytes) const {
        const size_t unit = bytes >= kHugePage / 4 && !smallPages_ ? kHugePage : kPage;
        return (bytes + unit - 1) / unit * unit;
    }
    void Swap(BigArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(bytes_, other.bytes_);
        std::swap(smallPages_, other.smallPages_);
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t bytes_ = 0;
    bool smallPages_ = false;
};

} // namespace sortivo
