#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

// Leftmost exact byte match of one needle, over many lines or over a whole
// block of lines at once: Find() gives its position in `hay`, or npos; an
// empty needle matches at 0. Keeps a view of the needle.
class ByteSearcher {
  public:
    explicit ByteSearcher(std::string_view needle);
    size_t Find(std::string_view hay) const;
    bool empty() const { return needle_.empty(); }
    size_t size() const { return needle_.size(); }
    std::string_view needle() const { return needle_; }

  private:
    static constexpr size_t kShortNeedle = 16;
    std::string_view needle_;
};

// Position of the first CR or LF in bytes, or npos.
size_t FindLineBreak(std::string_view bytes);

// The line ends in bytes: each CR, each LF, a CR LF pair counting once.
size_t CountLineEnds(std::string_view bytes);

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCII a-z to upper case; every other byte as it is.
constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "N text": the number (from 1), one space, the text.
std::string NumberedLine(size_t number, std::string_view text);
void AppendNumberedLine(std::string& out, size_t number, std::string_view text);

} // namespace sortivo
