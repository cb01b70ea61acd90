#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "support/chi_square.h"
#include "textio/error.h"
#include "textio/text_lines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace sortivo;
using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(Lines)
Q_DECLARE_METATYPE(std::vector<size_t>)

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

// A forum thread of several read blocks, LF ended: a name line and a message
// line in turn, the names with many repeats.
// This thread held to the first processor it may run on, as under taskset
// -c 0, while it lives (when `hold`).
struct OneProcessor {
    cpu_set_t before;
    bool set = false;
    bool ok = true;
    explicit OneProcessor(bool hold) {
        if (!hold)
            return;
        ok = ::sched_getaffinity(0, sizeof before, &before) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; ok && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        set = ok = ok && ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (set)
            ::sched_setaffinity(0, sizeof before, &before);
    }
};

std::string LargeThread(size_t bytes) {
    std::mt19937 rng(3);
    std::string file;
    while (file.size() < bytes) {
        file += "posted by m" + std::to_string(rng() % 20000) + " on Monday\n";
        file += "a message of some length, " + std::string(rng() % 60, 'x') + "\n";
    }
    return file;
}

// Offering the names of `lines` one at a time, each cut by ExtractName: the
// pool's names and how many names were offered.
struct LineByLine {
    Lines names;
    size_t offered = 0;
};
LineByLine CutEachLine(const Lines& lines, const ParsePatterns& patterns, const Lines& excluded) {
    CompetitorPool pool;
    pool.CaptureExcludedCompetitors(excluded);
    size_t offered = 0;
    for (const std::string& line : lines)
        if (const auto name = ExtractName(line, patterns)) {
            pool.AddCompetitor(*name);
            ++offered;
        }
    return {PoolNames(pool), offered};
}

// The pool that offering the names of the whole lines in bytes [0, end) one by
// one gives.
Lines NamesOfLinesBefore(const std::string& file, size_t end, const ParsePatterns& patterns,
                         const Lines& excluded) {
    const size_t lastLf = end == 0 ? std::string::npos : file.rfind('\n', end - 1);
    return CutEachLine(SplitTextLines(file.substr(0, lastLf == std::string::npos ? 0 : lastLf + 1)), patterns,
                       excluded)
        .names;
}

// Reads of the descriptor `g_failingFd` fail with EIO from its `g_failingRead`th
// read on (the test binary is linked with --wrap=read), to fail a read in the
// middle of a file, which is otherwise hard to come by.
std::atomic<int> g_failingFd{-1};
std::atomic<int> g_failingRead{0};
std::atomic<int> g_readsSeen{0};

} // namespace

extern "C" ssize_t __real_read(int fd, void* buffer, size_t size);
extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t size) {
    if (fd == g_failingFd && ++g_readsSeen >= g_failingRead) {
        errno = EIO;
        return -1;
    }
    return __real_read(fd, buffer, size);
}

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

    // Names of every length the store lays out differently (a one-byte
    // length or a long one, within a chunk of the store, filling one exactly,
    // spanning several), between short names that fill the chunks up: each
    // comes back byte for byte, a second offer of each is a repeat, and the
    // longest is known, also after a removal and its undoing.
    void pool_keepsNamesOfEveryLength() {
        constexpr size_t kMiB = size_t{1} << 20;
        const size_t lengths[] = {0,
                                  1,
                                  3,
                                  4,
                                  8,
                                  16,
                                  17,
                                  254,
                                  255,
                                  256,
                                  65536,
                                  kMiB / 2,
                                  kMiB / 2 + 1,
                                  2 * kMiB - 5,
                                  2 * kMiB - 4,
                                  2 * kMiB,
                                  2 * kMiB + 1,
                                  5 * kMiB + 3};
        std::mt19937 rng(11);
        Lines names;
        for (const size_t length : lengths) {
            for (int i = 0; i < 3000; ++i) // a few dozen KiB between the long ones
                names.push_back("n" + std::to_string(names.size()));
            std::string name(length, '\0');
            for (char& c : name)
                c = static_cast<char>(rng());
            names.push_back(std::move(name));
        }
        CompetitorPool pool;
        for (const auto& n : names)
            pool.AddCompetitor(n);
        QCOMPARE(PoolNames(pool), names);
        QCOMPARE(pool.at(pool.longestIndex()).size(), 5 * kMiB + 3);
        std::vector<TaggedName> offered;
        for (const auto& n : names)
            offered.push_back({n, ByteStringSet::TagOf(n)});
        AddCounts counts;
        pool.AddCompetitors(offered.data(), offered.size(), counts);
        QCOMPARE(counts.repeats, names.size());
        const RemovedCompetitors removed = pool.Remove({names.size() - 1, 3000});
        QCOMPARE(pool.at(pool.longestIndex()).size(), 2 * kMiB + 1);
        QCOMPARE(pool.Find({names.back()}).size(), size_t(0));
        pool.Restore(removed);
        QCOMPARE(PoolNames(pool), names);
        QCOMPARE(pool.at(pool.longestIndex()).size(), 5 * kMiB + 3);
    }

    // Removing entries keeps the others in order and findable, lets a removed
    // name come in again as new, and Restore puts back exactly what was taken.
    void pool_removeAndRestore_data() {
        QTest::addColumn<Lines>("names");
        QTest::addColumn<std::vector<size_t>>("positions");
        QTest::addColumn<Lines>("kept");
        const Lines five{"Ann", "", "Bob", "Cid", "Dan"};
        QTest::newRow("first") << five << std::vector<size_t>{0} << Lines{"", "Bob", "Cid", "Dan"};
        QTest::newRow("last") << five << std::vector<size_t>{4} << Lines{"Ann", "", "Bob", "Cid"};
        QTest::newRow("empty name") << five << std::vector<size_t>{1} << Lines{"Ann", "Bob", "Cid", "Dan"};
        QTest::newRow("unsorted, repeated, past the end")
            << five << std::vector<size_t>{3, 0, 3, 9} << Lines{"", "Bob", "Dan"};
        QTest::newRow("all") << five << std::vector<size_t>{4, 3, 2, 1, 0} << Lines{};
        QTest::newRow("none") << five << std::vector<size_t>{} << five;
    }

    void pool_removeAndRestore() {
        QFETCH(Lines, names);
        QFETCH(std::vector<size_t>, positions);
        QFETCH(Lines, kept);
        CompetitorPool pool;
        for (const auto& n : names)
            pool.AddCompetitor(n);
        const RemovedCompetitors removed = pool.Remove(positions);
        QCOMPARE(PoolNames(pool), kept);
        QCOMPARE(removed.names.size() + kept.size(), names.size());
        for (const auto& n : names) // found where it is kept, gone where it was removed
            QCOMPARE(pool.Find({n}).size(), size_t(std::count(kept.begin(), kept.end(), n)));
        pool.Restore(removed);
        QCOMPARE(PoolNames(pool), names);
        QCOMPARE(pool.at(pool.longestIndex()).size(), size_t(3));
        // A second restore would put in names already there: refused, nothing changed.
        if (!removed.empty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pool.Restore(removed));
            QCOMPARE(PoolNames(pool), names);
        }
        // Removed names come in again as new ones, at the end.
        pool.Remove(positions);
        for (const auto& n : names)
            pool.AddCompetitor(n);
        Lines again = kept;
        for (const auto& n : removed.names)
            again.push_back(n);
        QCOMPARE(PoolNames(pool), again);
    }

    // Removals at random through a large table, where a freed slot's run has
    // entries from other homes that must stay reachable: the pool matches a
    // plain list after every step, and undoing the steps in reverse order
    // gives back each earlier pool.
    void pool_removeAtScale_matchesReference() {
        std::mt19937 rng(5);
        CompetitorPool pool;
        Lines reference;
        for (int i = 0; i < 60000; ++i) {
            pool.AddCompetitor("m" + std::to_string(i));
            reference.push_back("m" + std::to_string(i));
        }
        std::vector<std::pair<RemovedCompetitors, Lines>> steps;
        for (int step = 0; step < 12; ++step) {
            std::vector<size_t> positions;
            const size_t count = step % 3 == 0 ? 1 : rng() % 5000;
            for (size_t i = 0; i < count; ++i)
                positions.push_back(rng() % pool.size());
            Lines before = PoolNames(pool);
            RemovedCompetitors removed = pool.Remove(positions);
            Lines expected;
            for (size_t i = 0, next = 0; i < before.size(); ++i) {
                if (next < removed.positions.size() && removed.positions[next] == i)
                    ++next;
                else
                    expected.push_back(before[i]);
            }
            QCOMPARE(PoolNames(pool), expected);
            // Every kept name is found, every removed one is not.
            AddCounts counts;
            std::vector<TaggedName> offered;
            for (const auto& n : before)
                offered.push_back({n, ByteStringSet::TagOf(n)});
            CompetitorPool probe = std::move(pool);
            const size_t size = probe.size();
            probe.AddCompetitors(offered.data(), offered.size(), counts);
            QCOMPARE(counts.repeats, expected.size());
            QCOMPARE(counts.added, removed.names.size());
            probe.Truncate(size);
            pool = std::move(probe);
            steps.emplace_back(std::move(removed), std::move(before));
        }
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            pool.Restore(step->first);
            QCOMPARE(PoolNames(pool), step->second);
        }
        QCOMPARE(PoolNames(pool), reference);
    }

    // A name's tag places it in the table and screens out unequal names
    // before their bytes are compared: flipping any one bit of a name, of any
    // length, changes it, and so does its length alone. The top bits, which
    // pick the home slot, spread evenly over names that look alike.
    void tags_dependOnEveryBitAndSpread() {
        std::mt19937 rng(13);
        std::set<uint32_t> zeroTags;
        for (size_t n = 0; n <= 40; ++n) {
            std::string name(n, '\0');
            zeroTags.insert(ByteStringSet::TagOf(name));
            for (char& c : name)
                c = char(rng());
            const uint32_t tag = ByteStringSet::TagOf(name);
            for (size_t i = 0; i < n; ++i)
                for (int bit = 0; bit < 8; ++bit) {
                    std::string other = name;
                    other[i] = char(other[i] ^ (1 << bit));
                    QVERIFY2(ByteStringSet::TagOf(other) != tag,
                             qPrintable(QString("length %1, byte %2, bit %3").arg(n).arg(i).arg(bit)));
                }
        }
        QCOMPARE(zeroTags.size(), size_t(41));

        constexpr int kBits = 10;
        std::vector<uint64_t> homes(size_t(1) << kBits);
        for (int i = 0; i < 200000; ++i)
            ++homes[ByteStringSet::TagOf((i % 2 ? "member_" : "m") + std::to_string(i)) >> (32 - kBits)];
        const double chi = ChiSquareUniform(homes);
        constexpr double kCritical = 1168; // 1023 degrees of freedom, p = 0.001
        QVERIFY2(chi < kCritical, DescribeChiSquare(homes, chi, kCritical).constData());
    }

    // Copying a name and tagging it in one go gives the bytes and the tag that
    // a plain copy and TagOf() of it give, for every length either side of
    // the word sizes the copy works in, whatever bytes, at odd addresses,
    // and writes nothing past the name.
    void copyAndTag_sameAsCopyThenTag() {
        std::mt19937 rng(29);
        const std::string patterns[] = {"", "\xff\xfe\x80", "ab", "\x01"};
        for (size_t n = 0; n <= 40; ++n) {
            for (int round = 0; round < 20; ++round) {
                std::string source(n + 3, '\0');
                for (size_t i = 0; i < source.size(); ++i) {
                    const std::string& pattern = patterns[size_t(round) % std::size(patterns)];
                    source[i] = pattern.empty() ? char(rng()) : pattern[i % pattern.size()];
                }
                const size_t offset = size_t(round) % 3; // the name at odd addresses too
                const std::string_view name(source.data() + offset, n);
                std::string to(n + 8, '#');
                const uint32_t tag = ByteStringSet::CopyAndTag(to.data() + 1, name.data(), n);
                const QString where = QString("length %1, round %2").arg(n).arg(round);
                QVERIFY2(to.substr(1, n) == name, qPrintable(where));
                QVERIFY2(to[0] == '#' && to.substr(n + 1) == std::string(7, '#'), qPrintable(where));
                QVERIFY2(tag == ByteStringSet::TagOf(name), qPrintable(where));
            }
        }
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

    // Repeats are tickets: a repeat gives one more ticket instead of being
    // dropped, an excluded name is still dropped, and the summary says so.
    void tickets_repeatsCountAsTickets() {
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"),
                 "by Ann on\nby Bob on\nby Ann on\nby Cid on\nby Ann on\nby Bob on\nby Cid on");
        CompetitorPool pool;
        pool.SetRepeatsAreTickets(true);
        pool.CaptureExcludedCompetitors({"Cid"});
        const ParseSummary summary =
            ParseCompetitorFile(dir.filePath("t.txt").toStdString(), {"by ", " on"}, pool);
        QVERIFY((summary.names == AddCounts{2, 2, 0, 3}));
        QCOMPARE(summary.names.offered(), size_t(7));
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob"}));
        QCOMPARE(pool.TicketsAt(0), uint64_t(3));
        QCOMPARE(pool.TicketsAt(1), uint64_t(2));
        QCOMPARE(pool.TotalTickets(), uint64_t(5));
        QVERIFY(pool.HasTickets());

        // Off (the default), the same file drops repeats: one ticket each.
        CompetitorPool plain;
        plain.CaptureExcludedCompetitors({"Cid"});
        const ParseSummary dropped =
            ParseCompetitorFile(dir.filePath("t.txt").toStdString(), {"by ", " on"}, plain);
        QVERIFY((dropped.names == AddCounts{2, 2, 3, 0}));
        QVERIFY(!plain.HasTickets());
        QCOMPARE(plain.TotalTickets(), uint64_t(2));
        QVERIFY(plain.Tickets().empty());

        // A count at once, and repeats of a competitor that holds tickets when
        // the setting is off again: the counts stay, repeats are dropped.
        QVERIFY(!pool.AddCompetitorTickets("Ann", 10));
        QVERIFY(pool.AddCompetitorTickets("Dan", 4));
        QVERIFY(!pool.AddCompetitorTickets("Cid", 4)); // excluded
        pool.SetRepeatsAreTickets(false);
        pool.AddCompetitor("Ann");
        pool.AddCompetitor("Eve");
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob", "Dan", "Eve"}));
        QCOMPARE(pool.Tickets(), (std::vector<uint64_t>{13, 2, 4, 1}));
        QCOMPARE(pool.TotalTickets(), uint64_t(20));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pool.AddCompetitorTickets("Finn", 0));
    }

    // Removing competitors, putting them back, and taking back an add keep
    // every competitor's tickets right.
    void tickets_removeRestoreAndRewind() {
        CompetitorPool pool;
        pool.SetRepeatsAreTickets(true);
        for (const char* name : {"Ann", "Bob", "Ann", "Cid", "Dan", "Cid", "Cid", "Eve"})
            pool.AddCompetitor(name);
        QCOMPARE(pool.Tickets(), (std::vector<uint64_t>{2, 1, 3, 1, 1}));
        const std::vector<uint64_t> before = pool.Tickets();
        RemovedCompetitors removed = pool.Remove({2, 0});
        QCOMPARE(PoolNames(pool), (Lines{"Bob", "Dan", "Eve"}));
        QCOMPARE(removed.tickets, (std::vector<uint64_t>{2, 3}));
        QVERIFY(!pool.HasTickets()); // one each left
        QCOMPARE(pool.TotalTickets(), uint64_t(3));
        pool.Restore(removed);
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob", "Cid", "Dan", "Eve"}));
        QCOMPARE(pool.Tickets(), before);
        QCOMPARE(pool.TotalTickets(), uint64_t(8));

        // An add that gave tickets to earlier competitors and added new ones,
        // taken back; one that only gave tickets changed the pool too.
        const PoolMark mark = pool.Mark();
        for (const char* name : {"Bob", "Finn", "Ann", "Finn"})
            pool.AddCompetitor(name);
        QVERIFY(pool.ChangedSince(mark));
        QCOMPARE(pool.TicketsAt(5), uint64_t(2));
        pool.Rewind(mark);
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob", "Cid", "Dan", "Eve"}));
        QCOMPARE(pool.Tickets(), before);
        QVERIFY(!pool.ChangedSince(mark));
        pool.AddCompetitor("Dan");
        QVERIFY(pool.ChangedSince(mark));
        pool.Rewind(mark);
        QCOMPARE(pool.Tickets(), before);

        // From a pool of one ticket each: rewinding leaves one ticket each.
        CompetitorPool fresh;
        fresh.SetRepeatsAreTickets(true);
        fresh.AddCompetitor("Ann");
        const PoolMark first = fresh.Mark();
        fresh.AddCompetitor("Ann");
        fresh.AddCompetitor("Bob");
        fresh.Rewind(first);
        QCOMPARE(PoolNames(fresh), (Lines{"Ann"}));
        QVERIFY(!fresh.HasTickets());
        fresh.AddCompetitor("Bob");
        QCOMPARE(fresh.TotalTickets(), uint64_t(2));

        // A repeat finds its competitor wherever removals, restores and the
        // table's growth have moved it.
        CompetitorPool moved;
        moved.SetRepeatsAreTickets(true);
        const auto name = [](int i) { return "m" + std::to_string(i); };
        for (int i = 0; i < 5000; ++i)
            moved.AddCompetitor(name(i));
        moved.AddCompetitor(name(4999));
        const RemovedCompetitors gone = moved.Remove({0, 10});
        moved.AddCompetitor(name(4999));
        moved.AddCompetitor(name(11));
        QCOMPARE(moved.TicketsAt(4997), uint64_t(3));
        QCOMPARE(moved.TicketsAt(9), uint64_t(2));
        moved.Restore(gone);
        moved.AddCompetitor(name(11));
        moved.AddCompetitor(name(0));
        QCOMPARE(moved.TicketsAt(0), uint64_t(2));
        QCOMPARE(moved.TicketsAt(11), uint64_t(3));
        QCOMPARE(moved.TicketsAt(4999), uint64_t(3));
        for (int i = 5000; i < 40000; ++i)
            moved.AddCompetitor(name(i));
        moved.AddCompetitor(name(4999));
        moved.AddCompetitor(name(39999));
        moved.AddCompetitor(name(40000));
        moved.AddCompetitor(name(40000));
        QCOMPARE(moved.TicketsAt(4999), uint64_t(4));
        QCOMPARE(moved.TicketsAt(39999), uint64_t(2));
        QCOMPARE(moved.TicketsAt(40000), uint64_t(2));
        QCOMPARE(moved.TotalTickets(), uint64_t(40001 + 8));
    }

    // A draw shares the pool's tickets: what it holds stays as it was drawn
    // from, whatever the pool does next (an add, a removal, a clear).
    void tickets_sharedWithADrawStayAsTheyWere() {
        CompetitorPool pool;
        pool.SetRepeatsAreTickets(true);
        for (const char* name : {"Ann", "Bob", "Ann"})
            pool.AddCompetitor(name);
        const auto drawn = pool.SharedTickets();
        QCOMPARE(*drawn, (std::vector<uint64_t>{2, 1}));
        pool.AddCompetitor("Bob");
        pool.AddCompetitor("Cid");
        QCOMPARE(*drawn, (std::vector<uint64_t>{2, 1}));
        QCOMPARE(pool.Tickets(), (std::vector<uint64_t>{2, 2, 1}));
        const auto again = pool.SharedTickets();
        pool.Remove({0});
        QCOMPARE(*again, (std::vector<uint64_t>{2, 2, 1}));
        // Moved away, as "clear all" keeps the pool for its undo: the pool
        // moved from is empty and takes names and tickets again.
        CompetitorPool kept = std::move(pool);
        QCOMPARE(kept.Tickets(), (std::vector<uint64_t>{2, 1}));
        pool.Clear();
        QVERIFY(pool.Tickets().empty());
        QVERIFY(pool.SharedTickets()->empty());
        pool.AddCompetitor("Dan");
        pool.AddCompetitor("Dan");
        QCOMPARE(pool.Tickets(), (std::vector<uint64_t>{2}));
    }

    // The tickets of all stop at 2^63 - 1, with an error, changing nothing.
    void tickets_totalIsCapped() {
        CompetitorPool pool;
        pool.SetRepeatsAreTickets(true);
        pool.AddCompetitorTickets("Ann", kMaxTotalTickets - 1);
        pool.AddCompetitor("Bob");
        QCOMPARE(pool.TotalTickets(), kMaxTotalTickets);
        try {
            pool.AddCompetitor("Bob");
            QFAIL("a ticket past 2^63 - 1");
        } catch (const Error& e) {
            QCOMPARE(std::string_view(e.what()), kTooManyTicketsMessage);
        }
        QVERIFY_THROWS_EXCEPTION(Error, pool.AddCompetitor("Cid"));
        QVERIFY_THROWS_EXCEPTION(Error, pool.AddCompetitorTickets("Ann", 1));
        QCOMPARE(pool.size(), size_t(2));
        QCOMPARE(pool.TotalTickets(), kMaxTotalTickets);
        // The batch path stops at the same place.
        CompetitorPool batch;
        batch.SetRepeatsAreTickets(true);
        batch.AddCompetitorTickets("Ann", kMaxTotalTickets - 2);
        const std::string names[] = {"Ann", "Bob", "Bob"};
        std::vector<TaggedName> offered;
        for (const std::string& name : names)
            offered.push_back({name, ByteStringSet::TagOf(name)});
        AddCounts counts;
        QVERIFY_THROWS_EXCEPTION(Error, batch.AddCompetitors(offered.data(), offered.size(), counts));
        QVERIFY((counts == AddCounts{1, 0, 0, 1}));
        QCOMPARE(batch.TotalTickets(), kMaxTotalTickets);
    }

    // Files are searched many lines at a time when `from` is set; whatever the
    // patterns, the pool must be what cutting each line alone gives, across
    // read blocks, mixed line ends, a line longer than a block and 0x1A.
    void parseFile_sameAsLineByLine_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("oneProcessor"); // as under taskset -c 0: no reading thread
        QTest::newRow("forum markers") << QByteArray("posted by ") << QByteArray(" on") << false;
        QTest::newRow("from only") << QByteArray("by ") << QByteArray() << false;
        QTest::newRow("to only") << QByteArray() << QByteArray(" on") << false;
        QTest::newRow("one-byte from") << QByteArray("<") << QByteArray(">") << false;
        QTest::newRow("from longer than 16 bytes")
            << QByteArray("posted by member ") << QByteArray(" on") << false;
        QTest::newRow("from ends a line") << QByteArray("on") << QByteArray() << false;
        QTest::newRow("from holds a line break") << QByteArray("Ann\r\nposted") << QByteArray() << false;
        QTest::newRow("to holds a line break") << QByteArray("by ") << QByteArray("\n") << false;
        QTest::newRow("from found nowhere") << QByteArray("zzz") << QByteArray() << false;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << false;
        QTest::newRow("forum markers, one processor")
            << QByteArray("posted by ") << QByteArray(" on") << true;
        QTest::newRow("one-byte from, one processor") << QByteArray("<") << QByteArray(">") << true;
        QTest::newRow("to holds a line break, one processor")
            << QByteArray("by ") << QByteArray("\n") << true;
    }
    void parseFile_sameAsLineByLine() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, oneProcessor);
        const OneProcessor affinity(oneProcessor);
        QVERIFY(affinity.ok);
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

        const Lines excluded{"m7", ""};
        const Lines lines = SplitTextLines(file);
        const LineByLine expected = CutEachLine(lines, patterns, excluded);
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), QByteArray::fromStdString(file));
        CompetitorPool pool;
        pool.CaptureExcludedCompetitors(excluded);
        const ParseSummary summary = ParseCompetitorFile(dir.filePath("t.txt").toStdString(), patterns, pool);
        QCOMPARE(PoolNames(pool), expected.names);
        QCOMPARE(summary.lines, lines.size());
        QCOMPARE(summary.names.offered(), expected.offered);
        QCOMPARE(summary.names.added, pool.size());
    }

    // A large file is mapped rather than read; cut short while it is read
    // (by its progress, when the reading side may be pieces ahead), the pool
    // is what reading the file then gives: the names of its lines up to the
    // new end, the last of them cut there, and no byte of what it lost.
    void parseFile_fileCutShortWhileRead_data() {
        QTest::addColumn<bool>("oneProcessor");
        QTest::newRow("read on a thread of its own") << false;
        QTest::newRow("one processor") << true;
    }
    void parseFile_fileCutShortWhileRead() {
        QFETCH(bool, oneProcessor);
        const OneProcessor affinity(oneProcessor);
        QVERIFY(affinity.ok);
        constexpr size_t kRead = size_t{1} << 20;
        const std::string file = LargeThread(8 * kRead);
        size_t newEnd = 6 * kRead + 123; // mid-page, in a name
        newEnd = file.find("posted by ", newEnd) + 13;
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        WriteRaw(path, QByteArray::fromStdString(file));
        struct CutShort final : ReadProgress {
            std::string path;
            size_t newEnd = 0;
            int calls = 0;
            bool Continue(uint64_t, uint64_t) override {
                if (++calls == 2 && ::truncate(path.c_str(), off_t(newEnd)) != 0)
                    throw std::runtime_error("cannot truncate");
                return true;
            }
        } progress;
        progress.path = QFile::encodeName(path).toStdString();
        progress.newEnd = newEnd;
        // Without `to`, the line cut short gives a name that ends where the
        // file now does, not in the zeros a lost page reads as.
        const ParsePatterns patterns{"posted by ", ""};
        CompetitorPool pool;
        const ParseSummary summary = ParseCompetitorFile(path.toStdString(), patterns, pool, &progress);
        const Lines lines = SplitTextLines(std::string_view(file).substr(0, newEnd));
        QCOMPARE(PoolNames(pool), CutEachLine(lines, patterns, {}).names);
        QCOMPARE(summary.lines, lines.size());
    }

    // 0x1A ends a large file wherever it falls: in a name, the first or
    // last byte of a read, the line a read leaves open, `from` itself. The
    // scan of a mapped piece finds it, and what it cut after it is dropped.
    void parseFile_endByteInALargeFile_data() {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("oneProcessor");
        constexpr qint64 kRead = qint64{1} << 20;
        for (const bool one : {false, true}) {
            const char* const how = one ? ", one processor" : "";
            QTest::addRow("in a piece%s", how) << kRead + 5000 << one;
            QTest::addRow("a read's last byte%s", how) << 2 * kRead - 1 << one;
            QTest::addRow("a read's first byte%s", how) << 2 * kRead << one;
            QTest::addRow("near a read's end%s", how) << 3 * kRead - 20 << one;
            QTest::addRow("in from%s", how) << qint64(-1) << one;
            // The waiting side scans a piece's parts from the back: 0x1A
            // there must end the file as surely as in the front.
            QTest::addRow("in the first piece's last part%s", how) << kRead - 50000 << one;
            QTest::addRow("in a later piece's last part%s", how) << 3 * kRead - 50000 << one;
        }
    }
    void parseFile_endByteInALargeFile() {
        QFETCH(qint64, at);
        QFETCH(bool, oneProcessor);
        const OneProcessor affinity(oneProcessor);
        QVERIFY(affinity.ok);
        std::string file = LargeThread(5 * (size_t{1} << 20));
        const size_t place = at >= 0 ? size_t(at) : file.find("posted by ", 1500000) + 4;
        file[place] = '\x1A';
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), QByteArray::fromStdString(file));
        for (const ParsePatterns& patterns : {ParsePatterns{"posted by ", " on"}, ParsePatterns{"by ", ""}}) {
            CompetitorPool pool;
            const ParseSummary summary =
                ParseCompetitorFile(dir.filePath("t.txt").toStdString(), patterns, pool);
            const Lines lines = SplitTextLines(file);
            QCOMPARE(PoolNames(pool), CutEachLine(lines, patterns, {}).names);
            QCOMPARE(summary.lines, lines.size());
        }
    }

    // The same on text made of few bytes, where `from` has near misses and
    // overlapping matches everywhere, lines are short and names end at every
    // distance from the end of a piece: each line gives what ExtractName gives.
    void parseFile_sameAsLineByLineOnFewBytes_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("2 bytes") << QByteArray("ab") << QByteArray("b");
        QTest::newRow("3 bytes, no to") << QByteArray("aba") << QByteArray();
        QTest::newRow("9 bytes") << QByteArray("ab aab ba") << QByteArray("a ");
        QTest::newRow("16 bytes") << QByteArray("aabab baab abaab") << QByteArray("bb");
    }
    void parseFile_sameAsLineByLineOnFewBytes() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        const ParsePatterns patterns{from.toStdString(), to.toStdString()};
        std::mt19937 rng(17);
        const char alphabet[] = {'a', 'b', ' ', 'a', 'b', 'a', '\n', '\r'};
        std::string file;
        while (file.size() < 5 * (size_t(1) << 19)) {
            // Mostly `from` with a few bytes changed, so that candidates abound.
            std::string part = patterns.from;
            for (char& c : part)
                if (rng() % 4 == 0)
                    c = alphabet[rng() % 8];
            file += part;
            for (int i = int(rng() % 12); i > 0; --i)
                file += alphabet[rng() % 8];
        }
        const LineByLine expected = CutEachLine(SplitTextLines(file), patterns, {});
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), QByteArray::fromStdString(file));
        CompetitorPool pool;
        const ParseSummary summary = ParseCompetitorFile(dir.filePath("t.txt").toStdString(), patterns, pool);
        QVERIFY(expected.offered > 1000);
        QCOMPARE(summary.names.offered(), expected.offered);
        QCOMPARE(PoolNames(pool), expected.names);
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

    // A file of more than one read is read on a thread of its own; the
    // progress still hears of every read on the caller's thread, in order, and
    // a cancel, or a failure thrown from it, leaves the pool with the names of
    // the lines read before the read it stopped, as when one thread does all.
    void parseFile_progressOfALargeFile_data() {
        QTest::addColumn<int>("stopAt"); // the call that stops the read; 0: none does
        QTest::addColumn<bool>("throws");
        QTest::newRow("left to run") << 0 << false;
        QTest::newRow("cancelled at the first read") << 1 << false;
        QTest::newRow("cancelled in the middle") << 3 << false;
        QTest::newRow("cancelled at the last read") << 5 << false;
        QTest::newRow("a failure in the middle") << 2 << true;
    }
    void parseFile_progressOfALargeFile() {
        QFETCH(int, stopAt);
        QFETCH(bool, throws);
        constexpr uint64_t kRead = uint64_t{1} << 20;
        const std::string file = LargeThread(4 * kRead + 1000);
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), QByteArray::fromStdString(file));
        const ParsePatterns patterns{"posted by ", " on"};
        const Lines excluded{"m7"};

        struct Recorder final : ReadProgress {
            int stopAt;
            bool throws;
            std::vector<std::pair<uint64_t, uint64_t>> calls;
            bool otherThread = false;
            std::thread::id caller = std::this_thread::get_id();
            bool Continue(uint64_t done, uint64_t total) override {
                calls.emplace_back(done, total);
                otherThread = otherThread || std::this_thread::get_id() != caller;
                if (int(calls.size()) != stopAt)
                    return true;
                if (throws)
                    throw std::runtime_error("stop");
                return false;
            }
        } progress;
        progress.stopAt = stopAt;
        progress.throws = throws;

        CompetitorPool pool;
        pool.CaptureExcludedCompetitors(excluded);
        QString outcome = "finished";
        try {
            ParseCompetitorFile(dir.filePath("t.txt").toStdString(), patterns, pool, &progress);
        } catch (const ReadCancelled&) {
            outcome = "cancelled";
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        QCOMPARE(outcome, stopAt == 0 ? "finished" : throws ? "stop" : "cancelled");
        QVERIFY(!progress.otherThread);
        std::vector<std::pair<uint64_t, uint64_t>> expectedCalls;
        for (uint64_t done = kRead; expectedCalls.size() < 5; done += kRead)
            expectedCalls.emplace_back(std::min<uint64_t>(done, file.size()), file.size());
        if (stopAt != 0)
            expectedCalls.resize(size_t(stopAt));
        QVERIFY(progress.calls == expectedCalls);
        const size_t readBefore = stopAt == 0 ? file.size() : size_t(stopAt - 1) * kRead;
        QCOMPARE(PoolNames(pool), NamesOfLinesBefore(file, readBefore, patterns, excluded));
    }

    // A read that fails in a large file, which is read on a thread of its
    // own: the failure reaches the caller as the message a read error gives,
    // after the names of the lines read before it.
    void parseStream_readFailsInALargeFile_data() {
        QTest::addColumn<int>("failingRead");
        QTest::newRow("the first read") << 1;
        QTest::newRow("a read in the middle") << 3;
        QTest::newRow("the read that would meet the end") << 6;
    }
    void parseStream_readFailsInALargeFile() {
        QFETCH(int, failingRead);
        constexpr size_t kRead = size_t{1} << 20;
        const std::string file = LargeThread(5 * kRead - 1000);
        QTemporaryDir dir;
        WriteRaw(dir.filePath("t.txt"), QByteArray::fromStdString(file));
        const int fd = ::open(QFile::encodeName(dir.filePath("t.txt")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        g_readsSeen = 0;
        g_failingRead = failingRead;
        g_failingFd = fd;
        const ParsePatterns patterns{"posted by ", " on"};
        CompetitorPool pool;
        QString message;
        try {
            ParseCompetitorStream(fd, patterns, pool);
        } catch (const Error& e) {
            message = e.what();
        }
        g_failingFd = -1;
        ::close(fd);
        QCOMPARE(message, QString::fromStdString(FileErrorMessage(EIO)));
        QCOMPARE(PoolNames(pool), NamesOfLinesBefore(file, size_t(failingRead - 1) * kRead, patterns, {}));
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

    // A line longer than kMaxLineBytes ends the read with an error naming
    // the file, the names before it in the pool as after any read error, from
    // a file read on a thread of its own as from a stream.
    void parseFile_lineTooLongKeepsNamesBefore() {
        QTemporaryDir dir;
        const std::string head = LargeThread(3 * detail::kReadBlockSize) + "posted by ";
        const QString path = dir.filePath("t.txt");
        WriteRaw(path, QByteArray::fromStdString(head));
        // The long line's bytes as a hole in the file: zeros that take no room.
        QVERIFY(::truncate(QFile::encodeName(path).constData(), off_t(head.size() + kMaxLineBytes + 1)) == 0);
        const ParsePatterns patterns{"posted by ", " on"};
        const Lines before = NamesOfLinesBefore(head, head.size(), patterns, {});
        QVERIFY(before.size() > 1000);
        {
            CompetitorPool pool;
            QString message;
            try {
                ParseCompetitorFile(path.toStdString(), patterns, pool);
            } catch (const NamedFileError& e) {
                message = e.what();
            }
            QCOMPARE(message, "Line longer than 128 MiB in \"" + path + "\"");
            QCOMPARE(PoolNames(pool), before);
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        CompetitorPool pool;
        QString message;
        try {
            ParseCompetitorStream(fd, patterns, pool);
        } catch (const NamedFileError& e) {
            message = e.what();
        }
        ::close(fd);
        QCOMPARE(message, QString("Line longer than 128 MiB in \"standard input\""));
        QCOMPARE(PoolNames(pool), before);
    }

    // A named pipe whose writer comes late is waited for, as `cat` waits.
    void parseFile_namedPipeWaitsForItsWriter() {
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath("fifo")).toStdString();
        QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
        std::thread writer([&path] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            (void)!::write(fd, "Ann\nBob\n", 8);
            ::close(fd);
        });
        CompetitorPool pool;
        const ParseSummary summary = ParseCompetitorFile(path, {}, pool);
        writer.join();
        QCOMPARE(PoolNames(pool), (Lines{"Ann", "Bob"}));
        QCOMPARE(summary.lines, size_t(2));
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
