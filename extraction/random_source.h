#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <sys/types.h>

namespace sortivo {

// A stream of uniformly distributed 32-bit values. The draw takes every random
// number from one of these, so tests can inject a reproducible stream.
class RandomSource {
  public:
    virtual ~RandomSource();
    virtual uint32_t Next32() = 0;
};

// The operating system's cryptographically secure generator (getrandom(2)),
// read a block at a time. Nothing about a draw can be foreseen from the clock or
// from earlier draws. If the system source fails, Next32() throws sortivo::Error;
// it never falls back to a weaker generator. Bytes handed out are wiped from the
// buffer at once, and the rest when the source is destroyed.
//
// Not thread-safe: use one source per thread.
class SystemRandomSource final : public RandomSource {
  public:
    // The system call that fills the buffer, getrandom's signature; tests
    // replace it to play the kernel's rarer answers.
    using Fill = ssize_t (*)(void* buffer, size_t length, unsigned int flags);

    explicit SystemRandomSource(Fill fill = nullptr);
    ~SystemRandomSource() override;
    // A copy would hand out the same buffered values twice.
    SystemRandomSource(const SystemRandomSource&) = delete;
    SystemRandomSource& operator=(const SystemRandomSource&) = delete;

    uint32_t Next32() override;

  private:
    void Refill();

    static constexpr size_t kBufferSize = 4096;
    Fill fill_;
    alignas(uint32_t) unsigned char buffer_[kBufferSize];
    size_t used_ = kBufferSize; // bytes of buffer_ already handed out
};

// The standard 32-bit Mersenne Twister: the same seed always gives the same stream.
class Mt19937Source final : public RandomSource {
  public:
    explicit Mt19937Source(uint32_t seed) : engine_(seed) {}
    uint32_t Next32() override { return static_cast<uint32_t>(engine_()); }

  private:
    std::mt19937 engine_;
};

// A whole number in [0, n-1], every value equally likely, for n >= 1: the high
// half of u * n, with the few u that would favour some values drawn again.
// Throws std::invalid_argument for n == 0.
uint32_t DrawIndex(RandomSource& source, uint32_t n);

} // namespace sortivo
