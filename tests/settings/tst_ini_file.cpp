/*
 * Checks INI parsing, lookup, editing and file access through IniFile. The table-driven tests pair
 * a _data method, which lays out rows of raw bytes, with a method of the same name that runs once
 * per row and parses the input, reads or writes one key where needed, and compares the outcome. A
 * parsed model is mostly judged by its serialized form, so a wrong result there can come from
 * Parse or from Serialize. The property test runs both over random bytes, and the last two tests
 * use real files in a temporary directory. The tests share no state and can run in any order.
 */
#include "settings/ini_file.h"
#include "support/files.h"
#include "textio/error.h"

#include <QtTest>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

using sortivo::IniFile;

namespace {

// Carries the length across, so a row with a zero byte inside reaches the parser whole; going
// through a C string would cut it there.
std::string Bytes(const QByteArray& a) {
    return a.toStdString();
}

} // namespace

// Qt Test finds its test functions among the private slots. A slot ending in _data fills the table
// for the slot named before the suffix and is not run as a test itself. A new test must be
// declared here as a slot, or it is not run.
class TstIniFile : public QObject {
    Q_OBJECT

  private slots:
    void parseAndRewrite_data();
    void parseAndRewrite();
    void readString_data();
    void readString();
    void writeStrings_data();
    void writeStrings();
    void roundTripProperty();
    void readFromFile();
    void writeToFile();
};

// What a file reads as, shown by how it is written back.
void TstIniFile::parseAndRewrite_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("rewritten");

    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    // A line holding only bytes that trimming removes counts as empty and leaves no entry, so not
    // even a line end is written back.
    QTest::newRow("only blank lines") << QByteArray("\r\n \n\t\r") << QByteArray("");
    QTest::newRow("one section, no final line end") << QByteArray("[S]\nk=v") << QByteArray("[S]\r\nk=v\r\n");
    QTest::newRow("CR alone ends a line")
        << QByteArray("[S]\rk=v\rj=w") << QByteArray("[S]\r\nk=v\r\nj=w\r\n");
    // LF CR may be taken as one line end or as two with an empty line between them; empty lines
    // are dropped, so the result is the same.
    QTest::newRow("CR LF and LF CR") << QByteArray("[S]\r\nk=v\n\rj=w\r\n")
                                     << QByteArray("[S]\r\nk=v\r\nj=w\r\n");
    // Blank lines of the input are not kept. The writer puts one before each section but the
    // first, which is why the empty section [B] is still followed by one.
    QTest::newRow("empty line between sections only")
        << QByteArray("[A]\na=1\n\n\n[B]\n[C]\nc=3\n")
        << QByteArray("[A]\r\na=1\r\n\r\n[B]\r\n\r\n[C]\r\nc=3\r\n");
    // The length 23 is given because the input holds a zero byte, at which a constructor taking
    // only the pointer would stop. Line, key and value are each trimmed: the second line gives key
    // "k" and value "\x7f v", since 0x7f lies above 0x20 and ends the trimming.
    QTest::newRow("trimming bytes up to 0x20")
        << QByteArray("\x01\x1f [S] \t\n\x00 k \x02= \x7f v \x20\x0b\n", 23)
        << QByteArray("[S]\r\nk=\x7f v\r\n");
    QTest::newRow("0x21 is not trimmed") << QByteArray("[S]\n!k=v!\n") << QByteArray("[S]\r\n!k=v!\r\n");
    QTest::newRow("split at the first equals sign")
        << QByteArray("[S]\nk = a = b\n") << QByteArray("[S]\r\nk=a = b\r\n");
    // A line without "=" becomes a value with an empty key, so the writer puts "=" in front. That
    // form is stable: "=loose text" reads back as the same entry.
    QTest::newRow("line without equals sign has an empty key")
        << QByteArray("[S]\nloose text\n=v\n=\n") << QByteArray("[S]\r\n=loose text\r\n=v\r\n=\r\n");
    QTest::newRow("lines before the first section are dropped")
        << QByteArray("k=v\njunk\n[S]\nk=w\n") << QByteArray("[S]\r\nk=w\r\n");
    // A line starting with ";" before the first header opens the block, and from there lines are
    // kept whole, "k=v" included. Inside a section a comment line is kept too, and gets no "=" in
    // front as other lines without one do.
    QTest::newRow("comment block takes every line up to the first section")
        << QByteArray("  ;top\nk=v\n;second\n[S]\n;inner\nk=w\n")
        << QByteArray(";top\r\nk=v\r\n;second\r\n[S]\r\n;inner\r\nk=w\r\n");
    QTest::newRow("comment block alone") << QByteArray(";c\n;d\n") << QByteArray(";c\r\n;d\r\n");
    QTest::newRow("comment after a dropped line still opens the block")
        << QByteArray("junk\n;c\n[S]\n") << QByteArray(";c\r\n[S]\r\n");
    // The line is trimmed before it is tested for a header, but the name between the brackets is
    // not. Only the outer brackets are taken off, so [[x]] names the section "[x]".
    QTest::newRow("section names are not trimmed")
        << QByteArray("[ S ]\n[]\n[[x]]\n") << QByteArray("[ S ]\r\n\r\n[]\r\n\r\n[[x]]\r\n");
    // A header needs "[" first and "]" last. "[x" and "y]" fail that and have no "=", so they get
    // an empty key, while "[x=y" splits into key "[x" and value "y".
    QTest::newRow("bracket lines that are no header")
        << QByteArray("[S]\n[x\ny]\n[x=y\n") << QByteArray("[S]\r\n=[x\r\n=y]\r\n[x=y\r\n");
    QTest::newRow("quotes stay in the file")
        << QByteArray("[S]\nk=\"v\"\n") << QByteArray("[S]\r\nk=\"v\"\r\n");
    QTest::newRow("byte-order mark is skipped")
        << QByteArray("\xEF\xBB\xBF[S]\r\nk=v\r\n") << QByteArray("[S]\r\nk=v\r\n");
    QTest::newRow("byte-order mark then comment")
        << QByteArray("\xEF\xBB\xBF;c\r\n[S]\r\n") << QByteArray(";c\r\n[S]\r\n");
    QTest::newRow("byte-order mark only at the start")
        << QByteArray("[S]\n\xEF\xBB\xBFk=v\n") << QByteArray("[S]\r\n\xEF\xBB\xBFk=v\r\n");
    // Two of the three mark bytes are not skipped, so the line starts with 0xEF instead of "[" and
    // is no header. With no section open it is dropped, which leaves nothing to write.
    QTest::newRow("partial byte-order mark is content") << QByteArray("\xEF\xBB[S]\n") << QByteArray("");
    QTest::newRow("0x1A and high bytes are ordinary")
        << QByteArray("[S]\nk=a\x1a\xff\n") << QByteArray("[S]\r\nk=a\x1a\xff\r\n");
}

void TstIniFile::parseAndRewrite() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, rewritten);
    const IniFile ini = IniFile::Parse(Bytes(input));
    QCOMPARE(QByteArray::fromStdString(ini.Serialize()), rewritten);
}

void TstIniFile::readString_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected"); // "<default>" when the lookup misses

    const QByteArray simple("[Settings]\nParseFrom=#x#\n");
    QTest::newRow("exact") << simple << QByteArray("Settings") << QByteArray("ParseFrom")
                           << QByteArray("#x#");
    QTest::newRow("any ASCII case") << QByteArray("[SETTINGS]\nparsefrom=#x#\n") << QByteArray("settings")
                                    << QByteArray("PARSEFROM") << QByteArray("#x#");
    // The two names are the UTF-8 forms of one letter, small and capital, and differ only in the
    // last byte, 0xA9 against 0x89. Folding stops at ASCII letters, so the lookup misses.
    QTest::newRow("no folding beyond ASCII") << QByteArray("[\xC3\xA9]\nk=v\n") << QByteArray("\xC3\x89")
                                             << QByteArray("k") << QByteArray("<default>");
    QTest::newRow("length must match")
        << simple << QByteArray("Settings ") << QByteArray("ParseFrom") << QByteArray("<default>");
    QTest::newRow("missing key") << simple << QByteArray("Settings") << QByteArray("ParseTo")
                                 << QByteArray("<default>");
    QTest::newRow("present but empty")
        << QByteArray("[S]\nk=\n") << QByteArray("S") << QByteArray("k") << QByteArray("");
    // The lookup settles on the first section whose name matches. It does not go on to the second
    // [s] when the key is missing there, so b=3 is out of reach.
    QTest::newRow("first section wins") << QByteArray("[S]\na=1\n[s]\na=2\nb=3\n") << QByteArray("S")
                                        << QByteArray("b") << QByteArray("<default>");
    QTest::newRow("first key wins") << QByteArray("[S]\nk=1\nK=2\n") << QByteArray("S") << QByteArray("k")
                                    << QByteArray("1");
    // Empty names find nothing, although such entries stay in the model and are written back, as
    // the rows for "[]" and "=v" in parseAndRewrite_data show.
    QTest::newRow("empty section name never matches")
        << QByteArray("[]\nk=v\n") << QByteArray("") << QByteArray("k") << QByteArray("<default>");
    QTest::newRow("empty key never matches")
        << QByteArray("[S]\n=v\n") << QByteArray("S") << QByteArray("") << QByteArray("<default>");
    QTest::newRow("section starting with ; never matches")
        << QByteArray("[;S]\nk=v\n") << QByteArray(";S") << QByteArray("k") << QByteArray("<default>");
    QTest::newRow("comment never matches as key")
        << QByteArray("[S]\n;k=v\n") << QByteArray("S") << QByteArray(";k") << QByteArray("<default>");
    QTest::newRow("comment block never matches")
        << QByteArray(";c\nk=v\n") << QByteArray(";c") << QByteArray("k") << QByteArray("<default>");
    QTest::newRow("section inside a name is kept whole")
        << QByteArray("[a]b]\nk=v\n") << QByteArray("a]b") << QByteArray("k") << QByteArray("v");
    QTest::newRow("double quotes") << QByteArray("[S]\nk=\"Bob\"\n") << QByteArray("S") << QByteArray("k")
                                   << QByteArray("Bob");
    QTest::newRow("single quotes") << QByteArray("[S]\nk='Bob'\n") << QByteArray("S") << QByteArray("k")
                                   << QByteArray("Bob");
    // Quotes are removed on lookup, after the parser has trimmed the raw value, so blanks inside
    // them survive. The model itself keeps the quotes, or a rewrite would lose them.
    QTest::newRow("quotes keep inner blanks")
        << QByteArray("[S]\nk=\" 5 \"\n") << QByteArray("S") << QByteArray("k") << QByteArray(" 5 ");
    QTest::newRow("only one pair removed")
        << QByteArray("[S]\nk=''a''\n") << QByteArray("S") << QByteArray("k") << QByteArray("'a'");
    QTest::newRow("empty quotes") << QByteArray("[S]\nk=\"\"\n") << QByteArray("S") << QByteArray("k")
                                  << QByteArray("");
    // A pair takes two characters. Without a length check this single quote would count as both
    // its own start and its own end.
    QTest::newRow("lone quote") << QByteArray("[S]\nk=\"\n") << QByteArray("S") << QByteArray("k")
                                << QByteArray("\"");
    QTest::newRow("mismatched quotes")
        << QByteArray("[S]\nk=\"a'\n") << QByteArray("S") << QByteArray("k") << QByteArray("\"a'");
    QTest::newRow("quote only at one end")
        << QByteArray("[S]\nk=\"a\n") << QByteArray("S") << QByteArray("k") << QByteArray("\"a");
}

void TstIniFile::readString() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    const IniFile ini = IniFile::Parse(Bytes(input));
    // No row stores the text "<default>", so a missed lookup can be told from a key that is
    // present with an empty value.
    QCOMPARE(QByteArray::fromStdString(ini.ReadString(Bytes(section), Bytes(key), "<default>")), expected);
}

void TstIniFile::writeStrings_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("rewritten");

    QTest::newRow("into an empty file") << QByteArray("") << QByteArray("S") << QByteArray("k")
                                        << QByteArray("v") << QByteArray("[S]\r\nk=v\r\n");
    QTest::newRow("update keeps the stored key and place")
        << QByteArray("[s]\nKEY=1\nother=2\n") << QByteArray("S") << QByteArray("key") << QByteArray("9")
        << QByteArray("[s]\r\nKEY=9\r\nother=2\r\n");
    QTest::newRow("only the first matching entry changes")
        << QByteArray("[S]\nk=1\nk=2\n") << QByteArray("S") << QByteArray("k") << QByteArray("9")
        << QByteArray("[S]\r\nk=9\r\nk=2\r\n");
    // The new key goes to the end of the first [S], not to the last one. A lookup also stops at
    // the first, so the key is found again.
    QTest::newRow("append to the first matching section")
        << QByteArray("[S]\na=1\n[T]\n[S]\n") << QByteArray("s") << QByteArray("b") << QByteArray("2")
        << QByteArray("[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\n\r\n[S]\r\n");
    QTest::newRow("new section goes last, after the comment block")
        << QByteArray(";c\n[T]\nx=1\n") << QByteArray("S") << QByteArray("k") << QByteArray("v")
        << QByteArray(";c\r\n[T]\r\nx=1\r\n\r\n[S]\r\nk=v\r\n");
    QTest::newRow("after only a comment block") << QByteArray(";c\n") << QByteArray("S") << QByteArray("k")
                                                << QByteArray("v") << QByteArray(";c\r\n[S]\r\nk=v\r\n");
    // A stored comment cannot be matched as a key, so an entry is appended. Written out as ";k=v"
    // it starts with ";", and the next read takes it as a comment.
    QTest::newRow("a comment is not the key")
        << QByteArray("[S]\n;k\n") << QByteArray("S") << QByteArray(";k") << QByteArray("v")
        << QByteArray("[S]\r\n;k\r\n;k=v\r\n");
    QTest::newRow("empty value") << QByteArray("[S]\nk=v\n") << QByteArray("S") << QByteArray("k")
                                 << QByteArray("") << QByteArray("[S]\r\nk=\r\n");
    // WriteStrings neither quotes nor trims. Read again, this line has its outer blanks trimmed to
    // 'x' and its quotes removed on lookup, which gives x; a caller that needs the blanks back has
    // to wrap the value first.
    QTest::newRow("value written as given") << QByteArray("") << QByteArray("S") << QByteArray("k")
                                            << QByteArray(" 'x' ") << QByteArray("[S]\r\nk= 'x' \r\n");
    QTest::newRow("empty section name is ignored") << QByteArray("[S]\n") << QByteArray("") << QByteArray("k")
                                                   << QByteArray("v") << QByteArray("[S]\r\n");
    QTest::newRow("empty key is ignored") << QByteArray("[S]\n") << QByteArray("S") << QByteArray("")
                                          << QByteArray("v") << QByteArray("[S]\r\n");
}

void TstIniFile::writeStrings() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, rewritten);
    IniFile ini = IniFile::Parse(Bytes(input));
    ini.WriteStrings(Bytes(section), {{Bytes(key), Bytes(value)}});
    QCOMPARE(QByteArray::fromStdString(ini.Serialize()), rewritten);
}

// Reading what was written gives back the same model, and writing that again
// gives the same bytes; writing keys in one batch equals writing them one by one.
void TstIniFile::roundTripProperty() {
    static const char alphabet[] = "[]=;#\"' \t\r\nabAB";
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 120);
    // sizeof counts the closing zero byte: 16 bytes for 15 characters, so the highest index drawn
    // is 14.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
    const char* names[] = {"a", "A", "b", "ab", ";a", "[a]", "a b"};
    std::uniform_int_distribution<int> pickName(0, static_cast<int>(std::size(names)) - 1);

    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        const int n = length(random);
        for (int i = 0; i < n; ++i)
            bytes += alphabet[pick(random)];

        // The random bytes may be untidy, while written is the tidy form. Parsing it must give an
        // equal model and the same bytes again, so repeated saves do not drift.
        const IniFile first = IniFile::Parse(bytes);
        const std::string written = first.Serialize();
        const IniFile second = IniFile::Parse(written);
        if (!(second == first))
            QFAIL(qPrintable("model changed after a write: " +
                             QByteArray::fromStdString(bytes).toPercentEncoding()));
        if (second.Serialize() != written)
            QFAIL(
                qPrintable("second write differs: " + QByteArray::fromStdString(bytes).toPercentEncoding()));

        // Both copies start from the same model and get the same four pairs. Names repeat, also in
        // another case, so the batch has to let a later pair update an entry that an earlier pair
        // of the same batch added.
        IniFile one = first;
        std::vector<std::pair<std::string, std::string>> pairs;
        const std::string section = names[pickName(random)];
        for (int i = 0; i < 4; ++i) {
            pairs.emplace_back(names[pickName(random)], std::to_string(i));
            one.WriteStrings(section, {pairs.back()});
        }
        IniFile batch = first;
        batch.WriteStrings(section, pairs);
        if (!(batch == one))
            QFAIL(qPrintable("batch write differs: " + QByteArray::fromStdString(bytes).toPercentEncoding()));
    }
}

void TstIniFile::readFromFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string base = dir.path().toStdString();

    // A missing file, a missing directory and a path below a plain file all read as an empty model
    // and not as an error.
    QVERIFY(IniFile::ReadFromFile(base + "/missing.ini").Sections().empty());
    QVERIFY(IniFile::ReadFromFile(base + "/no/such/dir.ini").Sections().empty());
    Spit(base + "/file", "x");
    QVERIFY(IniFile::ReadFromFile(base + "/file/below.ini").Sections().empty());
    QVERIFY(IniFile::ReadFromFile("/dev/zero").Sections().empty()); // would never end if read

    try {
        // A directory exists but cannot be read as a file, so it is reported; treating it like a
        // missing file would hide a wrong path.
        IniFile::ReadFromFile(base);
        QFAIL("read a directory");
    } catch (const sortivo::Error& e) {
        QCOMPARE(std::string(e.what()), "Unable to open file \"" + base + "\"");
    }

    Spit(base + "/p.ini", "[S]\r\nk=v");
    const IniFile ini = IniFile::ReadFromFile(base + "/p.ini");
    QCOMPARE(ini.ReadString("S", "k", ""), std::string("v"));
}

void TstIniFile::writeToFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.path().toStdString() + "/p.ini";
    Spit(path, "\xEF\xBB\xBF[S]\nk=v\n");
    IniFile ini = IniFile::ReadFromFile(path);
    ini.WriteStrings("S", {{"j", "w"}});
    ini.WriteToFile(path);
    QCOMPARE(Slurp(path), std::string("[S]\r\nk=v\r\nj=w\r\n")); // no byte-order mark written
    // Hidden entries are listed too, so a temporary file left by the write would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"p.ini"});
}

// Provides a main() that creates no application object. The .moc file is included below because
// the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_APPLESS_MAIN(TstIniFile)
#include "tst_ini_file.moc"
