#include "competitors/competitor_file.h"

#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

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

// Names gathered a few dozen at a time, so the pool can overlap the memory
// latency of their lookups. Each name is offered in file order all the same.
class NameBatch {
  public:
    NameBatch(CompetitorPool& pool, AddCounts& counts) : pool_(pool), counts_(counts) {
        bytes_.reserve(kMaxBytes);
    }

    void Add(std::string_view name) {
        if (name.size() > kMaxBytes / 4) { // a huge name goes on its own
            Flush();
            pool_.AddCompetitors(&name, 1, counts_);
            return;
        }
        if (count_ == kMaxNames || bytes_.size() + name.size() > kMaxBytes)
            Flush();
        ends_[count_++] = bytes_.size() + name.size();
        bytes_.append(name);
    }

    void Flush() {
        std::string_view views[kMaxNames];
        size_t start = 0;
        for (size_t i = 0; i < count_; ++i) {
            views[i] = std::string_view(bytes_).substr(start, ends_[i] - start);
            start = ends_[i];
        }
        pool_.AddCompetitors(views, count_, counts_);
        count_ = 0;
        bytes_.clear();
    }

  private:
    static constexpr size_t kMaxNames = 64;
    static constexpr size_t kMaxBytes = 16 * 1024;
    CompetitorPool& pool_;
    AddCounts& counts_;
    std::string bytes_;
    size_t ends_[kMaxNames];
    size_t count_ = 0;
};

} // namespace

namespace {

// A `from` that cannot span two lines lets a whole piece of lines be searched
// at once: lines without it are passed over in one search, which is most lines
// of a saved thread. A `from` holding a line break is matched by no line.
bool CanScanPieces(const ParsePatterns& patterns) {
    return !patterns.from.empty() && patterns.from.find_first_of("\r\n") == std::string::npos;
}

// Offers the name of every line of `piece` (whole lines, no 0x1A) that holds
// `from`, in order, exactly as ExtractName would cut it line by line.
template <class OnName>
void ScanPiece(std::string_view piece, const ByteSearcher& from, const ByteSearcher& to, OnName&& onName) {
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

ParseSummary ParseFrom(int fd, const ParsePatterns& patterns, CompetitorPool& pool) {
    ParseSummary summary;
    const ByteSearcher from(patterns.from), to(patterns.to);
    if (CanScanPieces(patterns)) {
        // The names of a piece point into it: they go to the pool before the
        // next read.
        std::vector<std::string_view> names;
        bool lastLineEnded = true;
        ReadWholeLines(fd, [&](std::string_view piece) {
            summary.lines += CountLineEnds(piece);
            lastLineEnded = piece.back() == '\n' || piece.back() == '\r';
            names.clear();
            ScanPiece(piece, from, to, [&names](std::string_view name) { names.push_back(name); });
            pool.AddCompetitors(names.data(), names.size(), summary.names);
        });
        summary.lines += lastLineEnded ? 0 : 1; // a last line without a line end
        return summary;
    }
    NameBatch batch(pool, summary.names);
    try {
        ReadTextLinesFrom(fd, [&](std::string_view line) {
            ++summary.lines;
            if (const auto name = ExtractName(line, from, to))
                batch.Add(*name);
        });
    } catch (...) {
        batch.Flush(); // names read before a failure stay offered
        throw;
    }
    batch.Flush();
    return summary;
}

} // namespace

ParseSummary ParseCompetitorFile(const std::string& path, const ParsePatterns& patterns,
                                 CompetitorPool& pool) {
    const int fd = detail::OpenForReading(path);
    struct Closer {
        int fd;
        ~Closer() { detail::CloseFile(fd); }
    } closer{fd};
    return ParseFrom(fd, patterns, pool);
}

ParseSummary ParseCompetitorStream(int fd, const ParsePatterns& patterns, CompetitorPool& pool) {
    return ParseFrom(fd, patterns, pool);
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
