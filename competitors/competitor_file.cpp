#include "competitors/competitor_file.h"

#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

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
    explicit NameBatch(CompetitorPool& pool) : pool_(pool) { bytes_.reserve(kMaxBytes); }

    void Add(std::string_view name) {
        if (name.size() > kMaxBytes / 4) { // a huge name goes on its own
            Flush();
            pool_.AddCompetitor(name);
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
        pool_.AddCompetitors(views, count_);
        count_ = 0;
        bytes_.clear();
    }

  private:
    static constexpr size_t kMaxNames = 64;
    static constexpr size_t kMaxBytes = 16 * 1024;
    CompetitorPool& pool_;
    std::string bytes_;
    size_t ends_[kMaxNames];
    size_t count_ = 0;
};

} // namespace

namespace {

template <class Read> void ParseLines(const ParsePatterns& patterns, CompetitorPool& pool, Read&& read) {
    NameBatch batch(pool);
    const ByteSearcher from(patterns.from), to(patterns.to);
    try {
        read([&](std::string_view line) {
            if (const auto name = ExtractName(line, from, to))
                batch.Add(*name);
        });
    } catch (...) {
        batch.Flush(); // names read before a failure stay offered
        throw;
    }
    batch.Flush();
}

} // namespace

void ParseCompetitorFile(const std::string& path, const ParsePatterns& patterns, CompetitorPool& pool) {
    ParseLines(patterns, pool, [&path](auto&& onLine) { ReadTextLines(path, onLine); });
}

void ParseCompetitorStream(int fd, const ParsePatterns& patterns, CompetitorPool& pool) {
    ParseLines(patterns, pool, [fd](auto&& onLine) { ReadTextLinesFrom(fd, onLine); });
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
