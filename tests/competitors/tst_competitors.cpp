#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "textio/error.h"
#include "textio/text_lines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <random>
#include <set>
#include <unistd.h>

using namespace sortivo;
using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(Lines)

namespace {

Lines PoolNames(const CompetitorPool& pool) {
    Lines names;
    for (size_t i = 0; i < pool.size(); ++i)
        names.emplace_back(pool.at(i));
    return names;
}

void WriteRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestCompetitors : public QObject {
    Q_OBJECT

  private slots:
    void extractName_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("first occurrences only")
            << QByteArray("by ") << QByteArray(" on")
            << QByteArray("posted by Ann on Monday by Bob on Tuesday") << true << QByteArray("Ann");
        QTest::newRow("empty to takes the rest")
            << QByteArray("<b>") << QByteArray("") << QByteArray("x<b>Ann</b>") << true
            << QByteArray("Ann</b>");
        QTest::newRow("empty from starts at the line")
            << QByteArray("") << QByteArray(",") << QByteArray("Ann,42") << true << QByteArray("Ann");
        QTest::newRow("missing to skips the line")
            << QByteArray("") << QByteArray(",") << QByteArray("Ann") << false << QByteArray();
        QTest::newRow("missing from skips the line")
            << QByteArray("by ") << QByteArray("") << QByteArray("posted Ann") << false << QByteArray();
        QTest::newRow("to only before from")
            << QByteArray("[") << QByteArray("]") << QByteArray("x]y[z") << false << QByteArray();
        QTest::newRow("from at the end gives the empty name")
            << QByteArray("by ") << QByteArray("") << QByteArray("posted by ") << true << QByteArray("");
        QTest::newRow("to right after from")
            << QByteArray("[") << QByteArray("]") << QByteArray("[]") << true << QByteArray("");
        QTest::newRow("to searched after from, not inside it")
            << QByteArray("ab") << QByteArray("b") << QByteArray("abXb") << true << QByteArray("X");
        QTest::newRow("both empty: whole line")
            << QByteArray("") << QByteArray("") << QByteArray(" Ann ") << true << QByteArray(" Ann ");
        QTest::newRow("case matters")
            << QByteArray("By ") << QByteArray("") << QByteArray("posted by Ann") << false << QByteArray();
    }
    void extractName() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, line);
        QFETCH(bool, found);
        QFETCH(QByteArray, name);
        const ParsePatterns patterns{from.toStdString(), to.toStdString()};
        const auto got = ExtractName(std::string_view(line.constData(), size_t(line.size())), patterns);
        QCOMPARE(got.has_value(), found);
        if (found)
            QCOMPARE(QByteArray(got->data(), qsizetype(got->size())), name);
    }

    void pool_keepsFirstOfEachExactName() {
        CompetitorPool pool;
        for (const char* n : {"Ann", "ann", "Ann ", "Ann", "", "Bob", ""})
            pool.AddCompetitor(n);
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "ann", "Ann ", "", "Bob"}));
    }

    void pool_exclusions_data() {
        QTest::addColumn<Lines>("excluded");
        QTest::addColumn<Lines>("offered");
        QTest::addColumn<Lines>("kept");
        QTest::newRow("excluded never enters") << Lines{"Bob"} << Lines{"Bob", "Ann", "Bob"} << Lines{"Ann"};
        QTest::newRow("empty excluded line excludes the empty name")
            << Lines{"Ann", "", "Bob"} << Lines{"", "Cid"} << Lines{"Cid"};
        QTest::newRow("without it the empty name is kept")
            << Lines{"Ann", "Bob"} << Lines{"", "Cid"} << Lines{"", "Cid"};
        QTest::newRow("exact bytes only") << Lines{"bob"} << Lines{"Bob", " bob"} << Lines{"Bob", " bob"};
    }
    void pool_exclusions() {
        QFETCH(Lines, excluded);
        QFETCH(Lines, offered);
        QFETCH(Lines, kept);
        CompetitorPool pool;
        pool.CaptureExcludedCompetitors(excluded);
        QCOMPARE(pool.ExcludedCompetitors(), excluded);
        for (const auto& n : offered)
            pool.AddCompetitor(n);
        QCOMPARE(PoolNames(pool), kept);
    }

    // The snapshot applies while names are added: a later capture neither
    // removes names already in nor brings back names skipped before.
    void pool_captureReplacesSnapshot() {
        CompetitorPool pool;
        pool.CaptureExcludedCompetitors({"Bob"});
        pool.AddCompetitor("Bob");
        pool.AddCompetitor("Ann");
        pool.CaptureExcludedCompetitors({"Ann"});
        pool.AddCompetitor("Bob");
        pool.AddCompetitor("Ann");
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob"}));
        pool.Clear();
        QVERIFY(pool.empty());
        pool.AddCompetitor("Bob");
        QCOMPARE(PoolNames(pool), Lines{"Bob"});
    }

    // Against a plain reference model, through many table growths and with
    // names that share prefixes, lengths and hashes' low bits.
    void pool_matchesReferenceAtScale() {
        std::mt19937 rng(7);
        CompetitorPool pool;
        Lines reference;
        std::set<std::string> seen;
        for (int i = 0; i < 200000; ++i) {
            std::string name = "user" + std::to_string(rng() % 60000);
            if (rng() % 5 == 0)
                name.push_back('\0');
            pool.AddCompetitor(name);
            if (seen.insert(name).second)
                reference.push_back(name);
        }
        QCOMPARE(PoolNames(pool), reference);
    }

    // Reading a file offers its names in batches; the pool must come out as if
    // each name had been offered alone, in file order, long names included.
    void parseFile_sameAsOfferingOneByOne() {
        QTemporaryDir dir;
        std::mt19937 rng(11);
        QByteArray file;
        CompetitorPool reference;
        reference.CaptureExcludedCompetitors({"user7", ""});
        AddCounts expected;
        for (int i = 0; i < 50000; ++i) {
            std::string name = "user" + std::to_string(rng() % 20000);
            if (i % 9999 == 0)
                name = std::string(6000 + i % 7, 'L'); // longer than a batch holds
            if (i % 777 == 0)
                name.clear();
            file += "<" + QByteArray::fromStdString(name) + ">\n";
            const size_t before = reference.size();
            reference.AddCompetitor(name);
            if (name == "user7" || name.empty())
                ++expected.excluded;
            else if (reference.size() > before)
                ++expected.added;
            else
                ++expected.repeats;
        }
        file += "no name here\n";
        WriteRaw(dir.filePath("t.txt"), file);
        CompetitorPool pool;
        pool.CaptureExcludedCompetitors({"user7", ""});
        const ParseSummary summary =
            ParseCompetitorFile(dir.filePath("t.txt").toStdString(), {"<", ">"}, pool);
        QCOMPARE(PoolNames(pool), PoolNames(reference));
        QVERIFY(pool.size() > 15000);
        QCOMPARE(summary.lines, size_t(50001));
        QVERIFY(summary.names == expected);
    }

    // What an add reports: every line read, and each name once as added,
    // excluded or a repeat, repeats of earlier files included.
    void parseFile_summary() {
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), "by Ann on\nnothing\nby Bob on\nby Ann on\nby Cid on\n\nby Dan on");
        CompetitorPool pool;
        pool.AddCompetitor("Dan");
        pool.CaptureExcludedCompetitors({"Cid"});
        const ParseSummary summary =
            ParseCompetitorFile(dir.filePath("t.txt").toStdString(), {"by ", " on"}, pool);
        QCOMPARE(summary.lines, size_t(7));
        QCOMPARE(summary.names.added, size_t(2));
        QCOMPARE(summary.names.excluded, size_t(1));
        QCOMPARE(summary.names.repeats, size_t(2));
        QCOMPARE(summary.lines - summary.names.offered(), size_t(2));

        // Line by line (no `from` to search for): every line is a name.
        WriteRaw(dir.filePath("u.txt"), "Ann\n\nAnn\r\nBob\r");
        CompetitorPool fresh;
        const ParseSummary plain = ParseCompetitorFile(dir.filePath("u.txt").toStdString(), {}, fresh);
        QCOMPARE(plain.lines, size_t(4));
        QVERIFY((plain.names == AddCounts{3, 0, 1}));

        // A caller that shows no line count skips that pass; the names are the same.
        CompetitorPool uncounted;
        const ParseSummary quick =
            ParseCompetitorFile(dir.filePath("u.txt").toStdString(), {}, uncounted, nullptr, CountLines::No);
        QCOMPARE(quick.lines, size_t(0));
        QVERIFY((quick.names == AddCounts{3, 0, 1}));
        QCOMPARE(uncounted.size(), fresh.size());
    }

    // Files are searched many lines at a time when `from` is set; whatever the
    // patterns, the pool must be what cutting each line alone gives, across
    // read blocks, mixed line ends, a line longer than a block and 0x1A.
    void parseFile_sameAsLineByLine_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("forum markers") << QByteArray("posted by ") << QByteArray(" on");
        QTest::newRow("from only") << QByteArray("by ") << QByteArray();
        QTest::newRow("to only") << QByteArray() << QByteArray(" on");
        QTest::newRow("one-byte from") << QByteArray("<") << QByteArray(">");
        QTest::newRow("from longer than 16 bytes") << QByteArray("posted by member ") << QByteArray(" on");
        QTest::newRow("from ends a line") << QByteArray("on") << QByteArray();
        QTest::newRow("from holds a line break") << QByteArray("Ann\r\nposted") << QByteArray();
        QTest::newRow("to holds a line break") << QByteArray("by ") << QByteArray("\n");
        QTest::newRow("from found nowhere") << QByteArray("zzz") << QByteArray();
        QTest::newRow("both empty") << QByteArray() << QByteArray();
    }
    void parseFile_sameAsLineByLine() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        const ParsePatterns patterns{from.toStdString(), to.toStdString()};
        std::mt19937 rng(5);
        std::string file;
        const char* const ends[] = {"\n", "\r\n", "\r", "\n\r"};
        for (int i = 0; file.size() < 3 * (size_t(1) << 20); ++i) {
            const std::string name = "m" + std::to_string(rng() % 5000);
            switch (i % 5) {
            case 0:
                file += "posted by " + name + " on day " + std::to_string(i);
                break;
            case 1:
                file += "text by " + name + " and by more on on";
                break;
            case 2:
                file += "<" + name + "> posted by";
                break;
            case 3:
                file += i % 1000 == 3 ? std::string((size_t(1) << 20) + 5, 'x') : ""; // blank or huge
                break;
            default:
                file += "posted by member " + name + " on";
            }
            file += ends[rng() % 4];
        }
        file += "posted by Last on\x1Aposted by Never on\n";

        CompetitorPool expected;
        expected.CaptureExcludedCompetitors({"m7", ""});
        for (const std::string& line : SplitTextLines(file))
            if (const auto name = ExtractName(line, patterns))
                expected.AddCompetitor(*name);
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), QByteArray::fromStdString(file));
        CompetitorPool pool;
        pool.CaptureExcludedCompetitors({"m7", ""});
        ParseCompetitorFile(dir.filePath("t.txt").toStdString(), patterns, pool);
        QCOMPARE(PoolNames(pool), PoolNames(expected));
    }

    // Standard input is read the same way, and stays open.
    void parseStream_fromPipe() {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const std::string text = "posted by Ann on 1\r\nposted by Bob on 2\nposted by Ann on 3";
        QCOMPARE(::write(fds[1], text.data(), text.size()), ssize_t(text.size()));
        ::close(fds[1]);
        CompetitorPool pool;
        ParseCompetitorStream(fds[0], {"by ", " on"}, pool);
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob"}));
        QVERIFY(::fcntl(fds[0], F_GETFD) != -1);
        ::close(fds[0]);
    }

    void parseFile_lineEndsGiveSameNames() {
        QTemporaryDir dir;
        const ParsePatterns patterns{"by ", " on"};
        const QByteArray lf = "posted by Ann on 1\nnothing here\nposted by Bob on 2\nposted by Ann on 3";
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        QByteArray cr = lf;
        cr.replace("\n", "\r");
        for (const QByteArray& bytes : {lf, crlf, cr}) {
            WriteRaw(dir.filePath("t.txt"), bytes);
            CompetitorPool pool;
            ParseCompetitorFile(dir.filePath("t.txt").toStdString(), patterns, pool);
            QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob"}));
        }
    }

    void parseFile_bothPatternsEmptyKeepsBlankAndMark() {
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), "\xEF\xBB\xBF"
                                        "Ann\n\nBob\n");
        CompetitorPool pool;
        ParseCompetitorFile(dir.filePath("t.txt").toStdString(), {}, pool);
        QCOMPARE(PoolNames(pool), (Lines{"\xEF\xBB\xBF"
                                         "Ann",
                                         "", "Bob"}));
    }

    void parseFile_missingFileLeavesPool() {
        CompetitorPool pool;
        pool.AddCompetitor("Ann");
        QTemporaryDir dir;
        try {
            ParseCompetitorFile(dir.filePath("none.txt").toStdString(), {}, pool);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(QString(e.what()), QString("File not found"));
        }
        QCOMPARE(PoolNames(pool), Lines{"Ann"});
    }

    void save_writesWrappedLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        CompetitorPool pool;
        SaveCompetitorsToFile(path.toStdString(), {"[", "]"}, pool);
        QCOMPARE(ReadAll(path), QByteArray());
        pool.AddCompetitor("Ann");
        pool.AddCompetitor(std::string("B\xF6\0b", 4));
        SaveCompetitorsToFile(path.toStdString(), {"[", "]"}, pool);
        QCOMPARE(ReadAll(path), QByteArray("[Ann]\r\n[B\xF6\0b]\r\n", 15));

        CompetitorPool back;
        ParseCompetitorFile(path.toStdString(), {"[", "]"}, back);
        QCOMPARE(PoolNames(back), PoolNames(pool));
    }

    // A name whose end and the start of `to` form an earlier `to` comes back
    // shorter: that is how the format is read, not a fault of the writer.
    void save_nameMeetingPatternReadsBackShorter() {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        CompetitorPool pool;
        pool.AddCompetitor("Xa");
        SaveCompetitorsToFile(path.toStdString(), {"", "aa"}, pool);
        CompetitorPool back;
        ParseCompetitorFile(path.toStdString(), {"", "aa"}, back);
        QCOMPARE(PoolNames(back), Lines{"X"});
    }
};

QTEST_GUILESS_MAIN(TestCompetitors)
#include "tst_competitors.moc"
