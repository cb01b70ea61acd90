#include "textio/text_value.h"

#include <charconv>
#include <cstring>

namespace sortivo {

size_t FindBytes(std::string_view hay, std::string_view needle) {
    return ByteSearcher(needle).Find(hay);
}

ByteSearcher::ByteSearcher(std::string_view needle) : needle_(needle) {}

size_t ByteSearcher::Find(std::string_view hay) const {
    if (needle_.empty())
        return 0;
    if (needle_.size() > kShortNeedle) {
        // Linear in the worst case, whatever the needle; its set-up cost is
        // paid per call, which only long needles can afford.
        const void* hit = ::memmem(hay.data(), hay.size(), needle_.data(), needle_.size());
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
    }
    // Short needles: jump between occurrences of the first byte, compare the rest.
    const char first = needle_.front();
    const char* p = hay.data();
    const char* const last = hay.data() + hay.size();
    while (static_cast<size_t>(last - p) >= needle_.size()) {
        p = static_cast<const char*>(
            std::memchr(p, first, static_cast<size_t>(last - p) - needle_.size() + 1));
        if (!p)
            break;
        if (std::memcmp(p + 1, needle_.data() + 1, needle_.size() - 1) == 0)
            return static_cast<size_t>(p - hay.data());
        ++p;
    }
    return std::string_view::npos;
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

std::vector<std::string> BoxLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

} // namespace sortivo
