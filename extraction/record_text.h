#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sortivo {

// How bytes from a draw record, a names-only list or a seed are written in a
// record and shown by the checkers, so that what a person sees cannot hide,
// fake or rearrange anything. An escaped byte is "%" and two upper-case hex
// digits.

// The code points that show as nothing, as a blank, or that steer how the
// text around them is shown: C1 controls, spaces other than U+0020, format
// and bidirectional controls, joiners, fillers, variation selectors and tags.
// docs/verifiable-draws.md lists them; a checker must use the same list.
bool IsInvisibleCodePoint(char32_t codePoint);

// Length of the well-formed UTF-8 sequence at the start of `bytes` (not
// empty) and its code point, or 0 when the first byte does not start one.
size_t Utf8Sequence(std::string_view bytes, char32_t& codePoint);

// Record text, for names and anything a checker echoes: UTF-8 as it is,
// except that these bytes are escaped: "%" itself; control bytes (below 0x20,
// and 0x7F); every byte that is not part of well-formed UTF-8; the bytes of
// an invisible code point; and a space at the very start or end.
std::string EscapeRecordText(std::string_view bytes);
void AppendRecordText(std::string& out, std::string_view bytes);

// The one visible form of a seed: printable ASCII as itself, except "%";
// a space as itself only when the bytes on both sides are printable ASCII
// other than the space; every other byte escaped. Two different seeds never
// have the same visible form.
std::string SeedText(std::string_view seed);
// True when the seed holds nothing but printable ASCII and single spaces
// between two of them: its visible form is the seed (save for "%" as "%25").
bool IsPlainSeed(std::string_view seed);

// Turns every "%" with two hex digits (either case) into that byte and keeps
// every other byte; nullopt when a "%" lacks its two digits.
std::optional<std::string> UnescapeRecordText(std::string_view text);

} // namespace sortivo
