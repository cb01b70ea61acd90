#include "competitors/table_file.h"

#include "textio/error.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <csv.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace sortivo {

namespace {

constexpr size_t kNoColumn = std::numeric_limits<size_t>::max();
constexpr size_t kReadSize = size_t{1} << 20;
// A cell is gathered whole before it is handed over; past this it is
// refused (mostly a quote that never closes) rather than gathered until
// memory runs out. The longest line of a text line file is the same.
constexpr size_t kMaxCellBytes = kMaxLineBytes;

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size())
        return false;
    text.remove_prefix(text.size() - end.size());
    for (size_t i = 0; i < end.size(); ++i)
        if (AsciiUpper(text[i]) != AsciiUpper(end[i]))
            return false;
    return true;
}

char DefaultSeparator(std::string_view path) {
    return EndsWithNoCase(path, ".tsv") ? '\t' : ',';
}

std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

// libcsv trims blanks and tabs around a field that is not quoted; cells are
// bytes as they stand, so nothing is a blank to it.
int NoBlanks(unsigned char) {
    return 0;
}

// Appends `cell` made one line.
void AppendOneLine(std::string& out, std::string_view cell) {
    size_t at = 0;
    while (at < cell.size()) {
        const size_t breakAt = FindLineBreak(cell.substr(at));
        if (breakAt == std::string_view::npos) {
            out.append(cell.substr(at));
            return;
        }
        out.append(cell.substr(at, breakAt));
        out.push_back(' ');
        at += breakAt + 1;
        if (cell[at - 1] == '\r' && at < cell.size() && cell[at] == '\n')
            ++at;
    }
}

// The byte-order mark, the "sep=" line and the separator, worked out from
// the table's first bytes.
struct Prelude {
    size_t skip = 0;      // bytes before the header row
    bool sepLine = false; // a "sep=" line: the header row is on line 2
    char separator = 0;
    bool decided = false; // false: more bytes are needed to tell
};

// `bytes` are the first of the table; `final` when there are no more.
Prelude ReadPrelude(std::string_view bytes, char given, char fallback, bool final) {
    Prelude prelude;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.size() < kBom.size() && !final && kBom.starts_with(bytes))
        return prelude;
    if (bytes.starts_with(kBom))
        prelude.skip = kBom.size();
    std::string_view rest = bytes.substr(prelude.skip);
    constexpr std::string_view kSep = "sep=";
    // "sep=X" then a line end, or the end of the table.
    if (rest.size() < kSep.size() + 2 && !final && (kSep.starts_with(rest) || rest.starts_with(kSep)))
        return prelude;
    char fromLine = 0;
    if (rest.starts_with(kSep) && rest.size() > kSep.size() && rest[4] != '\r' && rest[4] != '\n' &&
        rest[4] != '"' && (rest.size() == 5 || rest[5] == '\r' || rest[5] == '\n')) {
        fromLine = rest[4];
        size_t lineEnd = 5;
        if (lineEnd < rest.size()) {
            if (rest[lineEnd] == '\r' && lineEnd + 1 < rest.size() && rest[lineEnd + 1] == '\n')
                ++lineEnd;
            else if (rest[lineEnd] == '\r' && lineEnd + 1 == rest.size() && !final)
                return prelude; // an LF may follow
            ++lineEnd;
        }
        prelude.skip += lineEnd;
        prelude.sepLine = true;
        rest = rest.substr(lineEnd);
    }
    if (given != 0 || fromLine != 0) {
        prelude.separator = given != 0 ? given : fromLine;
        prelude.decided = true;
        return prelude;
    }
    // The separator the header row holds most of, outside quotes.
    size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false, ended = false;
    for (const char c : rest) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '\r' || c == '\n') {
                ended = true;
                break;
            }
            commas += c == ',';
            semicolons += c == ';';
            tabs += c == '\t';
        }
    }
    if (!ended && !final && rest.size() < kMaxCellBytes)
        return prelude;
    prelude.separator = fallback;
    const size_t most = std::max({commas, semicolons, tabs});
    if (most > 0) {
        const size_t byFallback = fallback == '\t' ? tabs : fallback == ';' ? semicolons : commas;
        if (byFallback < most)
            prelude.separator = commas == most ? ',' : semicolons == most ? ';' : '\t';
    }
    prelude.decided = true;
    return prelude;
}

// One row of the batch: where its cells stand in the batch's bytes.
struct RowRef {
    size_t nameAt, nameSize, otherAt, otherSize;
    uint64_t line;
};

// The table's reader around libcsv: fed block after block, it gathers the
// rows of each block with their cells' bytes, for the caller to hand over
// once the block is parsed (nothing may be thrown through libcsv's C). A
// failure is kept, the rows before it handed over, then thrown.
class TableParser {
  public:
    enum class Mode { Read, Preview };

    TableParser(std::string_view displayName, const TableRequest& request, char fallbackSeparator, Mode mode,
                size_t previewRows)
        : name_(displayName), request_(request), fallback_(fallbackSeparator), mode_(mode),
          previewRows_(previewRows) {
        if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
            throw std::bad_alloc();
        csv_set_space_func(&parser_, &NoBlanks);
        csv_set_blk_size(&parser_, 4096);
    }
    ~TableParser() { csv_free(&parser_); }
    // A piece of a table after its header, from a row's start: it is read
    // as the header `shape` says, its lines counted from 1.
    struct Shape {
        char separator;
        size_t columns, nameColumn, otherColumn;
    };
    TableParser(std::string_view displayName, const Shape& shape)
        : TableParser(displayName, TableRequest{}, shape.separator, Mode::Read, 0) {
        started_ = headerDone_ = true;
        separator_ = shape.separator;
        csv_set_delim(&parser_, static_cast<unsigned char>(separator_));
        columns_ = shape.columns;
        nameColumn_ = shape.nameColumn;
        otherColumn_ = shape.otherColumn;
    }
    Shape TableShape() const { return {separator_, columns_, nameColumn_, otherColumn_}; }
    // The line the next row starts on.
    uint64_t NextLine() const { return line_; }

    TableParser(const TableParser&) = delete;
    TableParser& operator=(const TableParser&) = delete;

    // Parses the next bytes of the table; then Batch(), then ThrowIfFailed().
    // `whole`: the bytes end where the header row does, so the prelude is
    // told from them, whatever follows.
    void Feed(std::string_view bytes, bool whole = false) {
        if (Done())
            return;
        if (!started_) {
            prelude_.append(bytes);
            const Prelude prelude = ReadPrelude(prelude_, request_.separator, fallback_, whole);
            if (!prelude.decided)
                return;
            Start(prelude);
            std::string first;
            first.swap(prelude_);
            Parse(std::string_view(first).substr(prelude.skip));
            return;
        }
        Parse(bytes);
    }

    // The table has ended.
    void Finish() {
        if (!started_) {
            const Prelude prelude = ReadPrelude(prelude_, request_.separator, fallback_, true);
            Start(prelude);
            std::string first;
            first.swap(prelude_);
            Parse(std::string_view(first).substr(prelude.skip));
        }
        if (Done())
            return;
        if (csv_fini(&parser_, &OnField, &OnRowEnd, this) != 0 && error_.empty()) {
            if (csv_error(&parser_) == CSV_EPARSE)
                Fail("Unclosed quote", line_);
            else
                throw std::bad_alloc();
        }
    }

    // The rows parsed since the last Clear(), valid until then; their lines
    // `lineOffset` further on.
    const std::vector<TableRow>& Batch(uint64_t lineOffset = 0) {
        batch_.clear();
        for (const RowRef& ref : refs_)
            batch_.push_back({std::string_view(bytes_).substr(ref.nameAt, ref.nameSize),
                              std::string_view(bytes_).substr(ref.otherAt, ref.otherSize),
                              ref.line + lineOffset});
        return batch_;
    }
    // Keeps the cells of a row not ended yet.
    void Clear() {
        refs_.clear();
        bytes_.erase(0, rowBytesAt_);
        auto shift = [this](size_t& at) { at = at >= rowBytesAt_ ? at - rowBytesAt_ : 0; };
        shift(nameAt_);
        shift(otherAt_);
        rowBytesAt_ = 0;
    }

    void ThrowIfFailed(uint64_t lineOffset = 0) const {
        if (error_.empty())
            return;
        if (errorLine_ == 0)
            throw NamedFileError(error_);
        throw NamedFileError(error_ + " in the row at line " + std::to_string(errorLine_ + lineOffset) +
                             " of " + Quoted(name_));
    }

    // A preview has its rows, or the table has failed: nothing more is read.
    bool Done() const { return previewDone_ || !error_.empty(); }

    TablePreview TakePreview() {
        TablePreview preview;
        preview.separator = separator_;
        preview.header = std::move(header_);
        preview.rows = std::move(previewData_);
        return preview;
    }

  private:
    void Start(const Prelude& prelude) {
        started_ = true;
        separator_ = prelude.separator;
        csv_set_delim(&parser_, static_cast<unsigned char>(separator_));
        line_ = prelude.sepLine ? 2 : 1;
    }

    void Parse(std::string_view bytes) {
        if (bytes.empty() || Done())
            return;
        const size_t parsed = csv_parse(&parser_, bytes.data(), bytes.size(), &OnField, &OnRowEnd, this);
        // A preview that has its rows looks no further, not even at a bad byte
        // further on in the block.
        if (parsed < bytes.size() && !Done()) {
            switch (csv_error(&parser_)) {
            case CSV_EPARSE:
                Fail("Misplaced quote", line_);
                break;
            case CSV_ETOOBIG:
                Fail("Field too long", line_);
                break;
            default:
                throw std::bad_alloc();
            }
        }
        if (!Done() && csv_get_buffer_size(&parser_) > kMaxCellBytes)
            Fail("Field longer than 128 MiB", line_);
    }

    // "<what> in the row at line N of "<file>"", for the row that starts on `line`.
    void Fail(std::string_view what, uint64_t line) {
        if (!error_.empty())
            return;
        error_ = what;
        errorLine_ = line;
        // What that row gathered so far is not a row.
        bytes_.resize(rowBytesAt_);
    }

    static void OnField(void* data, size_t size, void* self) {
        static_cast<TableParser*>(self)->Field(std::string_view(static_cast<const char*>(data), size));
    }
    static void OnRowEnd(int c, void* self) { static_cast<TableParser*>(self)->RowEnd(c); }

    void Field(std::string_view cell) {
        if (Done())
            return;
        const bool breaks = FindLineBreak(cell) != std::string_view::npos;
        if (breaks)
            rowBreaks_ += CountLineEnds(cell);
        if (!headerDone_) {
            header_.push_back(OneLineCell(cell));
        } else if (mode_ == Mode::Preview) {
            previewRow_.push_back(OneLineCell(cell));
        } else {
            if (field_ == nameColumn_) {
                nameAt_ = bytes_.size();
                if (breaks)
                    AppendOneLine(bytes_, cell);
                else
                    bytes_.append(cell);
                nameSize_ = bytes_.size() - nameAt_;
            }
            if (field_ == otherColumn_) {
                otherAt_ = bytes_.size();
                bytes_.append(cell);
                otherSize_ = cell.size();
            }
        }
        ++field_;
    }

    void RowEnd(int c) {
        if (Done())
            return;
        if (field_ == 0) { // a blank line, or the LF of a CR LF
            if (c >= 0 && !(c == '\n' && lastEnd_ == '\r'))
                ++line_;
            lastEnd_ = c;
            return;
        }
        const uint64_t rowLine = line_;
        line_ += rowBreaks_ + (c >= 0 ? 1 : 0);
        rowBreaks_ = 0;
        lastEnd_ = c;
        const size_t fields = field_;
        field_ = 0;
        if (!headerDone_) {
            headerDone_ = true;
            columns_ = header_.size();
            if (mode_ == Mode::Read)
                FindColumns();
            else
                previewDone_ = previewRows_ == 0;
            return;
        }
        if (fields < columns_) {
            Fail("Too few columns (" + std::to_string(fields) + " of " + std::to_string(columns_) + ")",
                 rowLine);
            return;
        }
        if (mode_ == Mode::Preview) {
            previewData_.push_back(std::move(previewRow_));
            previewRow_.clear();
            previewDone_ = previewData_.size() >= previewRows_;
            return;
        }
        refs_.push_back({nameAt_, nameSize_, otherAt_, otherSize_, rowLine});
        rowBytesAt_ = bytes_.size();
        otherAt_ = otherSize_ = 0;
    }

    void FindColumns() {
        auto find = [&](const std::string& choice) {
            if (const auto column = FindTableColumn(header_, choice))
                return *column;
            error_ = "No column " + Quoted(choice) + " in the header of " + Quoted(name_);
            return kNoColumn;
        };
        nameColumn_ = find(request_.column);
        if (error_.empty() && !request_.otherColumn.empty())
            otherColumn_ = find(request_.otherColumn);
    }

    csv_parser parser_{};
    std::string name_;
    TableRequest request_;
    char fallback_;
    Mode mode_;
    size_t previewRows_;

    bool started_ = false;
    std::string prelude_; // the first bytes, until the separator is known
    char separator_ = ',';

    bool headerDone_ = false;
    std::vector<std::string> header_;
    size_t nameColumn_ = kNoColumn, otherColumn_ = kNoColumn;

    size_t field_ = 0;       // the field of the row being read
    uint64_t line_ = 1;      // the line the row being read starts on
    uint64_t rowBreaks_ = 0; // line breaks inside its fields
    int lastEnd_ = -1;       // what ended the last row or blank line

    size_t rowBytesAt_ = 0; // where the cells of the row being read start in bytes_
    size_t nameAt_ = 0, nameSize_ = 0, otherAt_ = 0, otherSize_ = 0;
    std::string bytes_;
    std::vector<RowRef> refs_;
    std::vector<TableRow> batch_;
    std::string error_;      // what failed; empty while nothing has
    uint64_t errorLine_ = 0; // the line of the row it failed on; 0: none
    size_t columns_ = 0;     // the header's

    std::vector<std::string> previewRow_;
    std::vector<std::vector<std::string>> previewData_;
    bool previewDone_ = false;
};

// Hands the rows `parser` has gathered to `sink`, then throws what failed.
void HandOver(TableParser& parser, TableRowSink* sink, uint64_t lineOffset = 0) {
    if (sink) {
        const std::vector<TableRow>& rows = parser.Batch(lineOffset);
        if (!rows.empty())
            sink->Rows(rows.data(), rows.size());
    }
    parser.Clear();
    parser.ThrowIfFailed(lineOffset);
}

// Reads what is left of the input into `parser` a block at a time.
void ReadRest(detail::WatchedReads& reads, TableParser& parser, TableRowSink* sink, uint64_t lineOffset = 0) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
    while (!parser.Done()) {
        const size_t got = reads.Read(buffer.get(), kReadSize);
        if (got == 0)
            break;
        parser.Feed(std::string_view(buffer.get(), got));
        HandOver(parser, sink, lineOffset);
    }
    if (!parser.Done())
        parser.Finish();
    HandOver(parser, sink, lineOffset);
}

void ReadTable(int fd, TableParser& parser, TableRowSink* sink, ReadProgress* progress) {
    detail::WatchedReads reads(fd, progress);
    ReadRest(reads, parser, sink);
}

// The double quotes in `bytes`, eight bytes at a time: a byte of the word
// XOR '"' is zero for a quote, and each zero byte sets its top bit below.
size_t CountQuotes(std::string_view bytes) {
    constexpr uint64_t kQuotes = 0x2222222222222222ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    size_t count = 0, at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        const uint64_t t = word ^ kQuotes;
        const uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7);
        count += static_cast<size_t>(((zero >> 7) * 0x0101010101010101ULL) >> 56);
    }
    for (; at < bytes.size(); ++at)
        count += bytes[at] == '"';
    return count;
}

// Where the first line end outside quotes at or after `at` ends (after a CR
// LF pair), `quoted` telling whether `at` is inside quotes; npos when there
// is none. A CR that is the last byte ends a line only when `final`.
size_t NextRowEnd(std::string_view bytes, size_t at, bool quoted, bool final) {
    for (size_t i = at; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\n')
                return i + 1;
            if (i + 1 < bytes.size())
                return bytes[i + 1] == '\n' ? i + 2 : i + 1;
            return final ? i + 1 : std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// Where the last line end outside quotes in `bytes` ends, the bytes starting
// outside quotes; npos when there is none. A CR as the last byte may have
// its LF still to come: it does not count.
size_t LastRowEnd(std::string_view bytes) {
    bool odd = (CountQuotes(bytes) & 1) != 0; // quotes before the byte looked at
    for (size_t j = bytes.size(); j-- > 0;) {
        const char c = bytes[j];
        if (c == '"') {
            odd = !odd;
        } else if (!odd && c == '\n') {
            return j + 1;
        } else if (!odd && c == '\r' && j + 1 < bytes.size()) {
            return j + 1; // its LF, if any, was looked at first
        }
    }
    return std::string_view::npos;
}

constexpr size_t kWindow = size_t{16} << 20;
constexpr uint64_t kParallelFrom = uint64_t{2} << 20;

unsigned PieceThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
}

// A large table file: after its header, it is read a window of many blocks
// at a time, each window cut at line ends outside quotes into a piece per
// core, and the pieces are parsed side by side, each by its own parser; the
// rows go to `sink` in file order on the calling thread. Quotes pair up in a
// table that parses, so where a line end stands outside quotes is known from
// the count of quotes before it; a piece cut wrongly by a malformed row comes
// after the piece that has that row, whose failure is reported first, as
// reading the file from its start reports it.
void ReadLargeTable(int fd, std::string_view name, const TableRequest& request, char fallback,
                    TableRowSink& sink, ReadProgress* progress, size_t windowSize = kWindow,
                    unsigned threads = PieceThreads()) {
    detail::WatchedReads reads(fd, progress);
    std::string buffer;
    bool ended = false;
    auto fill = [&](size_t target) {
        while (!ended && buffer.size() < target) {
            const size_t old = buffer.size();
            const size_t want = std::min(kReadSize, target - old);
            buffer.resize(old + want);
            const size_t got = reads.Read(buffer.data() + old, want);
            buffer.resize(old + got);
            ended = got == 0;
        }
    };

    // The prelude and the header row, read as a small table is.
    TableParser head(name, request, fallback, TableParser::Mode::Read, 0);
    size_t headerEnd = std::string_view::npos;
    for (size_t want = std::min(kReadSize, windowSize);; want *= 2) {
        fill(want);
        if (const Prelude prelude = ReadPrelude(buffer, request.separator, fallback, ended);
            prelude.decided) {
            size_t at = prelude.skip;
            while (at < buffer.size() && (buffer[at] == '\r' || buffer[at] == '\n'))
                ++at;
            if (at < buffer.size())
                headerEnd = NextRowEnd(buffer, at, false, ended);
        }
        if (headerEnd != std::string_view::npos || ended || want > kMaxCellBytes)
            break;
    }
    if (headerEnd == std::string_view::npos) {
        head.Feed(buffer);
        HandOver(head, &sink);
        ReadRest(reads, head, &sink);
        return;
    }
    head.Feed(std::string_view(buffer).substr(0, headerEnd), true);
    HandOver(head, &sink);
    buffer.erase(0, headerEnd);
    const TableParser::Shape shape = head.TableShape();
    uint64_t line = head.NextLine();

    struct Piece {
        std::string_view bytes; // in `buffer`, until it is parsed
        std::unique_ptr<TableParser> parser;
        uint64_t lineEnds = 0;
        std::exception_ptr failure;
    };
    // The rows of a window's pieces go to the sink, in order, while the next
    // window is parsed.
    std::vector<Piece> parsed;
    auto handOverParsed = [&] {
        for (Piece& piece : parsed) {
            if (piece.failure)
                std::rethrow_exception(piece.failure);
            HandOver(*piece.parser, &sink, line - 1);
            line += piece.lineEnds;
        }
        parsed.clear();
    };
    auto parse = [&name, &shape](Piece& piece) noexcept {
        try {
            piece.parser = std::make_unique<TableParser>(name, shape);
            piece.parser->Feed(piece.bytes);
            piece.parser->Finish();
            piece.lineEnds = CountLineEnds(piece.bytes);
        } catch (...) {
            piece.failure = std::current_exception();
        }
    };

    for (size_t window = windowSize;;) {
        fill(window);
        if (buffer.empty())
            break;
        const std::string_view bytes(buffer);
        const size_t last = ended ? bytes.size() : LastRowEnd(bytes);
        if (last == std::string_view::npos) {
            if (window <= kMaxCellBytes) {
                window *= 2; // a cell longer than a window
                continue;
            }
            handOverParsed();
            TableParser rest(name, shape);
            rest.Feed(bytes);
            HandOver(rest, &sink, line - 1);
            ReadRest(reads, rest, &sink, line - 1);
            return;
        }
        // Piece ends: near each share of the window, the next line end
        // outside quotes.
        std::vector<size_t> ends;
        size_t at = 0;
        for (unsigned k = 1; k < threads; ++k) {
            const size_t target = last / threads * k;
            if (target <= at)
                continue;
            const bool quoted = (CountQuotes(bytes.substr(at, target - at)) & 1) != 0;
            const size_t end = NextRowEnd(bytes.substr(0, last), target, quoted, true);
            if (end == std::string_view::npos || end >= last)
                break;
            ends.push_back(end);
            at = end;
        }
        ends.push_back(last);

        std::vector<Piece> pieces(ends.size());
        for (size_t i = 0, from = 0; i < ends.size(); from = ends[i], ++i)
            pieces[i].bytes = bytes.substr(from, ends[i] - from);
        {
            struct Workers {
                std::vector<std::thread> threads;
                ~Workers() {
                    for (std::thread& thread : threads)
                        thread.join();
                }
            } workers;
            for (Piece& piece : pieces) {
                try {
                    workers.threads.emplace_back(parse, std::ref(piece));
                } catch (const std::system_error&) {
                    parse(piece); // no thread to be had: here, then
                }
            }
            handOverParsed(); // the window before, meanwhile
        }
        parsed = std::move(pieces);
        buffer.erase(0, last);
        window = windowSize;
    }
    handOverParsed();
}

// A ticket cell: decimal digits, blanks (spaces, tabs) allowed at either
// end, 0 to kMaxTotalTickets. Nothing for anything else, the empty cell too.
std::optional<uint64_t> TicketsFromCell(std::string_view cell) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!cell.empty() && blank(cell.front()))
        cell.remove_prefix(1);
    while (!cell.empty() && blank(cell.back()))
        cell.remove_suffix(1);
    if (cell.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : cell) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (kMaxTotalTickets - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A cell in a message: one line, its first bytes only.
std::string CellInMessage(std::string_view cell) {
    constexpr size_t kShown = 40;
    std::string shown = OneLineCell(cell.substr(0, kShown + 1));
    if (shown.size() <= kShown)
        return shown;
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
        --cut;
    shown.resize(cut);
    return shown + "\xE2\x80\xA6";
}

// Offers each row's name, cut with the patterns, to the pool; with a ticket
// column, with the tickets its cell gives.
class PoolSink final : public TableRowSink {
  public:
    PoolSink(std::string_view displayName, const TableRequest& request, const ParsePatterns& patterns,
             CompetitorPool& pool)
        : name_(displayName), withTickets_(!request.otherColumn.empty()), from_(patterns.from),
          to_(patterns.to), pool_(pool) {}

    void Rows(const TableRow* rows, size_t count) override {
        if (withTickets_) {
            RowsWithTickets(rows, count);
            return;
        }
        names_.clear();
        for (size_t i = 0; i < count; ++i)
            if (const auto name = ExtractName(rows[i].name, from_, to_))
                names_.push_back({*name, ByteStringSet::TagOf(*name)});
        summary_.lines += count;
        pool_.AddCompetitors(names_.data(), names_.size(), summary_.names);
    }

    const ParseSummary& Summary() const { return summary_; }

  private:
    // Row by row, so that a bad count stops the read with the rows before
    // it in the pool, as a malformed row does.
    void RowsWithTickets(const TableRow* rows, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const TableRow& row = rows[i];
            const std::optional<uint64_t> tickets = TicketsFromCell(row.other);
            if (!tickets)
                throw NamedFileError("Tickets not a whole number from 0 to 9223372036854775807 (\"" +
                                     CellInMessage(row.other) + "\")" + RowAt(row));
            ++summary_.lines;
            const auto name = ExtractName(row.name, from_, to_);
            if (!name || *tickets == 0)
                continue; // no entry
            const uint64_t before = pool_.TotalTickets();
            bool added = false;
            try {
                added = pool_.AddCompetitorTickets(*name, *tickets);
            } catch (const Error& e) {
                throw NamedFileError(std::string(e.what()) + "," + RowAt(row));
            }
            if (added)
                ++summary_.names.added;
            else if (pool_.TotalTickets() != before)
                ++summary_.names.tickets;
            else
                ++summary_.names.excluded;
        }
    }

    std::string RowAt(const TableRow& row) const {
        return " in the row at line " + std::to_string(row.line) + " of \"" + name_ + "\"";
    }

    std::string name_;
    bool withTickets_;
    ByteSearcher from_, to_;
    CompetitorPool& pool_;
    std::vector<TaggedName> names_;
    ParseSummary summary_;
};

} // namespace

bool IsTablePath(std::string_view path) {
    return EndsWithNoCase(path, ".csv") || EndsWithNoCase(path, ".tsv");
}

std::optional<char> SeparatorFromText(std::string_view text) {
    if (text.empty())
        return char{0};
    if (text == "," || text == "comma")
        return ',';
    if (text == ";" || text == "semicolon")
        return ';';
    if (text == "tab" || text == "\t" || text == "\\t")
        return '\t';
    return std::nullopt;
}

std::string SeparatorText(char separator) {
    switch (separator) {
    case ',':
        return ",";
    case ';':
        return ";";
    case '\t':
        return "tab";
    default:
        return {};
    }
}

std::optional<size_t> FindTableColumn(const std::vector<std::string>& header, std::string_view choice) {
    if (const auto it = std::find(header.begin(), header.end(), choice); it != header.end())
        return static_cast<size_t>(it - header.begin());
    if (choice.empty() || choice.size() > 9 || choice.front() == '0')
        return std::nullopt;
    size_t number = 0;
    for (const char c : choice) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + static_cast<size_t>(c - '0');
    }
    if (number > header.size())
        return std::nullopt;
    return number - 1;
}

std::string OneLineCell(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    AppendOneLine(out, cell);
    return out;
}

void ReadTableFile(const std::string& path, const TableRequest& request, TableRowSink& sink,
                   ReadProgress* progress) {
    const UniqueFd fd = detail::OpenForReading(path);
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > kParallelFrom && PieceThreads() > 1) {
        ReadLargeTable(fd.get(), path, request, DefaultSeparator(path), sink, progress);
        return;
    }
    TableParser parser(path, request, DefaultSeparator(path), TableParser::Mode::Read, 0);
    ReadTable(fd.get(), parser, &sink, progress);
}

void detail::ReadTableInPieces(const std::string& path, const TableRequest& request, TableRowSink& sink,
                               size_t window, unsigned pieces) {
    const UniqueFd fd = detail::OpenForReading(path);
    ReadLargeTable(fd.get(), path, request, DefaultSeparator(path), sink, nullptr, window,
                   std::max(pieces, 1U));
}

void ReadTableStream(int fd, std::string_view displayName, const TableRequest& request, TableRowSink& sink,
                     ReadProgress* progress) {
    TableParser parser(displayName, request, ',', TableParser::Mode::Read, 0);
    ReadTable(fd, parser, &sink, progress);
}

TablePreview PreviewTableFile(const std::string& path, char separator, size_t rows) {
    const UniqueFd fd = detail::OpenForReading(path);
    TableRequest request;
    request.separator = separator;
    TableParser parser(path, request, DefaultSeparator(path), TableParser::Mode::Preview,
                       std::max<size_t>(rows, 1));
    ReadTable(fd.get(), parser, nullptr, nullptr);
    TablePreview preview = parser.TakePreview();
    if (preview.rows.size() > rows)
        preview.rows.resize(rows);
    return preview;
}

ParseSummary ParseTableFile(const std::string& path, const TableRequest& request,
                            const ParsePatterns& patterns, CompetitorPool& pool, ReadProgress* progress) {
    PoolSink sink(path, request, patterns, pool);
    ReadTableFile(path, request, sink, progress);
    return sink.Summary();
}

ParseSummary ParseTableStream(int fd, std::string_view displayName, const TableRequest& request,
                              const ParsePatterns& patterns, CompetitorPool& pool) {
    PoolSink sink(displayName, request, patterns, pool);
    ReadTableStream(fd, displayName, request, sink, nullptr);
    return sink.Summary();
}

} // namespace sortivo
