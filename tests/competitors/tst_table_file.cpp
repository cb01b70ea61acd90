#include "competitors/competitor_pool.h"
#include "competitors/table_file.h"
#include "support/files.h"
#include "support/table_fixtures.h"
#include "textio/error.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <random>
#include <thread>
#include <unistd.h>

using namespace sortivo;
using Lines = std::vector<std::string>;
using Rows = std::vector<std::pair<std::string, std::string>>;

namespace {

using Tickets = std::vector<std::pair<std::string, uint64_t>>;

Tickets PoolTickets(const CompetitorPool& pool) {
    Tickets tickets;
    for (size_t i = 0; i < pool.size(); ++i)
        tickets.emplace_back(pool.at(i), pool.TicketsAt(i));
    return tickets;
}

Lines PoolNames(const CompetitorPool& pool) {
    Lines names;
    for (size_t i = 0; i < pool.size(); ++i)
        names.emplace_back(pool.at(i));
    return names;
}

// Every row handed over, with its line.
class RowsSeen final : public TableRowSink {
  public:
    void Rows(const TableRow* rows, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            seen.emplace_back(std::string(rows[i].name), std::string(rows[i].other));
            lines.push_back(rows[i].line);
        }
    }
    ::Rows seen;
    std::vector<uint64_t> lines;
};

TableRequest RequestOf(const TableFixture& f) {
    TableRequest request;
    request.column = f.column;
    request.otherColumn = f.otherColumn;
    request.separator = *SeparatorFromText(f.separator);
    return request;
}

// Feeds `bytes` to a pipe one byte per write, so that the reader gets them in
// reads of every size, and reads the table from it.
template <class Read> void ThroughPipe(const std::string& bytes, Read&& read, size_t writeSize = 1) {
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    std::thread writer([&] {
        for (size_t at = 0; at < bytes.size(); at += writeSize) {
            const size_t n = std::min(writeSize, bytes.size() - at);
            if (::write(fds[1], bytes.data() + at, n) != ssize_t(n))
                break;
        }
        ::close(fds[1]);
    });
    try {
        read(fds[0]);
    } catch (...) {
        ::close(fds[0]);
        writer.join();
        throw;
    }
    ::close(fds[0]);
    writer.join();
}

std::string Message(const std::string& pattern, const std::string& name) {
    std::string message = pattern;
    message.replace(message.find("%1"), 2, name);
    return message;
}

} // namespace

class TestTableFile : public QObject {
    Q_OBJECT

  private slots:
    // A reader that stops at a bad row leaves the pipe's writer writing into nothing.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void init() { QVERIFY(dir_.isValid()); }

    // Every export shape gives its pool, and its rows with their other cell,
    // from a file and from a stream that comes a byte at a time.
    void exportShapes() {
        for (const TableFixture& f : TableFixtures()) {
            const std::string path = Path(f.fileName);
            Spit(path, f.bytes);
            RowsSeen rows;
            ReadTableFile(path, RequestOf(f), rows);
            QVERIFY2(rows.seen == f.rows, f.shape);

            CompetitorPool pool;
            TableRequest namesOnly = RequestOf(f);
            namesOnly.otherColumn.clear();
            const ParseSummary summary = ParseTableFile(path, namesOnly, {}, pool);
            QVERIFY2(PoolNames(pool) == f.pool, f.shape);
            QCOMPARE(summary.lines, f.rows.size());
            QCOMPARE(summary.names.repeats, f.rows.size() - f.pool.size());

            // The count column as the ticket column, repeats being tickets or not.
            for (const bool repeatsAreTickets : {false, true}) {
                if (f.tickets.empty())
                    break;
                CompetitorPool withTickets;
                withTickets.SetRepeatsAreTickets(repeatsAreTickets);
                const ParseSummary s = ParseTableFile(path, RequestOf(f), {}, withTickets);
                QVERIFY2(PoolTickets(withTickets) == f.tickets, f.shape);
                QCOMPARE(s.lines, f.rows.size());
                QCOMPARE(s.names.added, f.tickets.size());
                CompetitorPool streamedTickets;
                ThroughPipe(f.bytes, [&](int fd) {
                    ParseTableStream(fd, "standard input", RequestOf(f), {}, streamedTickets);
                });
                QVERIFY2(PoolTickets(streamedTickets) == f.tickets, f.shape);
            }

            RowsSeen streamed;
            ThroughPipe(f.bytes,
                        [&](int fd) { ReadTableStream(fd, "standard input", RequestOf(f), streamed); });
            QVERIFY2(streamed.seen == f.rows, f.shape);
        }
    }

    // The line each row starts on counts the line breaks inside quoted cells
    // (CR LF once), blank lines and the sep= line.
    void rowLines() {
        const std::string path = Path("lines.csv");
        Spit(path, "sep=,\r\nName,Note\r\n\r\nAnn,\"a\r\nb\rc\nd\"\r\nBob,x\n\nCy,\"\n\"\r\rDee,y");
        RowsSeen rows;
        ReadTableFile(path, {"Name", "", 0}, rows);
        QCOMPARE(rows.lines, (std::vector<uint64_t>{4, 8, 10, 13}));
        QCOMPARE(rows.seen[0].first, std::string("Ann"));
    }

    void malformedTables() {
        for (const MalformedTable& m : MalformedTables()) {
            const std::string path = Path("bad.csv");
            Spit(path, m.bytes);
            CompetitorPool pool;
            pool.AddCompetitor("Before");
            try {
                ParseTableFile(path, {m.column, "", 0}, {}, pool);
                QFAIL(m.what);
            } catch (const NamedFileError& e) {
                QCOMPARE(std::string(e.what()), Message(m.message, path));
            }
            Lines expected{"Before"};
            expected.insert(expected.end(), m.poolBefore.begin(), m.poolBefore.end());
            QVERIFY2(PoolNames(pool) == expected, m.what);

            // The same from a stream, whatever its reads.
            CompetitorPool streamed;
            try {
                ThroughPipe(m.bytes, [&](int fd) {
                    ParseTableStream(fd, "standard input", {m.column, "", 0}, {}, streamed);
                });
                QFAIL(m.what);
            } catch (const NamedFileError& e) {
                QCOMPARE(std::string(e.what()), Message(m.message, "standard input"));
            }
            QVERIFY2(PoolNames(streamed) == m.poolBefore, m.what);
        }
    }

    // A bad count stops the read at its row, from a file and from a stream:
    // the rows before it stay in the pool with their tickets.
    void malformedTicketCells() {
        for (const MalformedTickets& m : MalformedTicketCells()) {
            const std::string path = Path("counts.csv");
            const std::string bytes = MalformedTicketsTable(m.cell);
            Spit(path, bytes);
            const Tickets before{{"Ann", 2}, {"Bob B", 1}};
            CompetitorPool pool;
            try {
                ParseTableFile(path, {"Name", "Entries", 0}, {}, pool);
                QFAIL(m.what);
            } catch (const NamedFileError& e) {
                QVERIFY2(std::string(e.what()) == Message(m.message, path), e.what());
            }
            QVERIFY2(PoolTickets(pool) == before, m.what);
            QCOMPARE(pool.TotalTickets(), uint64_t(3));

            CompetitorPool streamed;
            try {
                ThroughPipe(bytes, [&](int fd) {
                    ParseTableStream(fd, "standard input", {"Name", "2", 0}, {}, streamed);
                });
                QFAIL(m.what);
            } catch (const NamedFileError& e) {
                QCOMPARE(std::string(e.what()), Message(m.message, "standard input"));
            }
            QVERIFY2(PoolTickets(streamed) == before, m.what);
        }
    }

    // With a ticket column: the patterns cut the names, an excluded name's
    // rows give nothing, a row without a name or with 0 gives no entry, and
    // the counts add up to names already in the pool, whatever the setting;
    // the summary tells new names, rows that gave tickets to a name already
    // in, and excluded rows.
    void ticketColumn_patternsExclusionsAndSums() {
        const std::string path = Path("forum.csv");
        Spit(path, "User,Worth\nby <Ann>,2\nby <Bob>,3\nno marks,4\nby <Cy>,5\nby <Ann>,0\nby <Dee>,1\n"
                   "by <Ann>,1\n");
        CompetitorPool pool;
        pool.CaptureExcludedCompetitors({"Cy"});
        pool.AddCompetitor("Bob");
        const ParseSummary summary = ParseTableFile(path, {"User", "Worth", 0}, {"<", ">"}, pool);
        QCOMPARE(PoolTickets(pool), (Tickets{{"Bob", 4}, {"Ann", 3}, {"Dee", 1}}));
        QCOMPARE(summary.lines, size_t(7));
        QCOMPARE(summary.names.added, size_t(2));
        QCOMPARE(summary.names.tickets, size_t(2));
        QCOMPARE(summary.names.excluded, size_t(1));
        QCOMPARE(summary.lines - summary.names.offered(), size_t(2)); // no marks, and the 0

        // The most a pool holds, reached exactly, is no error.
        Spit(path, "Name,N\nAnn,9223372036854775806\nBob,1\nAnn,0\n");
        CompetitorPool full;
        ParseTableFile(path, {"Name", "N", 0}, {}, full);
        QCOMPARE(full.TotalTickets(), kMaxTotalTickets);
    }

    // A table of many read blocks and more than one window: cells over
    // several lines and quotes fall across the edges of blocks and of the
    // pieces read side by side; a bad row near the end is still told by its
    // line, and every row before it is in the pool. Read as a stream, a
    // block at a time, the rows and their lines are the same.
    void largeTable() {
        std::string bytes = "\xEF\xBB\xBFsep=;\r\nId;Name;Text\r\n";
        const size_t rows = 450000;
        for (size_t i = 0; i < rows; ++i)
            bytes += std::to_string(i) + ";\"m" + std::to_string(i % 1000) +
                     "\r\nx\";\"a \"\"quoted\"\"\r\ntext, " + std::string(i % 23, 'y') + "\"\r\n";
        QVERIFY(bytes.size() > 20 * (size_t{1} << 20));
        const std::string path = Path("large.csv");
        Spit(path, bytes);
        RowsSeen fromFile, fromStream;
        ReadTableFile(path, {"Name", "Text", 0}, fromFile);
        ThroughPipe(
            bytes,
            [&](int fd) {
                ReadTableStream(fd, "standard input", {"Name", "Text", 0}, fromStream);
            },
            size_t{1} << 16);
        QCOMPARE(fromFile.seen.size(), rows);
        QVERIFY(fromFile.seen == fromStream.seen);
        QVERIFY(fromFile.lines == fromStream.lines);
        QCOMPARE(fromFile.lines.back(), uint64_t(3 + 3 * (rows - 1)));
        QCOMPARE(fromFile.seen.back().second, "a \"quoted\"\r\ntext, " + std::string((rows - 1) % 23, 'y'));

        Spit(path, bytes + "bad;row\r\n");
        CompetitorPool pool;
        try {
            ParseTableFile(path, {"Name", "", 0}, {}, pool);
            QFAIL("no error");
        } catch (const NamedFileError& e) {
            QCOMPARE(std::string(e.what()), "Too few columns (2 of 3) in the row at line " +
                                                std::to_string(3 + 3 * rows) + " of \"" + path + "\"");
        }
        QCOMPARE(pool.size(), size_t(1000));
        // A quote too many or too few, anywhere: reading the file side by side
        // fails as reading it from its start does, with the same rows before.
        for (const double where : {0.0001, 0.3, 0.5, 0.77, 0.9999}) {
            for (const bool extra : {true, false}) {
                std::string broken = bytes;
                const size_t at = broken.find('"', size_t(double(broken.size()) * where));
                if (extra)
                    broken.insert(at, "\"");
                else
                    broken.erase(at, 1);
                Spit(path, broken);
                CompetitorPool fromFile, fromStream;
                std::string fileError, streamError;
                try {
                    ParseTableFile(path, {"Name", "", 0}, {}, fromFile);
                } catch (const NamedFileError& e) {
                    fileError = e.what();
                }
                try {
                    ThroughPipe(
                        broken,
                        [&](int fd) {
                            ParseTableStream(fd, path, {"Name", "", 0}, {}, fromStream);
                        },
                        size_t{1} << 16);
                } catch (const NamedFileError& e) {
                    streamError = e.what();
                }
                QVERIFY(!fileError.empty());
                QCOMPARE(fileError, streamError);
                QCOMPARE(PoolNames(fromFile), PoolNames(fromStream));
            }
        }
        QCOMPARE(pool.at(0), std::string_view("m0 x"));
        QCOMPARE(pool.at(999), std::string_view("m999 x"));
    }

    // Cut into windows and pieces of any size, read side by side, a table
    // gives the rows, lines and failure of one reading from its start:
    // every fixture, every malformed table, and made-up tables of quotes,
    // separators and line breaks, most of them malformed.
    void piecesAgreeWithOneReading() {
        std::vector<std::pair<std::string, std::string>> tables; // bytes, column
        for (const TableFixture& f : TableFixtures())
            if (f.separator.empty())
                tables.emplace_back(f.bytes, f.column);
        for (const MalformedTable& m : MalformedTables())
            tables.emplace_back(m.bytes, m.column);
        std::mt19937 rng(11);
        // Rows of cells, quoted or not, with a stray byte now and then.
        const char* cells[] = {"a", "b b", "", "\"a,b\"", "\"x\r\ny\"", "\"\"\"q\"\"\"", "\"\n\"", "\"\""};
        const char* ends[] = {"\n", "\r\n", "\r", "\n\n"};
        const char* stray[] = {"\"", "\r", "\n", ",", "a\""};
        for (int t = 0; t < 400; ++t) {
            std::string bytes = t % 3 ? "A,B\n" : "\"A\",\"B\"\r\n";
            for (size_t row = rng() % 12; row > 0; --row) {
                for (size_t cell = 2 + rng() % 2; cell > 0; --cell)
                    bytes += std::string(cells[rng() % std::size(cells)]) + (cell > 1 ? "," : "");
                bytes += ends[rng() % std::size(ends)];
                if (rng() % 12 == 0)
                    bytes.insert(rng() % bytes.size(), stray[rng() % std::size(stray)]);
            }
            tables.emplace_back(bytes, "B");
        }
        auto read = [](auto&& how, RowsSeen& rows) {
            try {
                how(rows);
            } catch (const NamedFileError& e) {
                return std::string(e.what());
            }
            return std::string();
        };
        const std::string path = Path("t.csv");
        size_t failures = 0;
        for (const auto& [bytes, column] : tables) {
            Spit(path, bytes);
            const TableRequest request{column, "A", 0};
            RowsSeen whole;
            const std::string error =
                read([&](RowsSeen& rows) { ReadTableFile(path, request, rows); }, whole);
            failures += !error.empty();
            for (const size_t window : {size_t{1}, size_t{5}, size_t{32}})
                for (const unsigned pieces : {1U, 3U, 7U}) {
                    RowsSeen cut;
                    const std::string cutError = read(
                        [&](RowsSeen& rows) {
                            detail::ReadTableInPieces(path, request, rows, window, pieces);
                        },
                        cut);
                    QCOMPARE(cutError, error);
                    QVERIFY(cut.seen == whole.seen);
                    QVERIFY(cut.lines == whole.lines);
                }
        }
        QVERIFY2(failures > 100 && failures < tables.size() - 100, qPrintable(QString::number(failures)));
    }

    // The patterns cut the name out of the one-line cell; exclusions and
    // repeats are on its bytes, across tables and text files alike.
    void patternsAndExclusions() {
        const std::string path = Path("forum.csv");
        Spit(path, "User,Post\n\"by <Ann>\nnew\",hi\nby <Bob>,x\nno marks,y\n\"by <Ann\nB>\",z\nby <Cy>,w\n");
        CompetitorPool pool;
        pool.CaptureExcludedCompetitors({"Cy"});
        pool.AddCompetitor("Bob");
        const ParseSummary summary = ParseTableFile(path, {"User", "", 0}, {"<", ">"}, pool);
        QCOMPARE(PoolNames(pool), (Lines{"Bob", "Ann", "Ann B"}));
        QCOMPARE(summary.lines, size_t(5));
        QCOMPARE(summary.names, (AddCounts{2, 1, 1}));
    }

    void separators() {
        struct Case {
            const char* bytes;
            char given;
            const char* file;
            char found;
        } cases[] = {
            {"a;b,c;d\n1;2,3;4\n", 0, "x.csv", ';'},
            {"\"a,b,c\";d\n", 0, "x.csv", ';'}, // commas in quotes do not count
            {"a\tb,c\n", 0, "x.tsv", '\t'},     // a tie goes to the extension's
            {"a\tb,c\n", 0, "x.csv", ','},
            {"single\n", 0, "x.tsv", '\t'},
            {"sep=;\na,b;c\n", 0, "x.csv", ';'},
            {"sep=;\na,b;c\n", ',', "x.csv", ','}, // the organiser's word wins
            {"\xEF\xBB\xBF"
             "a\tb\n",
             0, "x.csv", '\t'},
        };
        for (const Case& c : cases) {
            const std::string path = Path(c.file);
            Spit(path, c.bytes);
            QCOMPARE(PreviewTableFile(path, c.given, 5).separator, c.found);
        }
    }

    // The header and the first rows, without looking further: a bad row past
    // them does not stop the dialog from showing them.
    void preview() {
        const std::string path = Path("p.csv");
        Spit(path, "\xEF\xBB\xBF"
                   "Name,Note\nAnn,\"one\ntwo\"\nBob,x\nCy,y\nbad\n");
        const TablePreview preview = PreviewTableFile(path, 0, 2);
        QCOMPARE(preview.header, (Lines{"Name", "Note"}));
        QCOMPARE(preview.rows.size(), size_t(2));
        QCOMPARE(preview.rows[0], (Lines{"Ann", "one two"}));
        QCOMPARE(preview.rows[1], (Lines{"Bob", "x"}));
        QVERIFY_THROWS_EXCEPTION(NamedFileError, PreviewTableFile(path, 0, 10));
        Spit(path, "Name\nAnn\nB\"ob\n"); // a bad byte in the same read as the header
        QCOMPARE(PreviewTableFile(path, 0, 0).header, Lines{"Name"});
        QCOMPARE(PreviewTableFile(path, 0, 1).rows.size(), size_t(1));

        Spit(path, "");
        QVERIFY(PreviewTableFile(path, 0, 5).header.empty());
        CompetitorPool pool;
        QCOMPARE(ParseTableFile(path, {"Name", "", 0}, {}, pool).lines, size_t(0));
    }

    void columns() {
        const Lines header{"Name", "2", "Name", "Points"};
        QCOMPARE(FindTableColumn(header, "Name"), std::optional<size_t>(0)); // the first of the same name
        QCOMPARE(FindTableColumn(header, "2"), std::optional<size_t>(1));    // a header cell before a number
        QCOMPARE(FindTableColumn(header, "4"), std::optional<size_t>(3));
        for (const char* none : {"5", "0", "04", "", "name", "+1", "Points "})
            QCOMPARE(FindTableColumn(header, none), std::nullopt);
    }

    void oneLineCells() {
        QCOMPARE(OneLineCell("a\r\nb\rc\nd\n\re"), std::string("a b c d  e"));
        QCOMPARE(OneLineCell("\n"), std::string(" "));
        QCOMPARE(OneLineCell("tab\tstays"), std::string("tab\tstays"));
    }

    void tablePaths() {
        for (const char* yes : {"a.csv", "/x/B.CSV", "c.Tsv", ".csv"})
            QVERIFY(IsTablePath(yes));
        for (const char* no : {"a.txt", "csv", "a.csv.txt", "a.tsvx"})
            QVERIFY(!IsTablePath(no));
        QCOMPARE(SeparatorFromText("tab"), std::optional<char>('\t'));
        QCOMPARE(SeparatorFromText(""), std::optional<char>(0));
        QCOMPARE(SeparatorFromText("|"), std::nullopt);
        for (const char c : {',', ';', '\t', '\0'})
            QCOMPARE(*SeparatorFromText(SeparatorText(c)), c);
    }

    void fileFailures() {
        CompetitorPool pool;
        try {
            ParseTableFile(Path("missing.csv"), {"Name", "", 0}, {}, pool);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(std::string(e.what()), std::string("File not found"));
        }
    }

  private:
    std::string Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestTableFile)
#include "tst_table_file.moc"
