/*
 * Exercises a winners list from draw to disk: the dated header line, the numbered winner lines
 * with their replacement notes, and the saved file, plus the clock and time-separator functions
 * that supply the header's parts. QtTest runs a slot named x_data before x and then calls x once
 * per row, so the columns added in one must match the QFETCH calls in the other by name and type.
 * Tests that touch files work in their own QTemporaryDir, so they don't depend on each other's
 * files. The time zone is process-wide: once the local time rows set it, it stays set for the
 * tests that follow.
 */
#include "extraction/winners_list.h"
#include "support/resource_limit.h"
#include "textio/error.h"
#include "textio/process_setup.h"
#include "textio/text_value.h"

#include <QtTest>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

using namespace sortivo;

namespace {

// A winners box after a draw of these names, in this order, under the header;
// an empty header with no names is a cleared box.
WinnersList Winners(const QByteArray& header, const QList<QByteArray>& names) {
    // Name i is drawn by pick i, so two equal names in the list count as two different picks, not
    // as one name drawn twice.
    WinnersList list;
    // Set is never called for a cleared box, which keeps it apart from a header without winners:
    // the first has no lines, the second has one.
    if (header.isEmpty() && names.isEmpty())
        return list;
    std::vector<uint32_t> picks(size_t(names.size()));
    for (size_t i = 0; i < picks.size(); ++i)
        picks[i] = uint32_t(i);
    list.Set(header.toStdString(), picks, [&](uint32_t i) { return names[qsizetype(i)].toStdString(); });
    return list;
}

// The marker text keeps a file that can't be opened from comparing equal to an expected empty
// file. Without the Text flag, CR LF arrives unchanged.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// The file closes when the helper returns, so the bytes are written out before the caller saves
// over them.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

std::string Std(const QString& path) {
    return path.toStdString();
}

} // namespace

// QtTest finds tests through the meta-object, so a new one must be declared as a private slot here
// to run. The slots run in the order of declaration, after initTestCase.
class TestExtractionWinners : public QObject {
    Q_OBJECT

  private slots:
    // The program's own process set-up, as its start-up runs it: a file size
    // limit must not end the process.
    void initTestCase() { sortivo::SetUpProcess(); }

    void header_data();
    void header();
    void timeSeparator_data();
    void timeSeparator();
    void localTime_data();
    void localTime();

    void boxText_data();
    void boxText();
    void longNameDrawnOften();

    void save_data();
    void save();
    void saveReplacesLongerFile();
    void failedSave_data();
    void failedSave();
    void saveCutShortKeepsOldFile();
};

// Values are streamed in column order. The separator changes the time part alone: the milliseconds
// follow a full stop in both styles.
void TestExtractionWinners::header_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("millisecond");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("colon") << 2012 << 7 << 1 << 22 << 31 << 5 << 42 << ':'
                           << QByteArray("Extraction : 2012-07-01 22:31:05.042");
    QTest::newRow("full stop") << 2012 << 7 << 1 << 22 << 31 << 5 << 42 << '.'
                               << QByteArray("Extraction : 2012-07-01 22.31.05.042");
    // The smallest widths: year 987 becomes 0987 and millisecond 6 becomes 006.
    QTest::newRow("leading zeros everywhere")
        << 987 << 1 << 2 << 3 << 4 << 5 << 6 << ':' << QByteArray("Extraction : 0987-01-02 03:04:05.006");
    QTest::newRow("midnight") << 2000 << 12 << 31 << 0 << 0 << 0 << 0 << ':'
                              << QByteArray("Extraction : 2000-12-31 00:00:00.000");
    QTest::newRow("last millisecond of the day") << 2099 << 10 << 10 << 23 << 59 << 59 << 999 << '.'
                                                 << QByteArray("Extraction : 2099-10-10 23.59.59.999");
}

void TestExtractionWinners::header() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(int, millisecond);
    QFETCH(char, separator);
    QFETCH(QByteArray, expected);
    const std::string text =
        ExtractionHeader(LocalDateTime{year, month, day, hour, minute, second, millisecond}, separator);
    QCOMPARE(QByteArray::fromStdString(text), expected);
}

// The expected character is what stands between the hour and the minute; a colon is the fallback
// when no usable one is found there.
void TestExtractionWinners::timeSeparator_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<char>("expected");
    QTest::newRow("24-hour colon") << QByteArray("HH:mm") << ':';
    QTest::newRow("full stop") << QByteArray("HH.mm") << '.';
    QTest::newRow("single-digit hour, full stop") << QByteArray("H.mm") << '.';
    QTest::newRow("12-hour with marker") << QByteArray("h:mm AP") << ':';
    // The space after the marker comes before the hour, so it must not be taken for the separator.
    QTest::newRow("marker first") << QByteArray("AP h:mm") << ':';
    QTest::newRow("with seconds") << QByteArray("HH:mm:ss") << ':';
    QTest::newRow("hyphen") << QByteArray("hh-mm") << '-';
    // Only spaces and quoted text lie between hour and minute, and neither counts, so the fallback
    // applies.
    QTest::newRow("quoted text skipped") << QByteArray("HH 'h' mm") << ':';
    QTest::newRow("quoted punctuation skipped") << QByteArray("'.'HH:mm") << ':';
    QTest::newRow("no separator") << QByteArray("HHmm") << ':';
    QTest::newRow("empty") << QByteArray("") << ':';
    // The separator takes three bytes in UTF-8 and the result is a single char, so the colon is
    // expected instead of a stray first byte.
    QTest::newRow("multi-byte separator") << QByteArray("HH\xE2\x88\xB6mm") << ':';
}

void TestExtractionWinners::timeSeparator() {
    QFETCH(QByteArray, format);
    QFETCH(char, expected);
    QCOMPARE(TimeSeparatorFromFormat(std::string_view(format.constData(), size_t(format.size()))), expected);
}

void TestExtractionWinners::localTime_data() {
    // A zone half an hour off whole hours, so that neither UTC nor a rounded
    // offset can pass for local time.
    qputenv("TZ", "America/St_Johns");
    // Makes the C library read the changed TZ; it has to come before the conversions in localTime.
    tzset();
    QTest::addColumn<qint64>("msSinceEpoch");
    // The clock may tick finer than a millisecond, while the test rebuilds its time point from
    // whole milliseconds.
    const qint64 now =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    QTest::newRow("now") << now;
    // Local time is two and a half hours behind UTC here, so the clock must read 20:01:05.042 with
    // an offset of -150 minutes.
    QTest::newRow("summer time") << qint64{1341181865042}; // 2012-07-01 22:31:05.042 UTC
    QTest::newRow("winter time") << qint64{1323993599999}; // 2011-12-15 23:59:59.999 UTC
    QTest::newRow("the epoch") << qint64{0};
    // Needs rounding down, not towards zero: the UTC result is 23:59:59.999 on 1969-12-31, not
    // midnight with a negative millisecond.
    QTest::newRow("a millisecond before the epoch") << qint64{-1};
    QTest::newRow("a second and a half before the epoch") << qint64{-1500};
}

void TestExtractionWinners::localTime() {
    QFETCH(qint64, msSinceEpoch);
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(msSinceEpoch)};
    // Qt's own conversion of the same instant serves as the reference, once for local time and
    // once for UTC.
    const struct {
        LocalDateTime got;
        QDateTime expected;
    } clocks[] = {{LocalDateTimeAt(when), QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime)},
                  {UtcDateTimeAt(when), QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC)}};
    for (const auto& [got, expected] : clocks) {
        QCOMPARE(QString::fromStdString(DateTimeText(got, '.')),
                 expected.toString("yyyy-MM-dd HH.mm.ss.zzz"));
        // Qt gives the offset in seconds: -150 minutes must match -9000.
        QCOMPARE(got.utcOffsetMinutes * 60, expected.offsetFromUtc());
    }
}

void TestExtractionWinners::boxText_data() {
    QTest::addColumn<QList<quint32>>("picks");
    QTest::addColumn<QList<quint32>>("replaced"); // per replacement, the line it replaces
    QTest::addColumn<QByteArray>("expected");
    // Pool: "Ann", "", "Zoë", "Bob Smith".
    QTest::newRow("no winners") << QList<quint32>{} << QList<quint32>{} << QByteArray("H");
    QTest::newRow("three winners") << QList<quint32>{3, 0, 2} << QList<quint32>{}
                                   << QByteArray("H\n1 Bob Smith\n2 Ann\n3 Zo\xC3\xAB");
    // An empty name still takes a numbered line, and the space after the number stays.
    QTest::newRow("empty name drawn second")
        << QList<quint32>{0, 1} << QList<quint32>{} << QByteArray("H\n1 Ann\n2 ");
    QTest::newRow("same name again") << QList<quint32>{0, 0, 0} << QList<quint32>{}
                                     << QByteArray("H\n1 Ann\n2 Ann\n3 Ann");
    // Replacements say whom they replace, and the replaced line by whom.
    QTest::newRow("second winner replaced") << QList<quint32>{0, 3, 2} << QList<quint32>{2}
                                            << QByteArray("H\n1 Ann\n2 Bob Smith (replaced by 3)\n"
                                                          "3 Zo\xC3\xAB (replaces 2)");
    QTest::newRow("a replacement replaced in turn")
        << QList<quint32>{0, 3, 2, 1} << QList<quint32>{2, 3}
        << QByteArray("H\n1 Ann\n2 Bob Smith (replaced by 3)\n3 Zo\xC3\xAB (replaces 2, replaced by 4)\n"
                      "4  (replaces 3)");
    QTest::newRow("two winners replaced, last first")
        << QList<quint32>{0, 3, 2, 1} << QList<quint32>{2, 1}
        << QByteArray("H\n1 Ann (replaced by 4)\n2 Bob Smith (replaced by 3)\n3 Zo\xC3\xAB (replaces 2)\n"
                      "4  (replaces 1)");
    // Replacement goes by line number, not by name, so equal names on both lines stay
    // distinguishable.
    QTest::newRow("with repeats, the same name replaces itself")
        << QList<quint32>{0, 0} << QList<quint32>{1}
        << QByteArray("H\n1 Ann (replaced by 2)\n2 Ann (replaces 1)");
}

void TestExtractionWinners::boxText() {
    QFETCH(QList<quint32>, picks);
    QFETCH(QList<quint32>, replaced);
    QFETCH(QByteArray, expected);
    // The lambda below returns references into this pool, so it must outlive the list's use of
    // them.
    const std::vector<std::string> pool{"Ann", "", "Zo\xC3\xAB", "Bob Smith"};
    const std::vector<uint32_t> indices(picks.begin(), picks.end());
    WinnersList winners;
    winners.Set(
        "H", indices, [&](uint32_t i) -> const std::string& { return pool[i]; },
        std::vector<uint32_t>(replaced.begin(), replaced.end()));
    QCOMPARE(winners.LineCount(), size_t(1 + indices.size()));
    QByteArray text;
    for (size_t i = 0; i < winners.LineCount(); ++i)
        text += (i ? "\n" : "") + QByteArray::fromStdString(winners.Line(i));
    QCOMPARE(text, expected);
    const QList<QByteArray> lines = expected.split('\n');
    for (size_t i = 1; i < winners.LineCount(); ++i) {
        // Each line in part is the start of the whole; each holds one name.
        QCOMPARE(QByteArray::fromStdString(winners.Line(i, 12)), lines[qsizetype(i)].left(12));
        QCOMPARE(winners.Name(i), pool[indices[i - 1]]);
        QCOMPARE(winners.IsReplaced(i), replaced.contains(quint32(i)));
    }
    qsizetype widest = 0;
    for (const QByteArray& line : expected.split('\n'))
        widest = std::max(widest, line.size());
    // Compares widths in bytes rather than line numbers, so a tie between equally long lines can't
    // fail the test.
    QCOMPARE(qsizetype(winners.Line(winners.WidestLine()).size()), widest);

    // The file holds the same lines, each ended by CR LF.
    QTemporaryDir dir;
    const QString path = dir.filePath("w.txt");
    winners.SaveToFile(Std(path));
    QCOMPARE(ReadAll(path), QByteArray(expected).replace("\n", "\r\n") + "\r\n");

    // Clearing drops the header as well, so the next save must leave an empty file where the lines
    // were.
    winners.Clear();
    QCOMPARE(winners.LineCount(), size_t(0));
    winners.SaveToFile(Std(path));
    QCOMPARE(ReadAll(path), QByteArray());
}

// A name drawn many times is stored once, and a line can be asked for in part.
void TestExtractionWinners::longNameDrawnOften() {
    // A copy of this 1 MiB name for each of the 5000 picks would take nearly 5 GiB.
    const std::vector<std::string> pool{std::string(1 << 20, 'n')};
    WinnersList winners;
    winners.Set("H", std::vector<uint32_t>(5000, 0),
                [&](uint32_t i) -> const std::string& { return pool[i]; });
    QCOMPARE(winners.LineCount(), size_t(5001));
    // The limit covers the number too: four digits, a space and three bytes of the name make
    // eight.
    QCOMPARE(winners.Line(5000, 8), std::string("5000 nnn"));
    QCOMPARE(winners.Line(0, 8), std::string("H"));
    // The digit and the space add two bytes to the name's 1048576.
    QCOMPARE(winners.Line(3).size(), size_t(2 + (1 << 20)));
}

void TestExtractionWinners::save_data() {
    QTest::addColumn<QByteArray>("header"); // empty, with no winners: a cleared box
    QTest::addColumn<QList<QByteArray>>("winners");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty box") << QByteArray() << QList<QByteArray>{} << QByteArray();
    QTest::newRow("header only") << QByteArray("Extraction : 2012-07-01 22:31:05.042") << QList<QByteArray>{}
                                 << QByteArray("Extraction : 2012-07-01 22:31:05.042\r\n");
    QTest::newRow("header and winners")
        << QByteArray("Extraction : 2012-07-01 22.31.05.042") << QList<QByteArray>{"Ann", "", "Zo\xC3\xAB"}
        << QByteArray("Extraction : 2012-07-01 22.31.05.042\r\n1 Ann\r\n2 \r\n3 Zo\xC3\xAB\r\n");
    QTest::newRow("the empty name drawn twice")
        << QByteArray("H") << QList<QByteArray>{"", ""} << QByteArray("H\r\n1 \r\n2 \r\n");
    // The explicit lengths carry the zero byte through, which would otherwise end the literal: 3
    // bytes of header line, 2 of number and space, 3 of name and 2 of line end make 10.
    QTest::newRow("bytes kept as they are") << QByteArray("H") << QList<QByteArray>{QByteArray("\xFF\0\t", 3)}
                                            << QByteArray("H\r\n1 \xFF\0\t\r\n", 10);
}

// What the winners box holds, saved; saving twice after one draw gives the same file.
void TestExtractionWinners::save() {
    QFETCH(QByteArray, header);
    QFETCH(QList<QByteArray>, winners);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("winners.txt");
    const WinnersList list = Winners(header, winners);
    list.SaveToFile(Std(path));
    QCOMPARE(ReadAll(path), bytes);
    list.SaveToFile(Std(path));
    QCOMPARE(ReadAll(path), bytes);
}

// Eight bytes replace 5000, so a save that overwrote without cutting the file would leave a tail
// of x. An unset list must then empty it.
void TestExtractionWinners::saveReplacesLongerFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("winners.txt");
    WriteAll(path, QByteArray(5000, 'x'));
    Winners("H", {"A"}).SaveToFile(Std(path));
    QCOMPARE(ReadAll(path), QByteArray("H\r\n1 A\r\n"));
    WinnersList().SaveToFile(Std(path));
    QCOMPARE(ReadAll(path), QByteArray());
}

// A path whose parent is missing or is not a directory gives one message, an existing directory as
// the target another.
void TestExtractionWinners::failedSave_data() {
    QTest::addColumn<QString>("target"); // relative to a fresh directory holding "old.txt" and "sub/"
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing directory") << "missing/winners.txt" << QByteArray("Invalid filename");
    QTest::newRow("directory as target") << "sub" << QByteArray("Access denied");
    QTest::newRow("file used as directory") << "old.txt/winners.txt" << QByteArray("Invalid filename");
}

void TestExtractionWinners::failedSave() {
    QFETCH(QString, target);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QByteArray old = "Extraction : old\r\n1 Old\r\n";
    WriteAll(dir.filePath("old.txt"), old);
    try {
        Winners("Extraction : new", {"New"}).SaveToFile(Std(dir.filePath(target)));
        // Reached only when no exception was thrown.
        QFAIL("the save went through");
    } catch (const Error& e) {
        QCOMPARE(QByteArray(e.what()), message);
    }
    QCOMPARE(ReadAll(dir.filePath("old.txt")), old);
    QVERIFY(QFileInfo(dir.filePath("sub")).isDir());
    // Hidden entries are listed too, so a leftover temporary file with a dot name would show, as
    // would a newly made "missing" directory. The listing is sorted by name, which the expected
    // order relies on.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"old.txt", "sub"}));
}

void TestExtractionWinners::saveCutShortKeepsOldFile() {
    // A file size limit makes the write fail part-way, as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath("winners.txt");
    const QByteArray old = "Extraction : old\r\n1 Old\r\n";
    WriteAll(path, old);
    QList<QByteArray> names;
    // Every line takes at least 52 bytes, so the file would exceed 52,000 bytes, far past the 4096
    // allowed below.
    for (int i = 1; i <= 1000; ++i)
        names << "A rather long competitor name to fill the file " + QByteArray::number(i);
    const WinnersList winners = Winners("Extraction : new", names);

    // Stays empty if the save throws nothing, which then fails the comparison with the expected
    // message.
    QByteArray message;
    try {
        // Its scope is the try block: the object is destroyed before the handler and the checks
        // below run.
        ResourceLimit limit(RLIMIT_FSIZE, 4096);
        winners.SaveToFile(Std(path));
    } catch (const Error& e) {
        message = e.what();
    }

    QCOMPARE(message, QByteArray("Disk Full"));
    QCOMPARE(ReadAll(path), old);
    // The partly written output must be gone as well, not just kept out of the old file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"winners.txt"});
}

// Creates no application object, so tests added here can't rely on one. The include after it is
// needed because a class with Q_OBJECT is defined in a source file.
QTEST_APPLESS_MAIN(TestExtractionWinners)
#include "tst_extraction_winners.moc"
