#pragma once

#include <string>
#include <string_view>

namespace sortivo {

// Integer as stored in a profile: leading blanks and tabs, an optional sign,
// then decimal digits, or hexadecimal after "$", "x", "X", "0x" or "0X",
// binary after "%", octal after "&"; nothing may follow, at most 255
// characters. Decimal must fit a signed 32-bit integer; the other bases may
// use all 32 bits and wrap ("$FFFFFFFF" is -1).
// Throws Error("\"<value>\" is an invalid integer").
int StrToInt(std::string_view value);

// Boolean as stored in a profile: a number (true when not zero) or, in any
// letter case, "TRUE" / "FALSE".
// Throws Error("\"<value>\" is not a valid boolean.").
bool StrToBool(std::string_view value);

std::string IntToStr(int value);

// "-1" for true, "0" for false.
std::string BoolToStr(bool value);

} // namespace sortivo
