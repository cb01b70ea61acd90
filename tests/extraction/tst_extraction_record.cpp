/*
 * Checks the text record of a draw along its whole path: a session is drawn, saved, read back and
 * replayed against a name list. Small helpers build on each other for this, from names, seed and
 * replacements to a session, its text and its parsed form, so a test can step in at the stage it
 * wants to alter. Damaged text has to be refused by the parser, and altered fields or lists by the
 * check. Records of a drand beacon take the same path with extra lines. Fixed names, a fixed time
 * and a fixed time zone make the expected text exact.
 */
#include "extraction/draw_record.h"
#include "extraction/fingerprint.h"
#include "extraction/seeded_draw.h"
#include "sortivo/version.h"
#include "support/drand_beacons.h"
#include "support/files.h"
#include "textio/error.h"

#include <QtTest>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace sortivo;

namespace {

// Copies by length and not up to a terminator, so a NUL inside the bytes survives.
std::string Bytes(const QByteArray& bytes) {
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Expected texts count on the number and order of these names: seven competitors, a swap of the
// first and the last, and Eve at index 4, whose second letter one test changes.
const std::vector<std::string> kNames = {"Ann", "Bob", "Carl", "Dora", "Eve", "Finn", "Gus"};

// 2012-07-01 22:31:05.042 UTC
const std::chrono::system_clock::time_point kWhen =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1341181865042));

DrawSession SeededSession(const std::vector<std::string>& names, const std::string& seed, uint32_t k,
                          bool repeats, const std::vector<uint32_t>& replaceRanks = {}) {
    DrawSession session(std::make_unique<SeededRandomSource>(seed, CompetitorFingerprint(names), repeats),
                        names.size(), k, repeats);
    for (const uint32_t rank : replaceRanks)
        session.Replace(rank);
    return session;
}

// The record the program saves for a draw, as text.
std::string RecordText(const DrawSession& session, const std::vector<std::string>& names,
                       const std::optional<std::string>& seed) {
    // The directory is deleted when the function ends, so the text is read into a string before
    // that.
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.txt").toStdString();
    // The callback gets an index counted from 0 and returns a view, not a copy, so names has to
    // outlive the save. Passing kWhen instead of the current time keeps the time lines the same in
    // every run.
    SaveDrawRecord(path, session, CompetitorFingerprint(names), seed, kWhen,
                   [&names](uint32_t i) { return std::string_view(names[i]); });
    return Slurp(path);
}

std::string SeededText(const std::vector<std::string>& names, const std::string& seed, uint32_t k,
                       bool repeats, const std::vector<uint32_t>& replaceRanks = {}) {
    return RecordText(SeededSession(names, seed, k, repeats, replaceRanks), names, seed);
}

// Goes through the written text and does not fill the struct by hand, so tests start from what the
// parser really yields.
DrawRecord SeededRecord(const std::vector<std::string>& names, const std::string& seed, uint32_t k,
                        bool repeats, const std::vector<uint32_t>& replaceRanks = {}) {
    return ParseDrawRecord(SeededText(names, seed, k, repeats, replaceRanks));
}

// Words instead of an enumerator, so that a failed comparison can be read. The switch has no
// default, which lets a compiler warn about an enumerator added later; the last return serves
// values outside the enum.
QString Outcome(DrawCheck::Outcome outcome) {
    switch (outcome) {
    case DrawCheck::Outcome::Match:
        return "match";
    case DrawCheck::Outcome::Differs:
        return "differs";
    case DrawCheck::Outcome::NotReplayable:
        return "not replayable";
    }
    return "?";
}

} // namespace

// QtTest runs these slots in one process, so the time zone set by initTestCase holds for the later
// ones, and a test that changes it has to put it back.
class TestExtractionRecord : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void escape_data();
    void escape();
    void unescapeRejectsBrokenEscapes();
    void seedText_data();
    void seedText();
    void seedTextTellsEverySeedApart();

    void formatIsExact();
    void systemSourceRecord();
    void times();
    void readBackWhatForumsDo_data();
    void readBackWhatForumsDo();
    void unreadableRecords_data();
    void unreadableRecords();

    void verifyUnchangedRecord_data();
    void verifyUnchangedRecord();
    void verifySingleChanges_data();
    void verifySingleChanges();
    void verifySystemRecord();
    void verifyListFile();

    void beaconRecords_data();
    void beaconRecords();
    void refusedBeacons_data();
    void refusedBeacons();
    void beaconOfAnotherSeedIsNeverWritten();

    void saveAndReadFile();
    void failedSaveLeavesOldFile();
    void readRefusesHugeRecord();
};

// Local times in a record depend on the zone of the process, so it is fixed before the first test.
// tzset makes the C library take up the changed variable.
void TestExtractionRecord::initTestCase() {
    qputenv("TZ", "Europe/Rome"); // UTC+02:00 in July
    tzset();
}

// Each row gives raw bytes and their form in a record. Percent signs, blanks at either end,
// control and invisible characters and bytes that are not valid UTF-8 become %XX; visible letters
// of other scripts stay readable.
void TestExtractionRecord::escape_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QByteArray("Ann Lee") << QByteArray("Ann Lee");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("percent") << QByteArray("100%") << QByteArray("100%25");
    // Blanks at the end of a record line are ignored when it is read back, so those at the ends of
    // a name survive only as %20. The one in the middle stays.
    QTest::newRow("spaces at the ends") << QByteArray(" a b ") << QByteArray("%20a b%20");
    QTest::newRow("one space") << QByteArray(" ") << QByteArray("%20");
    QTest::newRow("control bytes") << QByteArray("a\tb\x01\x7f", 5) << QByteArray("a%09b%01%7F");
    // The length 3 carries the bytes past the NUL; without it the array would end after the first
    // letter.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a%00b");
    QTest::newRow("valid UTF-8 stays") << QByteArray("jos\xc3\xa9 \xf0\x9f\x8e\x89 \xd0\xbe")
                                       << QByteArray("jos\xc3\xa9 \xf0\x9f\x8e\x89 \xd0\xbe");
    QTest::newRow("invalid bytes") << QByteArray("\xff\xfe") << QByteArray("%FF%FE");
    // E2 82 opens a three-byte sequence whose last byte is absent. Its two bytes are escaped one
    // by one, and the letter before them stays.
    QTest::newRow("cut sequence") << QByteArray("a\xe2\x82") << QByteArray("a%E2%82");
    // C0 AF would decode to a slash, which has a one-byte form. UTF-8 forbids the longer one, so
    // both bytes count as invalid.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QByteArray("%C0%AF");
    // These bytes would stand for U+D800, half of a UTF-16 pair and no character by itself.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("%ED%A0%80");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("%F4%90%80%80");
    // C2 85 is valid UTF-8 for the control character U+0085, so being valid is not enough for
    // bytes to stay as they are.
    QTest::newRow("C1 control") << QByteArray("a\xc2\x85") << QByteArray("a%C2%85");
    QTest::newRow("right-to-left override") << QByteArray("x\xe2\x80\xaey") << QByteArray("x%E2%80%AEy");
    QTest::newRow("line separator") << QByteArray("\xe2\x80\xa8") << QByteArray("%E2%80%A8");
    // The literal is cut in two because the A would otherwise be read as another digit of the hex
    // escape before it. The soft hyphen row is cut before its b for the same reason.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                   "Ann")
                                     << QByteArray("%EF%BB%BFAnn");
    // Invisible characters: nothing may hide in a name shown by a checker.
    QTest::newRow("zero-width space") << QByteArray("Zoe\xe2\x80\x8b") << QByteArray("Zoe%E2%80%8B");
    QTest::newRow("no-break space") << QByteArray("a\xc2\xa0") << QByteArray("a%C2%A0");
    QTest::newRow("soft hyphen") << QByteArray("a\xc2\xad"
                                               "b")
                                 << QByteArray("a%C2%ADb");
    QTest::newRow("word joiner") << QByteArray("a\xe2\x81\xa0") << QByteArray("a%E2%81%A0");
    QTest::newRow("Hangul filler") << QByteArray("\xe3\x85\xa4") << QByteArray("%E3%85%A4");
    QTest::newRow("tag character") << QByteArray("a\xf3\xa0\x81\x81") << QByteArray("a%F3%A0%81%81");
    QTest::newRow("ideographic space") << QByteArray("\xe3\x80\x80x") << QByteArray("%E3%80%80x");
    // A zero-width joiner between two letters: only its three bytes E2 80 8D are escaped, and the
    // two-byte letters around it are left whole.
    QTest::newRow("next to them, letters stay")
        << QByteArray("\xd0\xbe\xe2\x80\x8d\xc3\xa9") << QByteArray("\xd0\xbe%E2%80%8D\xc3\xa9");
}

void TestExtractionRecord::escape() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    const std::string escaped = EscapeRecordText(Bytes(bytes));
    QCOMPARE(QByteArray::fromStdString(escaped), text);
    // The way back has to give the exact bytes, so escaping loses nothing. value() throws if the
    // escaped text is refused, which fails the row.
    QCOMPARE(QByteArray::fromStdString(UnescapeRecordText(escaped).value()), bytes);
}

void TestExtractionRecord::unescapeRejectsBrokenEscapes() {
    // A percent sign needs two hexadecimal digits after it. These have none, just one, or another
    // character in their place, and the text is refused as a whole instead of being kept as it
    // stands.
    for (const char* broken : {"%", "a%4", "%G0", "%%", "x%2"})
        QVERIFY2(!UnescapeRecordText(broken), broken);
    // Digits of either case are read: 4a and 4A both mean the letter J, although the escapes
    // written in the rows above use capitals.
    QCOMPARE(UnescapeRecordText("%4a%4A").value(), std::string("JJ"));
}

// Seeds are escaped more strictly than names: the accented e stays in a name but becomes %C3%A9 in
// a seed, where a look-alike letter would mean another draw. A plain seed is not the same as one
// shown unchanged: 100% is plain and still shown as 100%25.
void TestExtractionRecord::seedText_data() {
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<bool>("plain"); // printable ASCII and single spaces only
    QTest::newRow("drand randomness") << QByteArray("7a1bc2ff") << QByteArray("7a1bc2ff") << true;
    QTest::newRow("lottery numbers") << QByteArray("4 8 15 16 23 42") << QByteArray("4 8 15 16 23 42")
                                     << true;
    QTest::newRow("percent") << QByteArray("100%") << QByteArray("100%25") << true;
    // The blank after %25 stays, while in the row "space next to one" the blank after %C3%A9 turns
    // into %20. What counts is a neighbour beyond ASCII, not a neighbour that is escaped.
    QTest::newRow("percent and a space") << QByteArray("% x") << QByteArray("%25 x") << true;
    // Two blanks in a row are easily taken for one, so both are escaped; a single one between
    // ASCII characters stays.
    QTest::newRow("two spaces") << QByteArray("round  42") << QByteArray("round%20%2042") << false;
    QTest::newRow("blank at the start") << QByteArray(" round") << QByteArray("%20round") << false;
    QTest::newRow("blank at the end") << QByteArray("round ") << QByteArray("round%20") << false;
    QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a%09b") << false;
    QTest::newRow("line end") << QByteArray("42\n") << QByteArray("42%0A") << false;
    QTest::newRow("letter beyond ASCII") << QByteArray("Jos\xc3\xa9") << QByteArray("Jos%C3%A9") << false;
    QTest::newRow("space next to one") << QByteArray("\xc3\xa9 x") << QByteArray("%C3%A9%20x") << false;
    QTest::newRow("Cyrillic o") << QByteArray("r\xd0\xbeund") << QByteArray("r%D0%BEund") << false;
    // The letter e followed by the combining accent U+0301 looks like the single accented letter
    // but has other bytes. The escapes %CC%81 and %C3%A9 tell the two apart.
    QTest::newRow("decomposed e-acute") << QByteArray("e\xcc\x81") << QByteArray("e%CC%81") << false;
    QTest::newRow("zero-width space")
        << QByteArray("round 42\xe2\x80\x8b") << QByteArray("round 42%E2%80%8B") << false;
    QTest::newRow("invalid UTF-8") << QByteArray("\xff") << QByteArray("%FF") << false;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a%00b") << false;
}

void TestExtractionRecord::seedText() {
    QFETCH(QByteArray, seed);
    QFETCH(QByteArray, shown);
    QFETCH(bool, plain);
    QCOMPARE(QByteArray::fromStdString(SeedText(Bytes(seed))), shown);
    QCOMPARE(IsPlainSeed(Bytes(seed)), plain);
    QCOMPARE(QByteArray::fromStdString(UnescapeRecordText(Bytes(shown)).value()), seed);
    // The record holds the visible form, and reads back the seed's bytes.
    const DrawRecord record = SeededRecord(kNames, Bytes(seed), 1, false);
    QCOMPARE(QByteArray::fromStdString(record.seed.value()), seed);
    // The line ends on both sides make this a match of the whole line, so a longer value or stray
    // blanks around it would not be found.
    QVERIFY(SeededText(kNames, Bytes(seed), 1, false).find("\r\nSeed: " + Bytes(shown) + "\r\n") !=
            std::string::npos);
}

void TestExtractionRecord::seedTextTellsEverySeedApart() {
    // Every seed of up to four bytes from an alphabet of look-alikes.
    const std::string alphabet[] = {"a", " ", "%", "\t", "\xc3", "\xa9", "\xe2\x80\x8b"};
    std::map<std::string, std::string> seen; // visible form -> seed
    std::vector<std::string> seeds = {""};
    // length counts pieces, and the last piece alone has three bytes. Seven pieces give 7 + 49 +
    // 343 + 2401 = 2800 seeds; the empty string is only the stem to start from.
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& seed : seeds)
            for (const std::string& piece : alphabet)
                longer.push_back(seed + piece);
        for (const std::string& seed : longer) {
            // try_emplace keeps the first seed stored under a form. If the form was there already,
            // only the same seed may own it; two seeds with one form would leave a reader unable
            // to tell which one was drawn from.
            const auto [it, added] = seen.try_emplace(SeedText(seed), seed);
            QVERIFY2(added || it->second == seed, qPrintable(QString::fromStdString(SeedText(seed))));
        }
        // The seeds of this length are the stems of the next, so each round adds one piece.
        seeds = std::move(longer);
    }
}

void TestExtractionRecord::formatIsExact() {
    // Three winners and a replacement of winner 2 make four entries. The text is compared in three
    // stretches: the head, the entries, and the check line that ends it.
    const std::string text = SeededText(kNames, "round 42", 3, false, {2});
    const std::string expected = "Sortivo draw record, format 1\r\n"
                                 "Program: Sortivo " +
                                 std::string(kVersion) +
                                 "\r\n"
                                 "Local time: 2012-07-02 00:31:05.042 (UTC+02:00)\r\n"
                                 "UTC time: 2012-07-01 22:31:05.042\r\n"
                                 "Competitors: 7\r\n"
                                 "Fingerprint (SHA-256): " +
                                 DigestToHex(CompetitorFingerprint(kNames)) +
                                 "\r\n"
                                 "Winners asked: 3\r\n"
                                 "Repeats: not allowed\r\n"
                                 "Random source: public seed\r\n"
                                 "Seed: round 42\r\n";
    QCOMPARE(QByteArray::fromStdString(text.substr(0, expected.size())), QByteArray::fromStdString(expected));
    // Draws four picks in one go from the same seed, fingerprint and pool. The session's
    // replacement has to equal the fourth, which shows that replacing goes on with the sequence
    // and does not restart it. Picks count from 0 and the record from 1, hence the + 1 below.
    const std::vector<uint32_t> picks = SeededDraw("round 42", CompetitorFingerprint(kNames), 7, 4, false);
    std::string entries;
    for (size_t i = 0; i < 4; ++i)
        entries += (i < 3 ? "Winner " + std::to_string(i + 1) : std::string("Replacement 4 for winner 2")) +
                   ": #" + std::to_string(picks[i] + 1) + " " + kNames[picks[i]] + "\r\n";
    QCOMPARE(QByteArray::fromStdString(text.substr(expected.size(), entries.size())),
             QByteArray::fromStdString(entries));
    const std::string rest = text.substr(expected.size() + entries.size());
    QVERIFY(rest.starts_with("Check: sortivo-verify-draw RECORD LIST (or: sortivo-cli verify RECORD LIST)"));
    QVERIFY(rest.ends_with("\r\n"));
    // One line end in what is left, and the text ends with it, so nothing follows the check line.
    QCOMPARE(std::count(rest.begin(), rest.end(), '\n'), 1);
}

// A draw from the system source has no seed to write down. The record says in words that it cannot
// be replayed, and the parser leaves the seed empty.
void TestExtractionRecord::systemSourceRecord() {
    DrawSession session(std::make_unique<SystemRandomSource>(), kNames.size(), 2, true);
    const std::string text = RecordText(session, kNames, std::nullopt);
    // The search text runs across line ends, so it also shows that nothing stands between the
    // source and the first winner.
    QVERIFY(text.find("Repeats: allowed\r\nRandom source: system, not replayable\r\nWinner 1: #") !=
            std::string::npos);
    QVERIFY(text.find("Seed:") == std::string::npos);
    QVERIFY(!ParseDrawRecord(text).seed);
}

void TestExtractionRecord::times() {
    QCOMPARE(RecordUtcTime(kWhen), std::string("2012-07-01 22:31:05.042"));
    QCOMPARE(RecordLocalTime(kWhen), std::string("2012-07-02 00:31:05.042 (UTC+02:00)"));
    // A zone west of UTC with half an hour in its offset: 22:31 less 2:30 is 20:01 on the same
    // day, while the two hours added for Rome pass midnight into July 2.
    qputenv("TZ", "America/St_Johns"); // UTC-02:30 in July
    tzset();
    QCOMPARE(RecordLocalTime(kWhen), std::string("2012-07-01 20:01:05.042 (UTC-02:30)"));
    // The variable belongs to the whole process, so the first zone is put back for the tests that
    // follow.
    qputenv("TZ", "Europe/Rome");
    tzset();
}

// The row name itself selects the change in the test. A name that matches no branch there leaves
// the text alone, which is what "as written" relies on.
void TestExtractionRecord::readBackWhatForumsDo_data() {
    QTest::addColumn<QString>("change");
    for (const char* change : {"as written", "LF line ends", "CR line ends", "blanks and empty lines",
                               "text before and after", "no check line", "byte-order mark"})
        QTest::newRow(change) << QString(change);
}

void TestExtractionRecord::readBackWhatForumsDo() {
    QFETCH(QString, change);
    // Between them these names hold an empty text, blanks at the ends, a tab, invalid UTF-8, a
    // percent sign and a NUL. The last needs its length spelt out: three letters, the NUL and four
    // letters make 8.
    const std::vector<std::string> names = {
        "Ann", "", " lead", "trail ", "a\tb", "\xff\xfe", "100%", "jos\xc3\xa9", std::string("nul\0byte", 8)};
    const std::string written = SeededText(names, " seed with % and \xe2\x80\xae ", 4, false, {1, 5});
    const DrawRecord record = ParseDrawRecord(written);
    QCOMPARE(record.seed.value(), std::string(" seed with % and \xe2\x80\xae "));
    QCOMPARE(record.entries.size(), size_t(6));
    // Bytes that are not valid UTF-8 were escaped when the record was written, so the text can
    // pass through a QString and back without loss.
    QString text = QString::fromUtf8(written);
    // The row with blanks puts two at each line end, then an empty line, then a tab and a blank
    // before the next line. The text after the record has a line starting with "Winners", which
    // has to pass as chatter and not as a field.
    if (change == "LF line ends")
        text.replace("\r\n", "\n");
    else if (change == "CR line ends")
        text.replace("\r\n", "\r");
    else if (change == "blanks and empty lines")
        text.replace("\r\n", "  \r\n\r\n\t ");
    else if (change == "text before and after")
        text = "Here is the draw:\n\n" + text + "Good luck next time!\nWinners of round 2 soon.\n";
    else if (change == "no check line")
        text = text.left(text.indexOf("Check:"));
    else if (change == "byte-order mark")
        text = QChar(0xFEFF) + text;
    const DrawRecord back = ParseDrawRecord(text.toStdString());
    QCOMPARE(back.program, record.program);
    QCOMPARE(back.localTime, record.localTime);
    QCOMPARE(back.utcTime, record.utcTime);
    QCOMPARE(back.competitors, record.competitors);
    QVERIFY(back.fingerprint == record.fingerprint);
    QCOMPARE(back.winnersAsked, record.winnersAsked);
    QCOMPARE(back.allowDuplicates, record.allowDuplicates);
    QCOMPARE(back.seed, record.seed);
    QCOMPARE(back.entries.size(), record.entries.size());
    for (size_t i = 0; i < back.entries.size(); ++i) {
        QCOMPARE(back.entries[i].number, record.entries[i].number);
        QCOMPARE(back.entries[i].position, record.entries[i].position);
        QCOMPARE(back.entries[i].name, record.entries[i].name);
        QCOMPARE(back.entries[i].replaces, record.entries[i].replaces);
    }
    // Replays the draw from what was read, so a drawn name with odd bytes has to equal the one in
    // the list byte for byte.
    QCOMPARE(VerifyDrawRecord(back, names).outcome, DrawCheck::Outcome::Match);
}

void TestExtractionRecord::unreadableRecords_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a record") << "Sortivo draw record, format 1"
                                  << "Hello"
                                  << "its first line";
    QTest::newRow("unknown format") << "format 1"
                                    << "format 4"
                                    << "line 1: this is a record of format 4";
    // The title decides which lines are required: with format 2 the drand lines have to follow the
    // seed, and this record goes straight on to its winners.
    QTest::newRow("format 2 without its drand lines") << "format 1"
                                                      << "format 2"
                                                      << "\"drand network:\" was expected here";
    QTest::newRow("field missing") << "Winners asked: 2\r\n"
                                   << ""
                                   << "line 7: \"Winners asked:\" was expected";
    QTest::newRow("count not a number") << "Competitors: 7"
                                        << "Competitors: seven"
                                        << "line 5: the number";
    // A number has one spelling in a record, so 07 is refused although it would convert to 7.
    QTest::newRow("leading zero") << "Competitors: 7"
                                  << "Competitors: 07"
                                  << "plain decimal";
    // The change puts a 0 in front of the digest, which makes it 65 digits and not 64.
    QTest::newRow("short fingerprint") << "Fingerprint (SHA-256): "
                                       << "Fingerprint (SHA-256): 0"
                                       << "64 hex";
    QTest::newRow("no winners asked") << "Winners asked: 2"
                                      << "Winners asked: 0"
                                      << "at least one winner";
    QTest::newRow("repeats unknown") << "Repeats: not allowed"
                                     << "Repeats: maybe"
                                     << "line 8:";
    QTest::newRow("source unknown") << "Random source: public seed"
                                    << "Random source: dice"
                                    << "line 9:";
    QTest::newRow("empty seed") << "Seed: round 42"
                                << "Seed:"
                                << "the seed is empty";
    QTest::newRow("broken escape") << "Seed: round 42"
                                   << "Seed: round%4"
                                   << "two hexadecimal digits";
    QTest::newRow("stray line") << "Winner 2:"
                                << "Loser 2:"
                                << "line 12: a \"Winner\"";
    QTest::newRow("no position") << "Winner 1: #"
                                 << "Winner 1: "
                                 << "position";
    // The marker in angle brackets is not inserted; it tells the test to drop the text from this
    // point on.
    QTest::newRow("cut off") << "Random source: public seed\r\n"
                             << "<cut>"
                             << "ends before its \"Random source:\"";
    // Nothing that looks like part of a record goes unread.
    const QString end = "verifiable-draws.md)\r\n";
    QTest::newRow("a winner after the check line")
        << end << end + "Winner 3: #1 Ann\r\n"
        << "line 14: \"Winner 3: #1 Ann\" after the \"Check:\" line";
    QTest::newRow("a replacement after the check line")
        << end << end + "\r\n  replacement 3 for winner 1: #1 Ann\r\n"
        << "line 15: \"replacement 3 for winner 1: #1 Ann\" after";
    QTest::newRow("a seed after the check line") << end << end + "Seed : round 43\r\n"
                                                 << "line 14: \"Seed : round 43\" after";
    // The field's name is found in capitals too. The forum test's line "Winners of round 2 soon."
    // is let through, since it does not have the form of a field.
    QTest::newRow("a count after the check line") << end << end + "WINNERS ASKED: 1\r\n"
                                                  << "line 14: \"WINNERS ASKED: 1\" after";
    QTest::newRow("a second record") << end << end + "Sortivo draw record, format 1\r\n"
                                     << "line 14: a second record title (the first is on line 1)";
    // Ordinary text before the title is allowed, as the forum test shows, but not a line that
    // reads like a field.
    QTest::newRow("a field before the title") << "Sortivo draw record, format 1"
                                              << "Winner 1: #2 Bob\r\n\r\nSortivo draw record, format 1"
                                              << "line 1: \"Winner 1: #2 Bob\" before the record's title";
    // Some Windows programs take 0x1A for the end of a text file and would show less than the
    // record holds, so the byte is refused wherever it stands, after the check line as well.
    QTest::newRow("0x1A in the record") << "Winner 2:"
                                        << "\x1aWinner 2:"
                                        << "line 12: the record holds the byte 0x1A";
    QTest::newRow("0x1A after the record") << end << end + "\x1a"
                                           << "line 14: the record holds the byte 0x1A";
    // The zero-width space cannot be seen, so the message spells out the escaped form that would
    // have been accepted.
    QTest::newRow("a seed not in its visible form") << "Seed: round 42"
                                                    << "Seed: round 42\u200b"
                                                    << "line 10: the seed is not written in its one visible "
                                                       "form, \"round 42%E2%80%8B\"";
    QTest::newRow("a seed with two spaces") << "Seed: round 42"
                                            << "Seed: round  42"
                                            << "visible form, \"round%20%2042\"";
    // The escaped Cyrillic letter is right as it stands; the blank and the bare accented letter
    // after it are not. The form in the message is made from the decoded bytes, so the blank next
    // to that letter becomes %20 too.
    QTest::newRow("a seed's letter unescaped") << "Seed: round 42"
                                               << "Seed: r%D0%BEund 42 \u00e9"
                                               << "visible form, \"r%D0%BEund 42%20%C3%A9\"";
    // ESC [2J clears a terminal. The message shows the code as %1B, so printing the refusal does
    // not pass it on.
    QTest::newRow("codes in a title, shown escaped") << "format 1"
                                                     << "format 1\x1b[2J"
                                                     << "this is a record of format 1%1B[2J,";
}

void TestExtractionRecord::unreadableRecords() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    QString text = QString::fromUtf8(SeededText(kNames, "round 42", 2, false));
    // Guards the table: if the wording of records changes and "from" is no longer there, the row
    // fails here instead of testing an unchanged record.
    QVERIFY2(text.contains(from), qPrintable(from));
    // The change goes by position and touches the first match only; replacing by text would change
    // later matches as well.
    if (to == "<cut>")
        text = text.left(text.indexOf(from));
    else
        text.replace(text.indexOf(from), from.size(), to);
    try {
        ParseDrawRecord(text.toStdString());
        QFAIL("an unreadable record was read");
    } catch (const Error& e) {
        // The table shortens one message to "64 hex", and the full word is put in here. Only a
        // part of the message is compared, so the words around it are free to change.
        QVERIFY2(QString::fromUtf8(e.what()).contains(message.replace("64 hex", "64 hexadecimal")), e.what());
    }
}

void TestExtractionRecord::verifyUnchangedRecord_data() {
    QTest::addColumn<quint32>("k");
    QTest::addColumn<bool>("repeats");
    QTest::addColumn<QList<quint32>>("replace");
    QTest::newRow("3 winners") << 3u << false << QList<quint32>{};
    QTest::newRow("k = n") << 7u << false << QList<quint32>{};
    QTest::newRow("repeats, more winners than names") << 12u << true << QList<quint32>{3, 13};
    QTest::newRow("replacements until exhausted") << 3u << false << QList<quint32>{1, 2, 3, 4};
    // Each line replaces the one before it: one winner and eight replacements make nine lines,
    // more than the seven names could fill without repeats.
    QTest::newRow("repeats, replacements in a chain") << 1u << true << QList<quint32>{1, 2, 3, 4, 5, 6, 7, 8};
}

void TestExtractionRecord::verifyUnchangedRecord() {
    QFETCH(quint32, k);
    QFETCH(bool, repeats);
    QFETCH(QList<quint32>, replace);
    const DrawRecord record = SeededRecord(kNames, "round 42", k, repeats, {replace.begin(), replace.end()});
    const DrawCheck check = VerifyDrawRecord(record, kNames);
    QCOMPARE(Outcome(check.outcome), QString("match"));
    // The last line of the report holds the verdict; the lines before it hold the details.
    QVERIFY(check.report.back().starts_with("The draw is reproduced exactly"));
}

// Rows whose change begins with "list" alter the names given to the check; the others alter fields
// of the parsed record.
void TestExtractionRecord::verifySingleChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected"); // in the last line of the report
    QTest::newRow("one byte of a listed name") << "list name"
                                               << "fingerprint";
    QTest::newRow("two names swapped in the list") << "list order"
                                                   << "fingerprint";
    QTest::newRow("a name left out of the list") << "list short"
                                                 << "6 names";
    QTest::newRow("a name twice in the list") << "list twice"
                                              << "twice";
    QTest::newRow("one byte of the seed") << "seed"
                                          << "the seed draws";
    QTest::newRow("repeat mode") << "repeats"
                                 << "the seed draws";
    QTest::newRow("winners asked edited") << "asked"
                                          << "asks for 2 winners but lists 3";
    QTest::newRow("a winner removed") << "remove"
                                      << "asks for 3 winners but lists 2";
    QTest::newRow("a winner's name edited") << "name"
                                            << "position";
    // Every line contains the empty text, so this row asks only for the outcome "differs" and a
    // verdict that begins with DIFFERENT.
    QTest::newRow("a winner's position edited") << "position"
                                                << "";
    QTest::newRow("two winners swapped") << "swap"
                                         << "should be numbered";
    QTest::newRow("replacement of a later line") << "forward"
                                                 << "comes after it";
    QTest::newRow("a winner replaced twice") << "twice replaced"
                                             << "already replaced";
    QTest::newRow("a line replaces itself") << "self"
                                            << "\"Replacement 4 for winner 4: #";
    QTest::newRow("a winner's name, same length") << "same length"
                                                  << "position";
}

void TestExtractionRecord::verifySingleChanges() {
    QFETCH(QString, change);
    QFETCH(QString, expected);
    std::vector<std::string> names = kNames;
    // Done before the record is made, so record and list agree on the fingerprint, and the name
    // that stands twice is what the check has to find.
    if (change == "list twice")
        names[5] = names[6]; // a record forged from a list no pool can hold
    DrawRecord record = SeededRecord(names, "round 42", 3, false, {2, 1});
    // "Eve" becomes "EVe": a change of case alone is enough for another fingerprint.
    if (change == "list name")
        names[4][1] = 'V';
    else if (change == "list order")
        std::swap(names[0], names[6]);
    else if (change == "list short")
        names.pop_back();
    else if (change == "seed")
        record.seed->back() = '3';
    else if (change == "repeats")
        record.allowDuplicates = true;
    else if (change == "asked")
        record.winnersAsked = 2;
    else if (change == "remove")
        record.entries.erase(record.entries.begin() + 2);
    else if (change == "name")
        record.entries[1].name += "x";
    else if (change == "position") {
        // Another competitor, named correctly for its new position.
        const uint64_t position = record.entries[0].position % kNames.size() + 1;
        // Positions count from 1, so % 7 + 1 steps to the next name and wraps round: 3 becomes 4,
        // and 7 becomes 1. The name is changed along with it, so comparing name and position with
        // the list finds nothing wrong.
        record.entries[0].position = position;
        record.entries[0].name = kNames[position - 1];
    } else if (change == "swap")
        std::swap(record.entries[0], record.entries[1]);
    else if (change == "forward")
        record.entries[3].replaces = 5;
    else if (change == "twice replaced")
        record.entries[4].replaces = 2;
    else if (change == "self")
        record.entries[3].replaces = 4;
    else if (change == "same length")
        record.entries[1].name.back() ^= 0x20; // "Eve" -> "EvE"
    const DrawCheck check = VerifyDrawRecord(record, names);
    QCOMPARE(Outcome(check.outcome), QString("differs"));
    QVERIFY(check.report.back().starts_with("DIFFERENT: "));
    QVERIFY2(QString::fromStdString(check.report.back()).contains(expected), check.report.back().c_str());
    // For this row the table holds the beginning of the quoted line; the reason after the quote is
    // checked here.
    if (change == "self")
        QVERIFY2(check.report.back().ends_with("\" replaces itself"), check.report.back().c_str());
}

void TestExtractionRecord::verifySystemRecord() {
    DrawSession session(std::make_unique<SystemRandomSource>(), kNames.size(), 3, false);
    session.Replace(1);
    DrawRecord record = ParseDrawRecord(RecordText(session, kNames, std::nullopt));
    // Without a seed the picks cannot be repeated, so an untouched record ends as neither a match
    // nor a difference.
    QCOMPARE(Outcome(VerifyDrawRecord(record, kNames).outcome), QString("not replayable"));
    // Names are compared with the list even when there is no seed, so this edit is still found.
    record.entries[1].name = "someone else";
    QCOMPARE(Outcome(VerifyDrawRecord(record, kNames).outcome), QString("differs"));
}

// The list file as given: its own SHA-256 beside the fingerprint, and a
// plain word when the names match but the bytes do not.
void TestExtractionRecord::verifyListFile() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("list.txt").toStdString();
    const DrawRecord record = SeededRecord(kNames, "round 42", 2, false);
    const std::string fingerprint = DigestToHex(CompetitorFingerprint(kNames));
    // With every name ended by CR LF, the file's SHA-256 equals the fingerprint, as the report
    // line expected below shows: the same digest stands in it twice.
    std::string crlf;
    for (const std::string& name : kNames)
        crlf += name + "\r\n";

    Spit(path, crlf);
    DrawCheck check = VerifyDrawRecord(record, ReadNameList(path));
    QCOMPARE(check.outcome, DrawCheck::Outcome::Match);
    QCOMPARE(check.report[1], "List: 7 names, fingerprint " + fingerprint +
                                  ", as in the record; SHA-256 of the list file: " + fingerprint);

    // With bare LF the names still give the same fingerprint, but the file's own digest is
    // another. The outcome stays a match, and the report adds a note as its third line.
    std::string lf = crlf;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    Spit(path, lf);
    const NameList list = ReadNameList(path);
    check = VerifyDrawRecord(record, list);
    QCOMPARE(check.outcome, DrawCheck::Outcome::Match);
    QVERIFY(check.report[1].ends_with("SHA-256 of the list file: " + DigestToHex(list.fileDigest)));
    QVERIFY(list.fileDigest != CompetitorFingerprint(kNames));
    QVERIFY(check.report[2].starts_with("NOTE: the list file's own SHA-256 is not the fingerprint"));

    // A longer list is read only as far as "more".
    Spit(path, crlf + "Hal\r\nIvy\r\n");
    // The limit is seven names and the file now holds nine, so the list is marked as not complete.
    // The verdict can then say that there are more than 7, but not how many.
    const NameList longer = ReadNameList(path, 7);
    QVERIFY(!longer.complete);
    check = VerifyDrawRecord(record, longer);
    QCOMPARE(check.report.back(), std::string("DIFFERENT: the record counts 7 competitors, the list has more "
                                              "than 7 names"));
}

void TestExtractionRecord::beaconRecords_data() {
    QTest::addColumn<TestBeacon>("beacon");
    QTest::addColumn<bool>("repeats");
    // Flips from one beacon to the next, so the rows take turns between draws without and with
    // repeats.
    bool repeats = false;
    for (const TestBeacon& beacon : TestBeacons()) {
        QTest::newRow(qPrintable(beacon.network + " " + QString::number(beacon.object["round"].toInteger())))
            << beacon << repeats;
        repeats = !repeats;
    }
}

// A real beacon as published: its network told by the signature, its
// randomness the seed; the record of format 2 carries it, reads back the same
// and checks out, replacements included.
void TestExtractionRecord::beaconRecords() {
    QFETCH(TestBeacon, beacon);
    QFETCH(bool, repeats);
    // The signature is put in capitals below, while the record is later compared with the spelling
    // in the beacon's own data, so the check has to bring both to one form.
    PublishedDrandBeacon published = beacon.Published();
    *published.signature =
        QString::fromStdString(*published.signature).toUpper().toStdString(); // either case
    const DrandBeacon checked = CheckPublishedBeacon(published);
    QCOMPARE(QString::fromStdString(checked.network), beacon.network);
    QCOMPARE(checked.round, uint64_t(beacon.object["round"].toInteger()));
    // The seed is computed from the checked beacon, not copied from the published field, and has
    // to equal that field.
    const std::string seed = DrandRandomness(checked);
    QCOMPARE(QString::fromStdString(seed), beacon.randomness);

    const DrawSession session = SeededSession(kNames, seed, 3, repeats, {2});
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.txt").toStdString();
    SaveDrawRecord(
        path, session, CompetitorFingerprint(kNames), seed, kWhen,
        [](uint32_t i) { return std::string_view(kNames[i]); }, checked);
    const std::string text = Slurp(path);
    QVERIFY(text.starts_with("Sortivo draw record, format 2\r\n"));
    std::string lines =
        "Random source: public seed\r\nSeed: " + seed + "\r\ndrand network: " + beacon.network.toStdString() +
        "\r\ndrand round: " + std::to_string(beacon.object["round"].toInteger()) +
        "\r\ndrand signature: " + beacon.object["signature"].toString().toStdString() + "\r\n";
    // Signatures of the default network are chained to the one before, so its records carry that
    // one too; quicknet records have no such line.
    if (beacon.network == "default")
        lines += "drand previous signature: " + beacon.object["previous_signature"].toString().toStdString() +
                 "\r\n";
    // Ties the first winner to the last drand line, so an unexpected line between them would break
    // the match.
    lines += "Winner 1: #";
    QVERIFY2(text.find(lines) != std::string::npos, text.c_str());

    const DrawRecord record = ReadDrawRecord(path);
    QVERIFY(record.beacon);
    QCOMPARE(record.beacon->network, checked.network);
    QCOMPARE(record.beacon->round, checked.round);
    QCOMPARE(record.beacon->signature, checked.signature);
    QCOMPARE(record.beacon->previousSignature, checked.previousSignature);
    QCOMPARE(record.seed, std::optional<std::string>(seed));
    const DrawCheck check = VerifyDrawRecord(record, kNames);
    QCOMPARE(Outcome(check.outcome), QString("match"));
    // Set once a report line says that the seed was compared with the signature. Only the
    // beginning of the line is looked at, so its place and its ending are left open.
    bool beaconChecked = false;
    for (const std::string& line : check.report)
        beaconChecked |= line.starts_with("Seed: the SHA-256 of the drand " + checked.network + " signature");
    QVERIFY(beaconChecked);
    QCOMPARE(check.report.size(), size_t(4 + 4)); // record, list, seed, 4 entries, verdict
}

void TestExtractionRecord::refusedBeacons_data() {
    QTest::addColumn<QString>("network");
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("message");
    const std::vector<TestBeacon> beacons = TestBeacons();
    // Places in the shared table of beacons: 1 has to be one of the default network and 3 one of
    // quicknet, and 4 lends another round's randomness further down. A new order in that table
    // would change what these rows test.
    const QJsonObject chained = beacons[1].object, quick = beacons[3].object;
    // The object is taken by value, so a row edits its own copy and the published beacon stays
    // whole for the next one.
    const auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
        if (value.isUndefined())
            object.remove(key);
        else
            object[key] = value;
        return object;
    };
    // One hex digit changed at `at`.
    const auto changed = [](const QJsonObject& object, const char* key, int at) {
        // A 0 becomes 1 and anything else becomes 0, so the digit is sure to change while the text
        // stays hexadecimal and keeps its length. The refusal then has to come from comparing the
        // hash.
        QString hex = object[key].toString();
        hex[at] = hex[at] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        return QJsonValue(hex);
    };
    const QString notGenuine = "its randomness is not the SHA-256 of its signature";
    QTest::newRow("signature: one digit changed")
        << "" << with(quick, "signature", changed(quick, "signature", 50)) << notGenuine;
    QTest::newRow("randomness: one digit changed")
        << "" << with(chained, "randomness", changed(chained, "randomness", 63)) << notGenuine;
    // Both values were published, but for different beacons, so hashing this signature does not
    // give this randomness.
    QTest::newRow("another round's randomness")
        << "" << with(quick, "randomness", beacons[4].object["randomness"]) << notGenuine;
    QTest::newRow("no signature") << "" << with(quick, "signature", QJsonValue()) << "no \"signature\"";
    QTest::newRow("signature not text") << "" << with(quick, "signature", 12) << "no \"signature\"";
    QTest::newRow("no randomness") << "" << with(quick, "randomness", QJsonValue()) << "no \"randomness\"";
    QTest::newRow("randomness too short")
        << "" << with(quick, "randomness", quick["randomness"].toString().left(62))
        << "its randomness is not 64 hexadecimal digits";
    QTest::newRow("no round") << "" << with(quick, "round", QJsonValue()) << "\"round\" is missing";
    QTest::newRow("round 0") << "" << with(quick, "round", 0) << "its round is 0";
    QTest::newRow("signature not hex")
        << "" << with(quick, "signature", "zz" + quick["signature"].toString().mid(2))
        << "its signature is not hexadecimal digits";
    // A quicknet signature is 48 bytes, or 96 digits. 95 digits leave half a byte over, while the
    // 94 of the next row are 47 whole bytes and fail by their length instead.
    QTest::newRow("signature of odd length")
        << "" << with(quick, "signature", quick["signature"].toString().left(95))
        << "its signature is not hexadecimal digits";
    QTest::newRow("signature of no network's length")
        << "" << with(quick, "signature", quick["signature"].toString().left(94))
        << "its signature is 47 bytes, neither a default network signature (96 bytes) nor a quicknet one";
    // When a network is named, the signature has to fit it: 96 bytes for default, 48 for quicknet.
    // The name is not quietly replaced by the network that the length suggests.
    QTest::newRow("quicknet beacon named default")
        << "default" << quick << "a default network signature is 96 bytes: is the network right?";
    QTest::newRow("chained beacon named quicknet")
        << "quicknet" << chained << "a quicknet network signature is 48 bytes: is the network right?";
    QTest::newRow("unknown network") << "mainnet" << quick << "the drand network \"mainnet\" is unknown";
    QTest::newRow("chained without its previous signature")
        << "" << with(chained, "previous_signature", QJsonValue()) << "no \"previous_signature\"";
    // A previous signature is 96 bytes, or 192 digits; 190 digits are one byte short.
    QTest::newRow("chained with a short previous signature")
        << "" << with(chained, "previous_signature", chained["previous_signature"].toString().left(190))
        << "its previous signature is not 192 hexadecimal digits";
    QTest::newRow("quicknet with a previous signature")
        << "" << with(quick, "previous_signature", chained["previous_signature"]) << "no quicknet beacon has";
}

// Nothing is drawn from a beacon that fails a check, and the refusal says
// which.
void TestExtractionRecord::refusedBeacons() {
    QFETCH(QString, network);
    QFETCH(QJsonObject, json);
    QFETCH(QString, message);
    TestBeacon beacon;
    beacon.object = json;
    PublishedDrandBeacon published = beacon.Published();
    // Empty in most rows, which leaves the network to be told by the signature.
    published.network = network.toStdString();
    try {
        CheckPublishedBeacon(published);
        QFAIL("the beacon was accepted");
    } catch (const Error& e) {
        const QString what = QString::fromUtf8(e.what());
        QVERIFY2(what.startsWith("This drand beacon cannot be drawn from: ") && what.contains(message),
                 qPrintable(what));
    }
}

// A beacon is written only with its own randomness as the seed.
void TestExtractionRecord::beaconOfAnotherSeedIsNeverWritten() {
    const DrandBeacon beacon = CheckPublishedBeacon(TestBeacons()[3].Published());
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.txt").toStdString();
    // Two seeds that do not belong to the beacon: another text, and none at all. Both have to be
    // refused without leaving a file behind.
    for (const std::optional<std::string>& seed :
         {std::optional<std::string>("round 42"), std::optional<std::string>()}) {
        const DrawSession session = SeededSession(kNames, "round 42", 2, false);
        QVERIFY_THROWS_EXCEPTION(Error, SaveDrawRecord(
                                            path, session, CompetitorFingerprint(kNames), seed, kWhen,
                                            [](uint32_t i) { return std::string_view(kNames[i]); }, beacon));
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }
}

void TestExtractionRecord::saveAndReadFile() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.txt").toStdString();
    // The old file is far longer than the new record. If it were written over without being cut,
    // its tail would remain and the check of the last line below would fail.
    Spit(path, std::string(100000, 'x') + "an older, longer record that must go away completely\r\n");
    const DrawSession session = SeededSession(kNames, "round 42", 2, false, {1});
    SaveDrawRecord(path, session, CompetitorFingerprint(kNames), std::string("round 42"), kWhen,
                   [](uint32_t i) { return std::string_view(kNames[i]); });
    const std::string text = Slurp(path);
    QVERIFY(text.starts_with("Sortivo draw record, format 1\r\n"));
    QVERIFY(text.ends_with("docs/verifiable-draws.md)\r\n"));
    QCOMPARE(VerifyDrawRecord(ReadDrawRecord(path), kNames).outcome, DrawCheck::Outcome::Match);
    // A file that is not there gives an Error as well, and is not read as an empty record.
    QVERIFY_THROWS_EXCEPTION(Error, ReadDrawRecord(dir.filePath("missing.txt").toStdString()));
}

void TestExtractionRecord::failedSaveLeavesOldFile() {
    QTemporaryDir dir;
    // The parent directories do not exist, and the save has to fail instead of creating them.
    const std::string missingDir = dir.filePath("no/such/dir/record.txt").toStdString();
    QVERIFY_THROWS_EXCEPTION(Error, SaveDrawRecord(missingDir, SeededSession(kNames, "s", 1, false),
                                                   CompetitorFingerprint(kNames), std::string("s"), kWhen,
                                                   [](uint32_t i) { return std::string_view(kNames[i]); }));
    QVERIFY(!QFile::exists(QString::fromStdString(missingDir)));
    // The directory is as empty as at the start, so no temporary or half-written file stays behind
    // either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A record is read up to a stated bound and no further.
void TestExtractionRecord::readRefusesHugeRecord() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.txt").toStdString();
    std::string text = SeededText(kNames, "round 42", 2, false);
    // The bound is inclusive: a file of exactly kMaxRecordBytes is read. The blanks used as
    // filling do not change the record, so its size is the only thing under test.
    text.resize(kMaxRecordBytes, ' '); // blanks after the record: still a record
    Spit(path, text);
    QCOMPARE(VerifyDrawRecord(ReadDrawRecord(path), kNames).outcome, DrawCheck::Outcome::Match);
    // One byte more, 67108865 in all, and the file is refused outright instead of being read up to
    // the bound and checked.
    text += ' ';
    Spit(path, text);
    try {
        ReadDrawRecord(path);
        QFAIL("a record beyond the bound was read");
    } catch (const Error& e) {
        QCOMPARE(std::string(e.what()),
                 "The record is larger than 67108864 bytes: no draw writes one so large, "
                 "and it is not checked");
    }
}

// No application object is set up; saving files, reading JSON and hashing need no event loop.
QTEST_APPLESS_MAIN(TestExtractionRecord)
#include "tst_extraction_record.moc"
