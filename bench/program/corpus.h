#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sortivo::bench {

// The markers a forum thread's name lines carry: "posted by <name> on <date>".
inline constexpr const char* kParseFrom = "posted by ";
inline constexpr const char* kParseTo = " on";

struct CorpusFacts {
    size_t lines = 0;
    size_t nameLines = 0;
    size_t distinctNames = 0;
    uint64_t bytes = 0;
};

// Writes a saved forum thread of `lines` CR LF lines to `path`: every third
// line, starting with the first, is "posted by <name> on Monday 12 March 2012,
// 14:03", the two after it are message text (mostly ASCII, some UTF-8, some
// blank). Posters come back the way they do in a busy thread: each post is by a
// newcomer with a fixed probability, otherwise by an earlier poster picked in
// proportion to how often they posted. The same seed and line count always give
// the same bytes, and a shorter thread is the start of a longer one. Throws
// std::runtime_error when the file cannot be written.
CorpusFacts WriteForumThread(const std::string& path, size_t lines, uint64_t seed);

// Writes `count` different member names, as a thread's posters are named, one
// per CR LF line, and returns the file's size in bytes. The same seed always
// gives the same names, and a shorter file is the start of a longer one. Throws
// std::runtime_error when the file cannot be written.
uint64_t WriteNamesFile(const std::string& path, size_t count, uint64_t seed);

} // namespace sortivo::bench
