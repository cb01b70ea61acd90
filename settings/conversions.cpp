#include "settings/conversions.h"

#include "textio/error.h"
#include "textio/text_value.h"

#include <cstdint>
#include <optional>

namespace sortivo {

namespace {

constexpr size_t kMaxIntegerText = 255;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int DigitValue(char c) {
    if (IsDigit(c))
        return c - '0';
    const char u = AsciiUpper(c);
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    return 99;
}

std::optional<int> ParseInt(std::string_view s) {
    if (s.size() > kMaxIntegerText)
        return std::nullopt;
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < s.size()) {
        const char c = s[i];
        if (c == '$' || c == 'x' || c == 'X') {
            base = 16;
            ++i;
        } else if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            base = 16;
            i += 2;
        } else if (c == '%') {
            base = 2;
            ++i;
        } else if (c == '&') {
            base = 8;
            ++i;
        }
    }
    if (i == s.size())
        return std::nullopt; // no digits
    // Decimal may reach 2^31 only as a negative number; other bases cover all of 32 bits.
    const std::uint64_t limit = base == 10 ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
    std::uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const int digit = DigitValue(s[i]);
        if (digit >= static_cast<int>(base))
            return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > limit)
            return std::nullopt;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

// Scans "[blanks][sign]digits[.digits][E[sign]digits]" and reports whether any
// digit of the mantissa is non-zero: digits on both sides of a point, so ".5"
// and "5." are no numbers. The exponent only scales, so it never makes a
// non-zero mantissa zero nor the reverse: "1E-999" is true, "0E999" false, and
// nothing is computed that could overflow.
std::optional<bool> ParseNumberIsNonZero(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    bool nonZero = false;
    // Reads a run of digits; false when there is none.
    auto digits = [&] {
        const size_t start = i;
        while (i < s.size() && IsDigit(s[i])) {
            nonZero = nonZero || s[i] != '0';
            ++i;
        }
        return i > start;
    };
    if (!digits())
        return std::nullopt;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return std::nullopt;
    }
    if (i < s.size() && s[i] == 'E') {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const size_t exponentStart = i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        if (i == exponentStart)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    return nonZero;
}

} // namespace

int StrToInt(std::string_view value) {
    if (const auto parsed = ParseInt(value))
        return *parsed;
    throw Error("\"" + std::string(value) + "\" is an invalid integer");
}

bool StrToBool(std::string_view value) {
    std::string upper(value);
    for (char& c : upper)
        c = AsciiUpper(c);
    if (const auto number = ParseNumberIsNonZero(upper))
        return *number;
    if (upper == "TRUE")
        return true;
    if (upper == "FALSE")
        return false;
    throw Error("\"" + std::string(value) + "\" is not a valid boolean.");
}

std::string IntToStr(int value) {
    return std::to_string(value);
}

std::string BoolToStr(bool value) {
    return value ? "-1" : "0";
}

} // namespace sortivo
