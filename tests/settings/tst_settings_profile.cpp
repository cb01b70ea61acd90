/*
 * Checks how a settings profile is loaded into a SettingsTarget and how SettingsValues are saved
 * back to the file. Loads are judged by RecordingTarget, whose log shows the order of the setter
 * calls and where a failure stopped them, or by ValuesTarget, which gathers the result for round
 * trips. Saves are judged by the bytes on disk, in two tests against an IniFile model changed by
 * StoreSettings. A fresh temporary directory from init() serves each test and data row, and Path()
 * builds names inside it. The save failure tests also check that an old file survives and that no
 * temporary file is left.
 */
#include "settings/ini_file.h"
#include "settings/settings_profile.h"
#include "support/files.h"
#include "textio/error.h"

#include <QtTest>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using sortivo::SettingsValues;

namespace {

// Records every step a load applies, in order, as "name=value" joined by "|".
class RecordingTarget : public sortivo::SettingsTarget {
  public:
    // The setters for the table columns, the separator and the repeats are not overridden here, so
    // the base class versions run and those steps never reach the log. Overriding one would add a
    // step to kDefaultsLog and to most expected logs.
    void SetParseFrom(std::string value) override { Add("from=" + value); }
    void SetParseTo(std::string value) override { Add("to=" + value); }
    void SetHowManyWinners(int value) override { Add("winners=" + std::to_string(value)); }
    void SetAllowDuplicateWinners(bool value) override { Add(value ? "dup=1" : "dup=0"); }
    void SetEnableVisualEffect(bool value) override { Add(value ? "fx=1" : "fx=0"); }
    void ClearExcludedCompetitors() override {
        Add("clear");
        lines.clear();
    }
    // Logs one step per line, so an empty set adds nothing. A log that ends in "clear" therefore
    // means no lines were set, whether or not this was called.
    void SetExcludedCompetitors(std::vector<std::string> set) override {
        for (const std::string& line : set) {
            Add("line=" + line);
            lines.push_back(line);
        }
    }

    std::string log;
    std::vector<std::string> lines;

  private:
    // Puts the bar between steps only: "from=" followed by "to=" gives "from=|to=". The empty
    // check must come before the append.
    void Add(const std::string& step) { log += (log.empty() ? "" : "|") + step; }
};

// Loads the profile back into values, as the window would hold them.
class ValuesTarget : public sortivo::SettingsTarget {
  public:
    // Overrides the table and repeat setters as well, which RecordingTarget leaves out. A field
    // whose setter is not called keeps the default of SettingsValues.
    void SetParseFrom(std::string value) override { values.parseFrom = value; }
    void SetParseTo(std::string value) override { values.parseTo = value; }
    void SetHowManyWinners(int value) override { values.howManyWinners = value; }
    void SetAllowDuplicateWinners(bool value) override { values.allowDuplicateWinners = value; }
    void SetEnableVisualEffect(bool value) override { values.enableVisualEffect = value; }
    void SetRepeatsAreTickets(bool value) override { values.repeatsAreTickets = value; }
    void ClearExcludedCompetitors() override { values.excludedLines.clear(); }
    void SetExcludedCompetitors(std::vector<std::string> lines) override { values.excludedLines = lines; }
    void SetTableNameColumn(std::string value) override { values.tableNameColumn = value; }
    void SetTableTicketColumn(std::string value) override { values.tableTicketColumn = value; }
    void SetTableSeparator(std::string value) override { values.tableSeparator = value; }
    SettingsValues values;
};

// An Error from the load passes through to the caller, so half-filled values are never returned.
SettingsValues Load(const std::string& path) {
    ValuesTarget target;
    sortivo::LoadSettingsFromFile(path, target);
    return target.values;
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The steps of a load that finds no keys, in the fixed order in which the keys are applied. A
// missing winners key gives 0 here, while a new SettingsValues holds 1, as the saves of default
// values below show.
const QByteArray kDefaultsLog = "from=|to=|winners=0|dup=0|fx=0|clear";

} // namespace

class TstSettingsProfile : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this slot by its name before each test function and, for tests with a table,
    // before each row.
    void init();
    void settingsPath();
    void load_data();
    void load();
    void loadMissingFile();
    void saveNewProfile();
    void roundTrip_data();
    void roundTrip();
    void saveKeepsWhatElseTheFileHolds();
    void shorterSaveLeavesStaleLineKeys();
    void saveEqualsTheModelsSave_data();
    void saveEqualsTheModelsSave();
    void readingInBlocksEqualsParse();
    void tableKeys();
    void byteOrderMarkedProfileKeepsItsSection();
    void saveFailures_data();
    void saveFailures();
    void saveIntoReadOnlyDirectory();
    void loadFailures();
    void repeatsAreTickets_data();
    void repeatsAreTickets();

  private:
    // Owns the directory of the current row. Replacing it in init() deletes the previous directory
    // with its files, so rows cannot see each other's profiles.
    std::unique_ptr<QTemporaryDir> dir_;
    std::string Path(const char* name) const { return dir_->path().toStdString() + "/" + name; }
};

void TstSettingsProfile::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TstSettingsProfile::settingsPath() {
    // The file name is joined with one slash and nothing is tidied up, so a directory that already
    // ends in a slash gives two.
    QCOMPARE(sortivo::SettingsPath("/home/ann"), std::string("/home/ann/Settings.ini"));
    QCOMPARE(sortivo::SettingsPath("/"), std::string("//Settings.ini"));
    QCOMPARE(sortivo::SettingsPath("/home/ann/"), std::string("/home/ann//Settings.ini"));
}

// The steps a load applies to the window for a given profile; a failing
// conversion ends the load at its key.
void TstSettingsProfile::load_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArray>("error"); // empty when the load succeeds

    const QByteArray head = "[Settings]\r\n";
    // The first and last characters of a stored pattern are taken off: "#>by *#" loads as ">by *"
    // and "##" as an empty pattern. Line1 is present but empty and still counts as an excluded
    // line.
    QTest::newRow("as saved") << head + "ParseFrom=#>by *#\r\nParseTo=##\r\nHowManyWinners=3\r\n"
                                        "AllowDuplicateWinners=0\r\nEnableVisualEffect=-1\r\n"
                                        "ExcludedCompetitorsTotalLines=2\r\nExcludedCompetitorsLine0=Ann\r\n"
                                        "ExcludedCompetitorsLine1=\r\n"
                              << QByteArray("from=>by *|to=|winners=3|dup=0|fx=1|clear|line=Ann|line=")
                              << QByteArray();
    QTest::newRow("empty file") << QByteArray() << kDefaultsLog << QByteArray();
    QTest::newRow("other section only")
        << QByteArray("[Other]\nHowManyWinners=7\n") << kDefaultsLog << QByteArray();
    // The outer characters are removed without checking that they are "#": "abc" gives "b" and
    // "ab" gives nothing. The next row has texts shorter than two characters, which also load as
    // empty.
    QTest::newRow("pattern loses first and last character")
        << head + "ParseFrom=abc\r\nParseTo=ab\r\n"
        << QByteArray("from=b|to=|winners=0|dup=0|fx=0|clear") << QByteArray();
    QTest::newRow("short patterns") << head + "ParseFrom=\r\nParseTo=x\r\n" << kDefaultsLog << QByteArray();
    QTest::newRow("pattern bytes kept")
        << head + "ParseFrom=#\xC3\xA9 \x01 #\r\n"
        << QByteArray("from=\xC3\xA9 \x01 |to=|winners=0|dup=0|fx=0|clear") << QByteArray();
    // Two layers come off in turn: the INI lookup removes the quotes and leaves #a#, then the load
    // removes the outer characters and leaves a.
    QTest::newRow("quoted pattern") << head + "ParseFrom=\"#a#\"\r\n"
                                    << QByteArray("from=a|to=|winners=0|dup=0|fx=0|clear") << QByteArray();
    QTest::newRow("names in any case") << QByteArray("[SETTINGS]\nparsefrom=#x#\nhowmanywinners=4\n")
                                       << QByteArray("from=x|to=|winners=4|dup=0|fx=0|clear") << QByteArray();
    QTest::newRow("first Settings section wins")
        << QByteArray("[Settings]\nHowManyWinners=4\n[Settings]\nHowManyWinners=5\nParseTo=#y#\n")
        << QByteArray("from=|to=|winners=4|dup=0|fx=0|clear") << QByteArray();
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Settings]\r\nParseFrom=#x#\r\n")
                                     << QByteArray("from=x|to=|winners=0|dup=0|fx=0|clear") << QByteArray();
    // The load passes on any integer that converts; keeping it within the input box's range is
    // left to the target.
    QTest::newRow("winners out of the box's range is passed on")
        << head + "HowManyWinners=123456\r\n"
        << QByteArray("from=|to=|winners=123456|dup=0|fx=0|clear") << QByteArray();
    QTest::newRow("winners hex") << head + "HowManyWinners=$10\r\n"
                                 << QByteArray("from=|to=|winners=16|dup=0|fx=0|clear") << QByteArray();
    QTest::newRow("winners trailing blank trimmed by the reader")
        << head + "HowManyWinners=5 \r\n"
        << QByteArray("from=|to=|winners=5|dup=0|fx=0|clear") << QByteArray();
    // ParseTo stands after the bad key in the file, yet "to=b" is logged. The load asks for its
    // keys in its own order, and the failure stops it at the winners step. The quotes shield the
    // blank from trimming, and "5 " is no integer.
    QTest::newRow("winners quoted blank kept")
        << head + "ParseFrom=#a#\r\nHowManyWinners=\"5 \"\r\nParseTo=#b#\r\n"
        << QByteArray("from=a|to=b") << QByteArray("\"5 \" is an invalid integer");
    // A key that is present but empty yields an empty text and not the default, so the conversion
    // fails. A missing key would have given 0.
    QTest::newRow("winners present but empty")
        << head + "HowManyWinners=\r\n"
        << QByteArray("from=|to=") << QByteArray("\"\" is an invalid integer");
    for (const char* text : {"True", "2", "0.5", "1e3", "-1"})
        QTest::addRow("duplicates %s", text)
            << head + "AllowDuplicateWinners=" + text + "\r\n"
            << QByteArray("from=|to=|winners=0|dup=1|fx=0|clear") << QByteArray();
    for (const char* text : {"0.0", "false", "0"})
        QTest::addRow("duplicates %s", text) << head + "AllowDuplicateWinners=" + text + "\r\n"
                                             << kDefaultsLog << QByteArray();
    // The bad value stops the load before the visual effect is read, so the valid -1 on the next
    // line leaves no step.
    QTest::newRow("duplicates yes") << head + "AllowDuplicateWinners=yes\r\nEnableVisualEffect=-1\r\n"
                                    << QByteArray("from=|to=|winners=0")
                                    << QByteArray("\"yes\" is not a valid boolean.");
    QTest::newRow("duplicates quoted blank")
        << head + "AllowDuplicateWinners=\"true \"\r\n"
        << QByteArray("from=|to=|winners=0") << QByteArray("\"true \" is not a valid boolean.");
    QTest::newRow("effect empty") << head + "AllowDuplicateWinners=-1\r\nEnableVisualEffect=\r\n"
                                  << QByteArray("from=|to=|winners=0|dup=1")
                                  << QByteArray("\"\" is not a valid boolean.");
    QTest::newRow("effect true") << head + "EnableVisualEffect=TRUE\r\n"
                                 << QByteArray("from=|to=|winners=0|dup=0|fx=1|clear") << QByteArray();
    // The excluded lines are cleared before the total is read, so the log still ends in "clear"
    // when the total does not convert, and Line0 is not used.
    QTest::newRow("total lines invalid leaves the box empty")
        << head + "ExcludedCompetitorsTotalLines=two\r\nExcludedCompetitorsLine0=Ann\r\n"
        << kDefaultsLog << QByteArray("\"two\" is an invalid integer");
    // A value written by hand is trimmed and loses one pair of quotes. A save therefore has to
    // protect lines such as " Ann " or "'Bob'"; roundTrip_data checks that it does.
    QTest::newRow("excluded lines trimmed and unquoted")
        << head + "ExcludedCompetitorsTotalLines=3\r\nExcludedCompetitorsLine0= Ann \r\n"
                  "ExcludedCompetitorsLine1='Bob'\r\nExcludedCompetitorsLine2=\"Bob\"\r\n"
        << kDefaultsLog + "|line=Ann|line=Bob|line=Bob" << QByteArray();
    QTest::newRow("missing line keys read as empty lines")
        << head + "ExcludedCompetitorsTotalLines=3\r\nExcludedCompetitorsLine0=Ann\r\n"
        << kDefaultsLog + "|line=Ann|line=|line=" << QByteArray();
    QTest::newRow("gap in the line keys")
        << head + "ExcludedCompetitorsTotalLines=4\r\nExcludedCompetitorsLine2=C\r\nExcludedCompetitorsLine0="
                  "A\r\n"
        << kDefaultsLog + "|line=A|line=|line=C|line=" << QByteArray();
    QTest::newRow("total bounds the lines")
        << head + "ExcludedCompetitorsTotalLines=1\r\nExcludedCompetitorsLine0=A\r\nExcludedCompetitorsLine1="
                  "B\r\n"
        << kDefaultsLog + "|line=A" << QByteArray();
    QTest::newRow("zero and negative totals")
        << head + "ExcludedCompetitorsTotalLines=-3\r\nExcludedCompetitorsLine0=A\r\n"
        << kDefaultsLog << QByteArray();
    // Total 3 asks for keys 0, 1 and 2. Line0 is found twice in different case and the first, a,
    // wins. "Line01" does not stand for 1, so that line is empty, and "Line+2" does not stand for
    // 2. "Line2 " loses its blank when the key is trimmed and gives e.
    QTest::newRow("line keys in any case, first one wins, only the plain number counts")
        << head +
               "ExcludedCompetitorsTotalLines=3\r\nexcludedcompetitorsline0=a\r\nExcludedCompetitorsLine0="
               "b\r\n"
               "ExcludedCompetitorsLine01=c\r\nExcludedCompetitorsLine+2=d\r\nExcludedCompetitorsLine2 =e\r\n"
        << kDefaultsLog + "|line=a|line=|line=e" << QByteArray();
    // Only the first [Settings] section is read. Its total of 1 still counts, so the missing Line0
    // gives one empty line.
    QTest::newRow("line key in a later Settings section is not seen")
        << head + "ExcludedCompetitorsTotalLines=1\r\n[Settings]\r\nExcludedCompetitorsLine0=A\r\n"
        << kDefaultsLog + "|line=" << QByteArray();

    // A huge total must neither hang nor flood the box with empty lines.
    // Missing lines are empty names, so the empty name stays excluded however
    // many are missing; past the allowance a run of them gives one empty line.
    const QByteArray allowance = QByteArray::fromStdString(Repeat("|line=", 1000));
    QTest::newRow("huge total, few keys")
        << head + "ExcludedCompetitorsTotalLines=2147483647\r\nExcludedCompetitorsLine0=A\r\n"
                  "ExcludedCompetitorsLine1=B\r\n"
        << kDefaultsLog + "|line=A|line=B" + allowance << QByteArray();
    QTest::newRow("huge total, far keys")
        << head + "ExcludedCompetitorsTotalLines=2147483647\r\nExcludedCompetitorsLine0=A\r\n"
                  "ExcludedCompetitorsLine2147483640=Y\r\nExcludedCompetitorsLine2147483646=Z\r\n"
        << kDefaultsLog + "|line=A" + allowance + "|line=Y|line=|line=Z" << QByteArray();
    // The counts lie on both sides of the allowance. Line0 is present, so the total is one more
    // than the missing lines; at 1001 missing lines the run is cut to 1000 and no extra empty line
    // is added.
    for (const int missing : {999, 1000, 1001, 1002, 5000}) {
        const int filled = std::min(missing, 1000);
        QTest::addRow("%d missing lines give %d empty ones", missing, filled)
            << head + "ExcludedCompetitorsTotalLines=" + QByteArray::number(missing + 1) +
                   "\r\nExcludedCompetitorsLine0=A\r\n"
            << kDefaultsLog + "|line=A" + QByteArray::fromStdString(Repeat("|line=", filled)) << QByteArray();
    }
    QTest::newRow("a run beyond what is left of the allowance is filled as far as it goes")
        << head + "ExcludedCompetitorsTotalLines=1500\r\nExcludedCompetitorsLine0=A\r\n"
                  "ExcludedCompetitorsLine600=B\r\nExcludedCompetitorsLine1003=C\r\n"
        << kDefaultsLog + "|line=A" + QByteArray::fromStdString(Repeat("|line=", 599)) + "|line=B" +
               QByteArray::fromStdString(Repeat("|line=", 401)) + "|line=C|line="
        << QByteArray();
}

void TstSettingsProfile::load() {
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, error);
    const std::string path = Path("p.ini");
    Spit(path, profile.toStdString());
    RecordingTarget target;
    try {
        sortivo::LoadSettingsFromFile(path, target);
        // Fails a row that expected an error but got none. In the other direction, an unexpected
        // Error is compared with the empty text in the handler and fails there.
        QVERIFY2(error.isEmpty(), "the load should have failed");
    } catch (const sortivo::Error& e) {
        QCOMPARE(QByteArray(e.what()), error);
    }
    // Checked after a failed load too: the steps applied before the error stay applied, since the
    // load does not undo them.
    QCOMPARE(QByteArray::fromStdString(target.log), steps);
    QCOMPARE(Slurp(path), profile.toStdString()); // a load never writes
}

void TstSettingsProfile::loadMissingFile() {
    RecordingTarget target;
    sortivo::LoadSettingsFromFile(Path("none.ini"), target);
    QCOMPARE(QByteArray::fromStdString(target.log), kDefaultsLog);
    // Loading must not create the file, or merely starting with no profile would leave one behind.
    QVERIFY(!QFile::exists(QString::fromStdString(Path("none.ini"))));
}

void TstSettingsProfile::saveNewProfile() {
    SettingsValues values;
    values.parseFrom = ">by *";
    values.howManyWinners = 3;
    values.enableVisualEffect = true;
    values.excludedLines = {"Ann"};
    sortivo::SaveSettingsToFile(Path("Settings.ini"), values);
    // The keys stand in the order the save adds them, with CR LF line ends, -1 and 0 for the
    // booleans and "#" around the patterns. No repeat or table key is written, as those values are
    // unset and the profile does not hold the keys yet.
    QCOMPARE(Slurp(Path("Settings.ini")), std::string("[Settings]\r\n"
                                                      "ParseFrom=#>by *#\r\n"
                                                      "ParseTo=##\r\n"
                                                      "HowManyWinners=3\r\n"
                                                      "AllowDuplicateWinners=0\r\n"
                                                      "EnableVisualEffect=-1\r\n"
                                                      "ExcludedCompetitorsTotalLines=1\r\n"
                                                      "ExcludedCompetitorsLine0=Ann\r\n"));
    // Nothing else is left in the directory (no temporary file).
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Settings.ini"});
}

void TstSettingsProfile::roundTrip_data() {
    QTest::addColumn<QByteArray>("parseFrom");
    QTest::addColumn<QByteArray>("parseTo");
    QTest::addColumn<QByteArray>("loadedFrom");
    QTest::addColumn<QByteArray>("loadedTo");
    QTest::addColumn<QList<QByteArray>>("excluded");
    QTest::addColumn<QList<QByteArray>>("loadedExcluded");

    QTest::newRow("blanks at the pattern ends survive")
        << QByteArray(" by ") << QByteArray(" ") << QByteArray(" by ") << QByteArray(" ")
        << QList<QByteArray>{} << QList<QByteArray>{};
    // Between the added "#" characters the pattern's own quotes are not the outer pair, so the
    // lookup leaves them: "a" with its quotes is stored as #"a"#. A lone "#" is stored as ### and
    // loses only the outer two.
    QTest::newRow("quotes and hashes in patterns")
        << QByteArray("\"a\"") << QByteArray("#") << QByteArray("\"a\"") << QByteArray("#")
        << QList<QByteArray>{} << QList<QByteArray>{};
    QTest::newRow("pattern with equals and semicolon")
        << QByteArray("a=b") << QByteArray(";c") << QByteArray("a=b") << QByteArray(";c")
        << QList<QByteArray>{} << QList<QByteArray>{};
    // Every excluded line comes back as it was, or the exclusion stops matching.
    const QList<QByteArray> kept{
        " Ann ", "Bob ",  " Cy",          "\tDee",         "Eve\t",   "\x01x\x1F", " ",        "\t",
        "",      "'Bob'", "\"Cy\"",       "\"\"",          "''",      "\"",        "'",        "\"Ann'",
        "\"Ann", "Ann\"", "\" spaced \"", "\"\"twice\"\"", " \"x\" ", "D=E",       "\xC3\xA9", ";F",
        "#G#"};
    QTest::newRow("excluded lines with blanks, quotes and tabs survive")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray() << kept << kept;
}

void TstSettingsProfile::roundTrip() {
    QFETCH(QByteArray, parseFrom);
    QFETCH(QByteArray, parseTo);
    QFETCH(QByteArray, loadedFrom);
    QFETCH(QByteArray, loadedTo);
    QFETCH(QList<QByteArray>, excluded);
    QFETCH(QList<QByteArray>, loadedExcluded);

    // Winners and duplicates are set to values other than their defaults, so a key that was not
    // saved or not loaded shows up. The visual effect is left alone and has to come back false.
    SettingsValues values;
    values.parseFrom = parseFrom.toStdString();
    values.parseTo = parseTo.toStdString();
    values.howManyWinners = 99999;
    values.allowDuplicateWinners = true;
    for (const QByteArray& line : excluded)
        values.excludedLines.push_back(line.toStdString());
    sortivo::SaveSettingsToFile(Path("p.ini"), values);

    const SettingsValues loaded = Load(Path("p.ini"));
    QCOMPARE(QByteArray::fromStdString(loaded.parseFrom), loadedFrom);
    QCOMPARE(QByteArray::fromStdString(loaded.parseTo), loadedTo);
    QCOMPARE(loaded.howManyWinners, 99999);
    QCOMPARE(loaded.allowDuplicateWinners, true);
    QCOMPARE(loaded.enableVisualEffect, false);
    QList<QByteArray> lines;
    for (const std::string& line : loaded.excludedLines)
        lines.append(QByteArray::fromStdString(line));
    QCOMPARE(lines, loadedExcluded);
}

void TstSettingsProfile::saveKeepsWhatElseTheFileHolds() {
    Spit(Path("p.ini"), ";made by hand\r\n"
                        "[Other]\r\n"
                        "Keep=1\r\n"
                        "[settings]\r\n"
                        "; my note\r\n"
                        "HOWMANYWINNERS = 9\r\n"
                        "Custom=x\r\n");
    SettingsValues values;
    values.howManyWinners = 2;
    sortivo::SaveSettingsToFile(Path("p.ini"), values);
    // The section is found in spite of its case and keeps its spelling, as does HOWMANYWINNERS,
    // which is updated in place and loses the blanks around "=". Keys that are not there yet go
    // after Custom, in the order of the save. The comments, the other section and Custom stay; the
    // only other change is the blank line put between the sections.
    QCOMPARE(Slurp(Path("p.ini")), std::string(";made by hand\r\n"
                                               "[Other]\r\n"
                                               "Keep=1\r\n"
                                               "\r\n"
                                               "[settings]\r\n"
                                               "; my note\r\n"
                                               "HOWMANYWINNERS=2\r\n"
                                               "Custom=x\r\n"
                                               "ParseFrom=##\r\n"
                                               "ParseTo=##\r\n"
                                               "AllowDuplicateWinners=0\r\n"
                                               "EnableVisualEffect=0\r\n"
                                               "ExcludedCompetitorsTotalLines=0\r\n"));
}

void TstSettingsProfile::shorterSaveLeavesStaleLineKeys() {
    SettingsValues values;
    values.excludedLines = {"a", "b", "c", "d", "e"};
    sortivo::SaveSettingsToFile(Path("p.ini"), values);
    values.excludedLines = {"x", "y"};
    sortivo::SaveSettingsToFile(Path("p.ini"), values);

    const std::string bytes = Slurp(Path("p.ini"));
    QVERIFY(bytes.find("ExcludedCompetitorsTotalLines=2\r\n") != std::string::npos);
    QVERIFY(bytes.find("ExcludedCompetitorsLine0=x\r\nExcludedCompetitorsLine1=y\r\n"
                       "ExcludedCompetitorsLine2=c\r\nExcludedCompetitorsLine3=d\r\n"
                       "ExcludedCompetitorsLine4=e\r\n") != std::string::npos);
    QCOMPARE(Load(Path("p.ini")).excludedLines, (std::vector<std::string>{"x", "y"}));
}

// The save streams the file through, matching keys as they pass; the model's
// save (parse, StoreSettings, Serialize) is what it must write, byte for byte.
void TstSettingsProfile::saveEqualsTheModelsSave_data() {
    QTest::addColumn<QByteArray>("profile");
    auto add = [](const char* name, const QByteArray& profile) { QTest::newRow(name) << profile; };
    // A null array stands for no file at all, and the empty but non-null one in the next row for a
    // file of zero bytes. The test tells them apart with isNull(), so the two must not be merged.
    add("no file", QByteArray());
    add("empty", QByteArray(""));
    add("as saved",
        "[Settings]\r\nParseFrom=#a#\r\nParseTo=#b#\r\nHowManyWinners=3\r\nAllowDuplicateWinners=0\r\n"
        "EnableVisualEffect=0\r\nExcludedCompetitorsTotalLines=3\r\nExcludedCompetitorsLine0=x\r\n"
        "ExcludedCompetitorsLine1=y\r\nExcludedCompetitorsLine2=z\r\n");
    add("no section of ours", ";top\n[Other]\nk=v\n");
    add("comment block only", ";one\n;two\n");
    add("comment block with values", ";one\nstray=1\n[Settings]\n");
    add("text before any section", "stray=1\nmore\n[Settings]\nHowManyWinners=7\n");
    add("ours twice, keys in other cases",
        "[settings]\nhowmanywinners=1\nHOWMANYWINNERS=2\nexcludedcompetitorsline1=q\n[SETTINGS]\n"
        "HowManyWinners=5\nExcludedCompetitorsLine0=r\n[Tail]\nx=y");
    // Only "ExcludedCompetitorsLine" followed by a plain number below the total is a line key to
    // update. The padded 01, the -1, the number too large for an int and "Lines0" look alike but
    // must pass through as foreign keys. For the repeated Line1 only the first is changed.
    add("line keys out of order, repeated, padded, past the total",
        "[Settings]\nExcludedCompetitorsLine4=e\nExcludedCompetitorsLine01=p\nExcludedCompetitorsLine1=b\n"
        "ExcludedCompetitorsLine1=bb\n ExcludedCompetitorsLine0 = a \nExcludedCompetitorsLine=n\n"
        "ExcludedCompetitorsLine-1=m\nExcludedCompetitorsLine99999999999=o\nExcludedCompetitorsLines0=w\n");
    add("lines without '=', blanks, bare CRs",
        "[Settings]\r\rplain line\r\n  \r\n=v\r\n[]\n[ Settings ]\nk=\n");
    add("byte-order mark", "\xEF\xBB\xBF[Settings]\r\nParseTo=#x#\r\n");
    add("byte-order mark alone", "\xEF\xBB\xBF");
    add("no line end at the end", "[Settings]\nHowManyWinners=4");
    add("0x1A is an ordinary byte", "[Settings]\nCustom=\x1A\nHowManyWinners=4\n");
    // The table keys are already there, in mixed case and out of order. When the test saves with
    // the table values unset, the save still has to treat them as the model does, since a key the
    // profile holds is not simply skipped.
    add("table keys", "[Settings]\nTableSeparator=;\nHowManyWinners=4\ntablenamecolumn=#Name#\n[Tail]\n");
    add("ticket column key, empty, before the others",
        "[Settings]\ntableticketcolumn=##\nHowManyWinners=4\nTableNameColumn=#Name#\n");
    // Adds each file of the INI fuzzing corpus as a row, so an input added there is checked here
    // without a change to this code. SORTIVO_SOURCE_DIR has to be defined by the build as a string
    // literal, because it is joined with the text after it.
    const QDir corpus(QStringLiteral(SORTIVO_SOURCE_DIR "/tests/fuzz/corpus/ini"));
    for (const QString& name : corpus.entryList(QDir::Files)) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable("corpus " + name)) << file.readAll();
    }
}

void TstSettingsProfile::saveEqualsTheModelsSave() {
    QFETCH(QByteArray, profile);
    // The sets run from no lines to more lines than the profiles hold, so line keys are updated,
    // appended or left stale. The third has values that need protecting or that look like INI
    // syntax, such as ";c" and "[d]".
    const std::vector<std::vector<std::string>> excludedSets = {
        {}, {"x", "y"}, {" Ann ", "", "'Bob'", "\"q\"", "a=b", ";c", "[d]"}, {"a", "b", "c", "d", "e", "f"}};
    for (const std::vector<std::string>& excluded : excludedSets) {
        // Once without table values and once with all three, since those keys are written only
        // when they are set or already present.
        for (const bool table : {false, true}) {
            SettingsValues values;
            if (table) {
                values.tableNameColumn = " Your name, please ";
                values.tableSeparator = "tab";
                values.tableTicketColumn = " Entries ";
            }
            values.parseFrom = " by ";
            values.parseTo = "#";
            values.howManyWinners = 12;
            values.allowDuplicateWinners = true;
            values.excludedLines = excluded;
            // The eight combinations of one row share a directory, so the file saved by the
            // previous one must go first. For a null profile nothing is written in its place, and
            // the save starts without a file.
            std::remove(Path("p.ini").c_str());
            if (!profile.isNull())
                Spit(Path("p.ini"), profile.toStdString());
            // The model must be read before SaveSettingsToFile, which replaces the file. Read
            // afterwards, it would start from the saved result, and the comparison would prove
            // little.
            sortivo::IniFile model = sortivo::IniFile::ReadFromFile(Path("p.ini"));
            sortivo::StoreSettings(model, values);
            sortivo::SaveSettingsToFile(Path("p.ini"), values);
            QCOMPARE(QByteArray::fromStdString(Slurp(Path("p.ini"))),
                     QByteArray::fromStdString(model.Serialize()));
        }
    }
}

// The table keys come back as saved; a profile without them reads them as
// empty, and a save with none set writes none, so an older program's
// profile stays as it was.
void TstSettingsProfile::tableKeys() {
    // The name column is stored between "#" characters, which keep its outer blanks and inner
    // quotes. The separator is stored bare. No ticket column is set, so its key must not appear in
    // the file at all.
    SettingsValues values;
    values.tableNameColumn = " Your name, as \"shown\" ";
    values.tableSeparator = ";";
    sortivo::SaveSettingsToFile(Path("p.ini"), values);
    QVERIFY(
        Slurp(Path("p.ini")).find("TableNameColumn=# Your name, as \"shown\" #\r\nTableSeparator=;\r\n") !=
        std::string::npos);
    const SettingsValues loaded = Load(Path("p.ini"));
    QCOMPARE(loaded.tableNameColumn, values.tableNameColumn);
    QCOMPARE(loaded.tableSeparator, values.tableSeparator);
    QCOMPARE(loaded.tableTicketColumn, std::string());
    QVERIFY(Slurp(Path("p.ini")).find("TableTicketColumn") == std::string::npos);

    // The ticket column comes back as saved, its blanks kept; set back to
    // none, the key the profile holds stays, empty.
    values.tableTicketColumn = " Entries, \"total\" ";
    sortivo::SaveSettingsToFile(Path("p.ini"), values);
    QVERIFY(Slurp(Path("p.ini")).find("TableSeparator=;\r\nTableTicketColumn=# Entries, \"total\" #\r\n") !=
            std::string::npos);
    QCOMPARE(Load(Path("p.ini")).tableTicketColumn, values.tableTicketColumn);
    // An empty value does not remove the key. The save writes "##" over it; left alone, the old
    // column name would come back with the next load.
    values.tableTicketColumn.clear();
    sortivo::SaveSettingsToFile(Path("p.ini"), values);
    QVERIFY(Slurp(Path("p.ini")).find("TableTicketColumn=##\r\n") != std::string::npos);
    QCOMPARE(Load(Path("p.ini")).tableTicketColumn, std::string());

    // These are the values of a default SettingsValues, with one winner and everything else off or
    // empty. Saving those defaults must therefore give the same bytes back, with no newer key
    // added.
    const std::string old =
        "[Settings]\r\nParseFrom=##\r\nParseTo=##\r\nHowManyWinners=1\r\n"
        "AllowDuplicateWinners=0\r\nEnableVisualEffect=0\r\nExcludedCompetitorsTotalLines=0\r\n";
    Spit(Path("p.ini"), old);
    QCOMPARE(Load(Path("p.ini")).tableNameColumn, std::string());
    QCOMPARE(Load(Path("p.ini")).tableTicketColumn, std::string());
    sortivo::SaveSettingsToFile(Path("p.ini"), SettingsValues());
    QCOMPARE(Slurp(Path("p.ini")), old);
}

// The file is read a block at a time; the lines must be those Parse() finds in
// the whole bytes, wherever the blocks part them (a CR LF pair, a byte-order
// mark).
void TstSettingsProfile::readingInBlocksEqualsParse() {
    // The line is 46 bytes long and mixes CR LF, a bare CR and mark bytes in the middle of a
    // value, where they are content.
    const std::string line = "[Settings]\r\nExcludedCompetitorsLine12=\xEF\xBB\xBFname\r";
    std::string bytes = "\xEF\xBB\xBF";
    // Each pass adds a prefix of a different length, 0 to 45 bytes in turn, so the lines do not
    // fall into a regular pattern against the block size. The text grows to at least 3 MiB and so
    // spans several blocks.
    for (int i = 0; bytes.size() < (size_t{3} << 20); ++i)
        bytes += line.substr(0, static_cast<size_t>(i) % line.size()) + "\n" + line + "k=\x1A\r\n";
    // Sizes 1 and 2 cut the byte-order mark short, so its bytes have to be treated as content. The
    // sizes of 1 MiB and one byte more end the input at a block's end and just after it.
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{2}, size_t{1} << 20, (size_t{1} << 20) + 1, bytes.size()}) {
        const std::string head = bytes.substr(0, size);
        Spit(Path("p.ini"), head);
        QVERIFY(sortivo::IniFile::ReadFromFile(Path("p.ini")) == sortivo::IniFile::Parse(head));
    }
    // Every place for the block boundary to fall between a CR and its LF.
    for (size_t cut = (size_t{1} << 20) - 4; cut < (size_t{1} << 20) + 4; ++cut) {
        std::string text(cut, 'a');
        // Replaces eleven bytes with eleven, so the text keeps the length cut and the CR lands
        // exactly where it is meant to. The header also gives the long line a section to belong
        // to, without which it would be dropped.
        text.replace(0, 11, "[Settings]\n");
        text[cut - 1] = '\r';
        text += "\nk=v\r\n";
        Spit(Path("p.ini"), text);
        QVERIFY(sortivo::IniFile::ReadFromFile(Path("p.ini")) == sortivo::IniFile::Parse(text));
    }
}

// An editor that saves with a byte-order mark must not cost the section and,
// with the next save, the user's own lines.
void TstSettingsProfile::byteOrderMarkedProfileKeepsItsSection() {
    Spit(Path("p.ini"), "\xEF\xBB\xBF[Settings]\r\nParseFrom=#x#\r\nNote=keep\r\n");
    // With the mark taken as part of the first line, "[Settings]" would be no header and its keys
    // would be dropped as lines before any section.
    QCOMPARE(Load(Path("p.ini")).parseFrom, std::string("x"));
    SettingsValues values;
    values.parseFrom = "y";
    sortivo::SaveSettingsToFile(Path("p.ini"), values);
    // Only the mark is gone: ParseFrom is updated in place, the user's Note stays, and the missing
    // keys follow it.
    QCOMPARE(Slurp(Path("p.ini")), std::string("[Settings]\r\n"
                                               "ParseFrom=#y#\r\n"
                                               "Note=keep\r\n"
                                               "ParseTo=##\r\n"
                                               "HowManyWinners=1\r\n"
                                               "AllowDuplicateWinners=0\r\n"
                                               "EnableVisualEffect=0\r\n"
                                               "ExcludedCompetitorsTotalLines=0\r\n"));
}

void TstSettingsProfile::saveFailures_data() {
    // The name of the condition that saveFailures() sets up. A new row needs a branch there, or
    // the save goes to an ordinary path and succeeds.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // %1 is the path

    QTest::newRow("read-only file") << "readonly"
                                    << "Unable to create file \"%1\"";
    QTest::newRow("missing directory") << "missingdir"
                                       << "Unable to create file \"%1\"";
    QTest::newRow("parent is a file") << "parentfile"
                                      << "Unable to create file \"%1\"";
    QTest::newRow("unwritable system place") << "proc"
                                             << "Unable to create file \"%1\"";
    // Reported as failing to open and not to create: the save reads the present file first, and
    // that step already refuses a directory.
    QTest::newRow("path is a directory") << "directory"
                                         << "Unable to open file \"%1\"";
    // The device opens and fails only when bytes are written, so this row reaches the write step.
    // The message holds no path, and replacing %1 leaves it as it is.
    QTest::newRow("disk full") << "full"
                               << "Stream write error";
}

void TstSettingsProfile::saveFailures() {
    QFETCH(QString, setup);
    QFETCH(QString, message);
    const std::string old = "[Settings]\r\nParseFrom=#old#\r\n\r\n[Mine]\r\nk=v\r\n";
    std::string path = Path("p.ini");
    bool keepsOld = false;
    if (setup == "readonly") {
        // Replacing a file by renaming another over it needs write permission on the directory
        // only. The expected error therefore requires the save to respect the mode of the file
        // itself.
        Spit(path, old);
        QCOMPARE(::chmod(path.c_str(), 0444), 0);
        keepsOld = true;
    } else if (setup == "missingdir") {
        path = Path("none/p.ini");
    } else if (setup == "parentfile") {
        Spit(Path("file"), "x");
        path = Path("file/p.ini");
    } else if (setup == "proc") {
        // New files cannot be created in /proc, not even by root, so this row does not depend on
        // who runs the tests.
        path = "/proc/sortivo-settings-test.ini";
    } else if (setup == "directory") {
        QVERIFY(QDir(dir_->path()).mkdir("d.ini"));
        path = Path("d.ini");
    } else if (setup == "full") {
        // Not every system has this device. Without the check the save would try to create a plain
        // file of that name and fail with another message.
        if (::access("/dev/full", W_OK) != 0)
            QSKIP("/dev/full is not available here");
        path = "/dev/full";
    }

    SettingsValues values;
    values.parseFrom = "new";
    try {
        sortivo::SaveSettingsToFile(path, values);
        QFAIL("the save should have failed");
    } catch (const sortivo::Error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString(message).replace("%1", QString::fromStdString(path)));
    }
    // A failed save must leave the former profile byte for byte as it was, the user's own [Mine]
    // section included.
    if (keepsOld)
        QCOMPARE(Slurp(path), old);
    QVERIFY(!QFile::exists("/proc/sortivo-settings-test.ini"));
    // Files with a leading dot need QDir::Hidden to be listed. The check takes such a name as a
    // temporary file of the save, since the test creates none itself.
    const QStringList left =
        QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : left)
        QVERIFY2(!name.startsWith('.'), qPrintable("temporary file left behind: " + name));
}

void TstSettingsProfile::saveIntoReadOnlyDirectory() {
    const std::string sub = Path("ro");
    QVERIFY(QDir(dir_->path()).mkdir("ro"));
    const std::string path = sub + "/p.ini";
    const std::string old = "[Settings]\r\nParseFrom=#old#\r\n";
    Spit(path, old);
    // The file stays writable and only its directory is locked, so the save could write into it
    // directly. The test expects an error and the old bytes instead.
    QCOMPARE(::chmod(sub.c_str(), 0555), 0);
    const std::string probe = sub + "/probe";
    // Root may write in spite of the mode, and then the save would succeed. A trial file finds
    // that out; it is removed and the test is skipped.
    if (std::FILE* f = std::fopen(probe.c_str(), "w")) {
        std::fclose(f);
        std::remove(probe.c_str());
        ::chmod(sub.c_str(), 0755);
        QSKIP("directory permissions do not stop this user (running as root)");
    }
    SettingsValues values;
    try {
        sortivo::SaveSettingsToFile(path, values);
        QFAIL("the save should have failed");
    } catch (const sortivo::Error& e) {
        QCOMPARE(std::string(e.what()), "Unable to create file \"" + path + "\"");
    }
    // The old bytes are checked while the directory is still locked. Its mode is opened again
    // afterwards, since the temporary directory could not delete the file inside it otherwise.
    QCOMPARE(Slurp(path), old);
    ::chmod(sub.c_str(), 0755);
}

void TstSettingsProfile::loadFailures() {
    // A directory, and a pipe (which could keep a load waiting): nothing to read,
    // reported rather than taken as an empty profile.
    QVERIFY(QDir(dir_->path()).mkdir("d.ini"));
    // Opening a pipe for reading normally waits until some process opens it for writing. No one
    // does here, so a load that did not check the kind of file first would hang the test.
    QVERIFY(::mkfifo(Path("p.ini").c_str(), 0600) == 0);
    RecordingTarget target;
    for (const char* name : {"d.ini", "p.ini"}) {
        try {
            sortivo::LoadSettingsFromFile(Path(name), target);
            QFAIL("the load should have failed");
        } catch (const sortivo::Error& e) {
            QCOMPARE(std::string(e.what()), "Unable to open file \"" + Path(name) + "\"");
        }
    }
    // Both failures come before the first setter call, so the target is untouched. That also lets
    // the same target be used for the next load and compared with the plain defaults.
    QVERIFY(target.log.empty());

    // A device holds no profile: every default applies.
    sortivo::LoadSettingsFromFile("/dev/null", target);
    QCOMPARE(QByteArray::fromStdString(target.log), kDefaultsLog);
}

// "Repeats are extra tickets" is read (default off) and written only once it
// is on or the profile holds it: a profile that never used it is saved byte
// for byte as before, and a value turned off is not left behind as on.
void TstSettingsProfile::repeatsAreTickets_data() {
    QTest::addColumn<QByteArray>("before"); // the profile before the save; null: none
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("line"); // what the saved profile holds; empty: no such key
    // The head has no repeats key, so each row shows by itself whether the key was there before
    // the save.
    const QByteArray head = "[Settings]\r\nHowManyWinners=2\r\n";
    QTest::newRow("off, never used") << head << false << QByteArray();
    QTest::newRow("off, no profile") << QByteArray() << false << QByteArray();
    QTest::newRow("on") << head << true << QByteArray("RepeatsAreTickets=-1\r\n");
    QTest::newRow("turned off") << head + "RepeatsAreTickets=-1\r\n"
                                << false << QByteArray("RepeatsAreTickets=0\r\n");
    // The key in the profile is in small letters. It is updated where it stands and keeps that
    // spelling, so the expected line does too.
    QTest::newRow("on, written as kept") << head + "repeatsaretickets=0\r\n"
                                         << true << QByteArray("repeatsaretickets=-1\r\n");
}

void TstSettingsProfile::repeatsAreTickets() {
    QFETCH(QByteArray, before);
    QFETCH(bool, on);
    QFETCH(QByteArray, line);
    std::remove(Path("p.ini").c_str());
    if (!before.isNull())
        Spit(Path("p.ini"), before.toStdString());
    // Holds for a missing file as well, which loads as off. The search respects case, and that is
    // enough: the row with the small spelling holds 0 and has to load as off.
    QCOMPARE(Load(Path("p.ini")).repeatsAreTickets, before.contains("RepeatsAreTickets=-1"));
    SettingsValues values;
    values.repeatsAreTickets = on;
    // As in saveEqualsTheModelsSave, the model is read before the save changes the file. Both ways
    // of saving must agree on when the key is written.
    sortivo::IniFile model = sortivo::IniFile::ReadFromFile(Path("p.ini"));
    sortivo::StoreSettings(model, values);
    sortivo::SaveSettingsToFile(Path("p.ini"), values);
    const QByteArray saved = QByteArray::fromStdString(Slurp(Path("p.ini")));
    QCOMPARE(saved, QByteArray::fromStdString(model.Serialize()));
    // Lower-casing catches the key in any spelling, so "no such key" cannot be met by a key
    // written in another case.
    if (line.isEmpty())
        QVERIFY(!saved.toLower().contains("repeatsaretickets"));
    else
        QVERIFY2(saved.contains(line), saved.constData());
    // Loading the saved file closes the circle: off has to come back as off whether the key is
    // missing or holds 0.
    QCOMPARE(Load(Path("p.ini")).repeatsAreTickets, on);
}

QTEST_APPLESS_MAIN(TstSettingsProfile)
#include "tst_settings_profile.moc"
