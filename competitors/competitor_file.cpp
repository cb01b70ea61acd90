#include "competitors/competitor_file.h"

#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

namespace sortivo {

std::optional<std::string_view> ExtractName(std::string_view line, const ByteSearcher& from,
                                            const ByteSearcher& to) {
    if (!from.empty()) {
        const size_t at = from.Find(line);
        if (at == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(at + from.size());
    }
    if (!to.empty()) {
        const size_t at = to.Find(line);
        if (at == std::string_view::npos)
            return std::nullopt;
        line = line.substr(0, at);
    }
    return line;
}

std::optional<std::string_view> ExtractName(std::string_view line, const ParsePatterns& patterns) {
    return ExtractName(line, ByteSearcher(patterns.from), ByteSearcher(patterns.to));
}

namespace {

// A `from` holding a line break is matched by no line; every other pattern
// pair is applied to pieces of whole lines, many lines at a time.
bool FromFitsOnALine(const ParsePatterns& patterns) {
    return patterns.from.find_first_of("\r\n") == std::string::npos;
}

// Offers the name of every line of `piece` (whole lines, no 0x1A), in order,
// exactly as ExtractName cuts it line by line.
template <class OnName>
void ScanPiece(std::string_view piece, const ByteSearcher& from, const ByteSearcher& to, OnName&& onName) {
    if (from.empty()) {
        // Every line is a candidate, blank ones too: split as text line files
        // are split (a piece never parts a CR LF pair).
        size_t at = 0;
        while (at < piece.size()) {
            const size_t breakAt = FindLineBreak(piece.substr(at));
            const size_t lineEnd = breakAt == std::string_view::npos ? piece.size() : at + breakAt;
            if (const auto name = ExtractName(piece.substr(at, lineEnd - at), from, to))
                onName(*name);
            if (lineEnd == piece.size())
                break;
            at = lineEnd + 1;
            if (piece[lineEnd] == '\r' && at < piece.size() && piece[at] == '\n')
                ++at;
        }
        return;
    }
    // Lines without `from` are passed over in one search, which is most lines
    // of a saved thread.
    size_t at = 0;
    while (at < piece.size()) {
        const size_t hit = from.Find(piece.substr(at));
        if (hit == std::string_view::npos)
            return;
        // The leftmost match from a line's start is the first on its line.
        const size_t nameStart = at + hit + from.size();
        const size_t breakAt = FindLineBreak(piece.substr(nameStart));
        const size_t lineEnd = breakAt == std::string_view::npos ? piece.size() : nameStart + breakAt;
        std::string_view rest = piece.substr(nameStart, lineEnd - nameStart);
        if (to.empty()) {
            onName(rest);
        } else if (const size_t t = to.Find(rest); t != std::string_view::npos) {
            onName(rest.substr(0, t));
        }
        at = lineEnd;
    }
}
// The names a file of `fileBytes` will offer, judged from its first piece;
// bounded, as it only sizes the pool ahead.
size_t ExpectedNames(size_t namesInPiece, size_t pieceBytes, uint64_t fileBytes) {
    constexpr uint64_t kMost = uint64_t{1} << 22;
    if (pieceBytes == 0 || fileBytes <= pieceBytes)
        return 0;
    const double expected =
        static_cast<double>(namesInPiece) * static_cast<double>(fileBytes) / static_cast<double>(pieceBytes);
    return static_cast<size_t>(std::min(expected, static_cast<double>(kMost)));
}

ParseSummary ParseFrom(int fd, const ParsePatterns& patterns, CompetitorPool& pool, ReadProgress* progress,
                       CountLines countLines) {
    ParseSummary summary;
    const ByteSearcher from(patterns.from), to(patterns.to);
    const bool fromFitsOnALine = FromFitsOnALine(patterns);
    struct stat st {};
    const uint64_t fileBytes =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    bool firstPiece = true;
    size_t namesInPiece = 0;
    // The names of a piece point into it: they go to the pool, a batch at a
    // time, before the next read.
    constexpr size_t kBatch = 4096;
    std::vector<std::string_view> names;
    names.reserve(kBatch);
    auto flush = [&] {
        pool.AddCompetitors(names.data(), names.size(), summary.names);
        names.clear();
    };
    bool lastLineEnded = true;
    ReadWholeLines(
        fd,
        [&](std::string_view piece) {
            if (countLines == CountLines::Yes) {
                summary.lines += CountLineEnds(piece);
                lastLineEnded = piece.back() == '\n' || piece.back() == '\r';
            }
            if (!fromFitsOnALine)
                return; // the file is still read to its end: a read error is reported
            namesInPiece = 0;
            ScanPiece(piece, from, to, [&](std::string_view name) {
                names.push_back(name);
                ++namesInPiece;
                if (names.size() == kBatch)
                    flush();
            });
            flush();
            if (firstPiece) {
                firstPiece = false;
                if (const size_t expected = ExpectedNames(namesInPiece, piece.size(), fileBytes))
                    pool.Reserve(pool.size() + expected);
            }
        },
        size_t{1} << 20, progress);
    summary.lines += lastLineEnded ? 0 : 1; // a last line without a line end
    return summary;
}

} // namespace

ParseSummary ParseCompetitorFile(const std::string& path, const ParsePatterns& patterns, CompetitorPool& pool,
                                 ReadProgress* progress, CountLines countLines) {
    const UniqueFd fd = detail::OpenForReading(path);
    return ParseFrom(fd.get(), patterns, pool, progress, countLines);
}

ParseSummary ParseCompetitorStream(int fd, const ParsePatterns& patterns, CompetitorPool& pool,
                                   CountLines countLines) {
    return ParseFrom(fd, patterns, pool, nullptr, countLines);
}

void SaveCompetitorsToFile(const std::string& path, const ParsePatterns& patterns,
                           const CompetitorPool& pool) {
    SafeFileWriter out(path);
    for (size_t i = 0; i < pool.size(); ++i) {
        out.Write(patterns.from);
        out.Write(pool.at(i));
        out.Write(patterns.to);
        out.Write("\r\n");
    }
    out.Commit();
}

} // namespace sortivo
