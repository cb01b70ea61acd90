#include "textio/text_value.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sortivo {

namespace {

// memcmp for the few bytes of a short needle, without a call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    for (; n >= 8; n -= 8, a += 8, b += 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    for (; n > 0; --n, ++a, ++b)
        if (*a != *b)
            return false;
    return true;
}

} // namespace

ByteSearcher::ByteSearcher(std::string_view needle) : needle_(needle) {}

size_t ByteSearcher::Find(std::string_view hay) const {
    const size_t n = needle_.size();
    if (n == 0)
        return 0;
    if (hay.size() < n)
        return std::string_view::npos;
    if (n > kShortNeedle) {
        // Linear in the worst case, whatever the needle; its set-up cost is
        // paid per call, which only long needles can afford.
        const void* hit = ::memmem(hay.data(), hay.size(), needle_.data(), n);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
    }
    const char* const h = hay.data();
    const size_t lastStart = hay.size() - n;
    size_t at = 0;
#if defined(__SSE2__)
    // Sixteen starts at a time: three bytes of the needle (its first, middle
    // and last) are compared at once, and only starts where all three match
    // are compared in full. Lines without the needle, and most bytes of those
    // with it, cost one step per sixteen bytes.
    if (n >= 2) {
        const size_t mid = n / 2;
        const __m128i first = _mm_set1_epi8(needle_.front());
        const __m128i middle = _mm_set1_epi8(needle_[mid]);
        const __m128i last = _mm_set1_epi8(needle_.back());
        for (; at + 16 <= lastStart + 1; at += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + mid));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + n - 1));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first),
                              _mm_and_si128(_mm_cmpeq_epi8(b, middle), _mm_cmpeq_epi8(c, last)))));
            while (mask != 0) {
                const size_t start = at + static_cast<size_t>(__builtin_ctz(mask));
                if (SameBytes(h + start + 1, needle_.data() + 1, n - 2))
                    return start;
                mask &= mask - 1;
            }
        }
    }
#endif
    // Jump between occurrences of the first byte, compare the rest.
    const char first = needle_.front();
    const char* p = h + at;
    const char* const end = h + lastStart + 1; // one past the last possible start
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
        if (!p)
            break;
        if (std::memcmp(p + 1, needle_.data() + 1, n - 1) == 0)
            return static_cast<size_t>(p - h);
        ++p;
    }
    return std::string_view::npos;
}

size_t FindLineBreak(std::string_view bytes) {
    const char* const b = bytes.data();
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 16 <= bytes.size(); at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        if (mask != 0)
            return at + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; at < bytes.size(); ++at)
        if (b[at] == '\r' || b[at] == '\n')
            return at;
    return std::string_view::npos;
}

size_t CountLineEnds(std::string_view bytes) {
    const char* const b = bytes.data();
    size_t ends = 0;
    size_t at = 0;
#if defined(__SSE2__)
    // Every CR, and every LF not just after a CR. Counts gather in byte lanes
    // and are summed before a lane can overflow.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (at + 16 <= bytes.size()) {
        __m128i lanes = zero;
        for (int round = 0; round < 255 && at + 16 <= bytes.size(); ++round, at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            // The byte before each one; before the very first, none.
            const __m128i before = at == 0 ? _mm_slli_si128(block, 1)
                                           : _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at - 1));
            const __m128i lfAlone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(block, lf));
            lanes = _mm_sub_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(block, cr), lfAlone));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        ends += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; at < bytes.size(); ++at)
        ends += b[at] == '\r' || (b[at] == '\n' && (at == 0 || b[at - 1] != '\r'));
    return ends;
}

void AppendNumberedLine(std::string& out, size_t number, std::string_view text) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, res.ptr);
    out.push_back(' ');
    out.append(text);
}

std::string NumberedLine(size_t number, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendNumberedLine(out, number, text);
    return out;
}

} // namespace sortivo
