#include "extraction/random_source.h"

#include "textio/error.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/random.h>

namespace sortivo {

RandomSource::~RandomSource() = default;

SystemRandomSource::SystemRandomSource(Fill fill) : fill_(fill ? fill : &::getrandom) {}

SystemRandomSource::~SystemRandomSource() {
    ::explicit_bzero(buffer_, sizeof buffer_);
}

void SystemRandomSource::Refill() {
    size_t filled = 0;
    while (filled < kBufferSize) {
        const ssize_t got = fill_(buffer_ + filled, kBufferSize - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
            continue;
        }
        const int err = got < 0 ? errno : EIO; // no bytes at all is no progress, and would never end
        if (err == EINTR)
            continue;
        ::explicit_bzero(buffer_, filled);
        throw Error(std::string("The system random number generator failed: ") + std::strerror(err));
    }
    used_ = 0;
}

uint32_t SystemRandomSource::Next32() {
    if (kBufferSize - used_ < sizeof(uint32_t))
        Refill();
    uint32_t value;
    std::memcpy(&value, buffer_ + used_, sizeof value);
    ::explicit_bzero(buffer_ + used_, sizeof value);
    used_ += sizeof value;
    return value;
}

uint32_t DrawIndex(RandomSource& source, uint32_t n) {
    if (n == 0)
        throw std::invalid_argument("DrawIndex: empty range");
    // Lemire's method: u * n spreads 2^32 values over n results; the results
    // whose low half falls below 2^32 mod n would get one preimage too many.
    uint64_t m = uint64_t{source.Next32()} * n;
    if (static_cast<uint32_t>(m) < n) {
        const uint32_t threshold = static_cast<uint32_t>(-n) % n;
        while (static_cast<uint32_t>(m) < threshold)
            m = uint64_t{source.Next32()} * n;
    }
    return static_cast<uint32_t>(m >> 32);
}

} // namespace sortivo
