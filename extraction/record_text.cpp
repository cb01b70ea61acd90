#include "extraction/record_text.h"

#include "textio/text_value.h"

namespace sortivo {

namespace {

struct CodePointRange {
    char32_t first, last;
};

// Kept in order; docs/verifiable-draws.md has the same table.
constexpr CodePointRange kInvisible[] = {
    {0x0080, 0x00A0},   // C1 controls, no-break space
    {0x00AD, 0x00AD},   // soft hyphen
    {0x034F, 0x034F},   // combining grapheme joiner
    {0x061C, 0x061C},   // Arabic letter mark
    {0x115F, 0x1160},   // Hangul fillers
    {0x1680, 0x1680},   // Ogham space mark
    {0x17B4, 0x17B5},   // Khmer inherent vowels
    {0x180B, 0x180F},   // Mongolian variation selectors and vowel separator
    {0x2000, 0x200F},   // spaces, zero-width space, joiners, direction marks
    {0x2028, 0x202F},   // line and paragraph separators, embeddings, narrow space
    {0x205F, 0x206F},   // medium space, word joiner, invisible operators, isolates
    {0x2800, 0x2800},   // Braille blank
    {0x3000, 0x3000},   // ideographic space
    {0x3164, 0x3164},   // Hangul filler
    {0xFE00, 0xFE0F},   // variation selectors
    {0xFEFF, 0xFEFF},   // byte-order mark, zero-width no-break space
    {0xFFA0, 0xFFA0},   // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},   // specials, interlinear annotation
    {0x1BCA0, 0x1BCA3}, // shorthand format controls
    {0x1D173, 0x1D17A}, // musical format controls
    {0xE0000, 0xE0FFF}, // tags, variation selectors supplement
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

bool IsVisibleAscii(unsigned char byte) {
    return byte > 0x20 && byte < 0x7F;
}

} // namespace

bool IsInvisibleCodePoint(char32_t codePoint) {
    for (const CodePointRange& range : kInvisible) {
        if (codePoint < range.first)
            return false;
        if (codePoint <= range.last)
            return true;
    }
    return false;
}

size_t Utf8Sequence(std::string_view s, char32_t& codePoint) {
    const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    size_t length;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0; // no overlong forms
        if (b0 == 0xED)
            high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    codePoint = cp;
    return length;
}

void AppendRecordText(std::string& out, std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // A run of bytes written as they are: printable ASCII but "%", and
        // spaces not at either end.
        size_t plain = i;
        while (plain < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[plain]);
            if (IsVisibleAscii(b) && b != '%')
                ++plain;
            else if (b == ' ' && plain != 0 && plain + 1 != bytes.size())
                ++plain;
            else
                break;
        }
        out.append(bytes.data() + i, plain - i);
        i = plain;
        if (i == bytes.size())
            break;
        const auto byte = static_cast<unsigned char>(bytes[i]);
        char32_t cp = 0;
        const size_t length = byte < 0x80 ? 0 : Utf8Sequence(bytes.substr(i), cp);
        if (length == 0) {
            AppendEscaped(out, byte);
            ++i;
            continue;
        }
        const bool hidden = IsInvisibleCodePoint(cp);
        for (size_t j = 0; j < length; ++j) {
            if (hidden)
                AppendEscaped(out, static_cast<unsigned char>(bytes[i + j]));
            else
                out += bytes[i + j];
        }
        i += length;
    }
}

std::string EscapeRecordText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendRecordText(out, bytes);
    return out;
}

std::string SeedText(std::string_view seed) {
    std::string out;
    out.reserve(seed.size());
    for (size_t i = 0; i < seed.size(); ++i) {
        const auto b = static_cast<unsigned char>(seed[i]);
        const bool singleSpace = b == ' ' && i > 0 && i + 1 < seed.size() &&
                                 IsVisibleAscii(static_cast<unsigned char>(seed[i - 1])) &&
                                 IsVisibleAscii(static_cast<unsigned char>(seed[i + 1]));
        if ((IsVisibleAscii(b) && b != '%') || singleSpace)
            out += static_cast<char>(b);
        else
            AppendEscaped(out, b);
    }
    return out;
}

bool IsPlainSeed(std::string_view seed) {
    for (size_t i = 0; i < seed.size(); ++i) {
        const auto b = static_cast<unsigned char>(seed[i]);
        if (IsVisibleAscii(b))
            continue;
        if (b == ' ' && i > 0 && i + 1 < seed.size() &&
            IsVisibleAscii(static_cast<unsigned char>(seed[i - 1])) &&
            IsVisibleAscii(static_cast<unsigned char>(seed[i + 1])))
            continue;
        return false;
    }
    return true;
}

std::optional<std::string> UnescapeRecordText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace sortivo
