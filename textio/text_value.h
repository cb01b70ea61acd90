#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

// Leftmost exact byte match of `needle` in `hay`, or npos. An empty needle
// matches at 0.
size_t FindBytes(std::string_view hay, std::string_view needle);

// "N text": the number (from 1), one space, the text.
std::string NumberedLine(size_t number, std::string_view text);
void AppendNumberedLine(std::string& out, size_t number, std::string_view text);

// The lines of a multi-line box: its text split at LF, one empty line at the
// very end not counted (text ending in a line break has no extra empty line; an
// empty box has no lines; empty lines elsewhere count).
std::vector<std::string> BoxLines(std::string_view text);

} // namespace sortivo
