#pragma once

#include <cstddef>
#include <string>

namespace sortivo::bench {

// The tag that opens the one line of figures a measuring child prints.
inline constexpr const char* kFiguresTag = "sortivo-bench-figures";

// Runs in a child process of its own so that the peak memory it reports
// belongs to this corpus alone. Drives a real main window through "Add
// competitors" and "Make extractions" on `file`, `runs` times each, then times
// the phases of the add one by one, and prints kFiguresTag followed by
// key=value pairs on one line. Returns the process exit code.
int MeasureSortivo(int& argc, char** argv, const std::string& file, int runs);

// Loads `file`, one name per line, into a real main window through "Add
// competitors" with both patterns empty, checks the pool holds `names` names,
// then times `runs` draws of 99,999 winners without repeats, click to winners
// box painted, checking each lists every winner once. Prints kFiguresTag and
// key=value pairs on one line; returns the process exit code.
int MeasureDraw(int& argc, char** argv, const std::string& file, size_t names, int runs);

} // namespace sortivo::bench
