#pragma once

#include "competitors/competitor_pool.h"
#include "textio/text_value.h"

#include <optional>
#include <string>
#include <string_view>

namespace sortivo {

class ReadProgress;

// The two patterns a competitor's name stands between on a line.
struct ParsePatterns {
    std::string from;
    std::string to;
};

// The name cut out of one line: the bytes after the first `from` and before the
// first `to` that follows it. An empty pattern matches at once (empty `from`:
// from the line's start; empty `to`: to its end). No name when a non-empty
// pattern is missing.
std::optional<std::string_view> ExtractName(std::string_view line, const ParsePatterns& patterns);
std::optional<std::string_view> ExtractName(std::string_view line, const ByteSearcher& from,
                                            const ByteSearcher& to);

// What reading one competitor file did: its lines, and what became of the
// names cut out of them. Lines that held no name are lines - names.offered().
// The lines cost one more pass over the bytes: they are counted only when the
// caller asks (CountLines::Yes), and are 0 otherwise.
enum class CountLines { No, Yes };

struct ParseSummary {
    size_t lines = 0;
    AddCounts names;
};

// Reads the competitor file at `path` and offers every extracted name to the
// pool. Throws sortivo::Error on a file failure (a NamedFileError that names
// the file for a line longer than kMaxLineBytes), ReadCancelled when
// `progress` stops the read; either way the names offered before stay. A
// named pipe is read as `cat` reads it, until its writer has come and gone. A file of more
// than one read block, cut with a `from`, is read on a thread of its own while
// the names read are added (the calling thread scanning some of the lines
// when it has caught up), when the calling thread may run on two processors; `progress` still hears of
// every read on the calling thread, in order, before the names of that read are offered.
ParseSummary ParseCompetitorFile(const std::string& path, const ParsePatterns& patterns, CompetitorPool& pool,
                                 ReadProgress* progress = nullptr, CountLines countLines = CountLines::Yes);

// The same from a descriptor that is already open (standard input); it stays open.
ParseSummary ParseCompetitorStream(int fd, const ParsePatterns& patterns, CompetitorPool& pool,
                                   CountLines countLines = CountLines::Yes);

// Writes the pool, one `from` + name + `to` line each, CR LF ended. The file is
// replaced only when complete. Throws sortivo::Error on failure.
void SaveCompetitorsToFile(const std::string& path, const ParsePatterns& patterns,
                           const CompetitorPool& pool);

// The list a draw's fingerprint covers, CR LF ended: the names-only list, or,
// once a competitor holds more than one ticket, the ticket list ("tickets
// name" lines). Replaced only when complete; throws sortivo::Error.
void SaveDrawListToFile(const std::string& path, const CompetitorPool& pool);

} // namespace sortivo
