#include "textio/text_value.h"

#include <charconv>
#include <cstring>

namespace sortivo {

size_t FindBytes(std::string_view hay, std::string_view needle) {
    if (needle.empty())
        return 0;
    const void* hit = ::memmem(hay.data(), hay.size(), needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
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
