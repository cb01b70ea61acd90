#include "textio/error.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace sortivo;
using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(Lines)

namespace {

std::string Bytes(const char* s, size_t n) {
    return std::string(s, n);
}

std::string ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll().toStdString();
}

void WriteRaw(const QString& path, const std::string& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

Lines ReadFileLines(const std::string& path) {
    Lines lines;
    ReadTextLines(path, [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Saves the bytes the way every save of the program does.
void Save(const std::string& path, std::string_view bytes) {
    SafeFileWriter out(path);
    out.Write(bytes);
    out.Commit();
}

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestTextIo : public QObject {
    Q_OBJECT

  private slots:
    void splitLines_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Lines>("expected");
        QTest::newRow("empty file has no lines") << QByteArray("") << Lines{};
        QTest::newRow("last line without terminator") << QByteArray("Ann") << Lines{"Ann"};
        QTest::newRow("no extra line after final LF") << QByteArray("Ann\n") << Lines{"Ann"};
        QTest::newRow("CR LF is one line end") << QByteArray("Ann\r\nBob\r\n") << Lines{"Ann", "Bob"};
        QTest::newRow("CR alone ends a line") << QByteArray("Ann\rBob\r") << Lines{"Ann", "Bob"};
        QTest::newRow("LF CR is two line ends") << QByteArray("Ann\n\rBob") << Lines{"Ann", "", "Bob"};
        QTest::newRow("CR CR LF") << QByteArray("Ann\r\r\nBob") << Lines{"Ann", "", "Bob"};
        QTest::newRow("blank lines count") << QByteArray("\n\nA\n") << Lines{"", "", "A"};
        QTest::newRow("0x1A ends the file") << QByteArray("Ann\nBo\x1A"
                                                          "b\nCid\n")
                                            << Lines{"Ann", "Bo"};
        QTest::newRow("0x1A at a line start adds nothing") << QByteArray("Ann\n\x1A"
                                                                         "Bob")
                                                           << Lines{"Ann"};
        QTest::newRow("0x1A first") << QByteArray("\x1A"
                                                  "Ann")
                                    << Lines{};
        QTest::newRow("TAB and NUL stay") << QByteArray("A\tB\0C\n", 6) << Lines{Bytes("A\tB\0C", 5)};
        QTest::newRow("byte-order mark stays") << QByteArray("\xEF\xBB\xBF"
                                                             "Ann\n")
                                               << Lines{"\xEF\xBB\xBF"
                                                        "Ann"};
        QTest::newRow("bytes are not decoded")
            << QByteArray("J\xF6rg\n\xFF\xFE") << Lines{"J\xF6rg", "\xFF\xFE"};
    }

    // Every split of the input into two blocks, and byte-by-byte feeding, must
    // give the lines of the whole: a CR LF pair or a long line may straddle the
    // block boundary of the file reader.
    void splitLines() {
        QFETCH(QByteArray, input);
        QFETCH(Lines, expected);
        const std::string_view all(input.constData(), size_t(input.size()));
        QCOMPARE(SplitTextLines(all), expected);
        for (size_t cut = 0; cut <= all.size(); ++cut) {
            Lines got;
            auto keep = [&](std::string_view l) { got.emplace_back(l); };
            LineSplitter s;
            s.Feed(all.substr(0, cut), keep);
            s.Feed(all.substr(cut), keep);
            s.Finish(keep);
            QVERIFY2(got == expected, qPrintable(QString("split at %1").arg(cut)));
        }
        Lines got;
        auto keep = [&](std::string_view l) { got.emplace_back(l); };
        LineSplitter s;
        for (char c : all)
            s.Feed(std::string_view(&c, 1), keep);
        s.Finish(keep);
        QCOMPARE(got, expected);
    }

    // The pieces of whole lines the name scanner reads must, for every read
    // size, join to the stream up to 0x1A and split neither a line nor a CR LF
    // pair: splitting each piece alone gives the lines of the whole.
    void wholeLinePieces_data() { splitLines_data(); }
    void wholeLinePieces() {
        QFETCH(QByteArray, input);
        QFETCH(Lines, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        WriteRaw(path, input.toStdString());
        const std::string_view all(input.constData(), size_t(input.size()));
        const std::string_view stream = all.substr(0, std::min(all.find('\x1A'), all.size()));
        for (size_t readSize : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(4096)}) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            QVERIFY(fd >= 0);
            std::vector<std::string> pieces;
            ReadWholeLines(
                fd, [&pieces](std::string_view piece) { pieces.emplace_back(piece); }, readSize);
            ::close(fd);
            std::string joined;
            Lines lines;
            for (const std::string& piece : pieces) {
                QVERIFY(!piece.empty());
                joined += piece;
                for (std::string& line : SplitTextLines(piece))
                    lines.push_back(std::move(line));
            }
            const QString where = QString("read size %1").arg(readSize);
            QVERIFY2(joined == stream, qPrintable(where));
            QVERIFY2(lines == expected, qPrintable(where));
        }
    }

    // The vectorised search must find what a plain search finds, wherever the
    // match falls against its 16-byte steps, with bytes of every kind around.
    void byteSearch_agreesWithPlainSearch() {
        std::mt19937 random(7);
        const std::string alphabet("ab\r\n\0\xFF ", 7);
        auto text = [&](size_t n) {
            std::string s;
            for (size_t i = 0; i < n; ++i)
                s += alphabet[random() % (i % 3 ? 2 : alphabet.size())];
            return s;
        };
        for (int round = 0; round < 20000; ++round) {
            const std::string needle = text(1 + random() % 20);
            std::string hay = text(random() % 90);
            if (round % 2) // plant it, at any offset
                hay.insert(random() % (hay.size() + 1), needle);
            const size_t want = std::string_view(hay).find(needle);
            QCOMPARE(ByteSearcher(needle).Find(hay), want);
            QCOMPARE(FindLineBreak(hay), std::string_view(hay).find_first_of("\r\n"));
        }
    }

    // Counting line ends agrees with splitting into lines, whatever the mix of
    // CR, LF and CR LF and wherever they fall against the 16-byte steps; long
    // texts cross the points where the counts are gathered.
    void countLineEnds_agreesWithSplit() {
        std::mt19937 random(11);
        const std::string alphabet("\r\nab", 4);
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            const size_t n = round < 2900 ? random() % 80 : 4080 * 3 + random() % 100;
            for (size_t i = 0; i < n; ++i)
                text += alphabet[random() % (round % 4 == 0 ? 2 : 4)];
            const bool unterminated = !text.empty() && text.back() != '\r' && text.back() != '\n';
            QCOMPARE(CountLineEnds(text) + (unterminated ? 1 : 0), SplitTextLines(text).size());
        }
    }

    void readFile_acrossBlocks() {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.txt");
        // A line longer than a read block, and a CR LF pair split by the block edge.
        std::string longLine(3 * detail::kReadBlockSize + 17, 'x');
        std::string bytes = longLine + "\n";
        bytes.append(detail::kReadBlockSize * 4 - bytes.size() - 1, 'y');
        bytes += "\r\nlast";
        WriteRaw(path, bytes);
        const Lines lines = ReadFileLines(path.toStdString());
        QCOMPARE(lines.size(), size_t(3));
        QCOMPARE(lines[0], longLine);
        QCOMPARE(lines[1], std::string(detail::kReadBlockSize * 4 - longLine.size() - 2, 'y'));
        QCOMPARE(lines[2], std::string("last"));
    }

    void readErrors_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "nobody.txt"
                                      << "File not found";
        QTest::newRow("missing directory") << "nodir/nobody.txt"
                                           << "Invalid filename";
        QTest::newRow("directory as file") << "sub"
                                           << "Access denied";
        QTest::newRow("file used as directory") << "plain.txt/x"
                                                << "Invalid filename";
    }
    void readErrors() {
        QFETCH(QString, relativePath);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        WriteRaw(dir.filePath("plain.txt"), "x");
        const std::string path = dir.filePath(relativePath).toStdString();
        QCOMPARE(ErrorOf([&] { ReadFileLines(path); }), message);
    }

    // A pipe nobody writes to reads as empty instead of waiting forever.
    void pipeWithoutWriter_readsEmpty() {
        QTemporaryDir dir;
        const QString path = dir.filePath("fifo");
        QVERIFY(::mkfifo(path.toLocal8Bit().constData(), 0600) == 0);
        QCOMPARE(ReadFileLines(path.toStdString()), Lines{});
    }

    void fileErrorMessages_data() {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("message");
        QTest::newRow("ENOENT") << ENOENT << "File not found";
        QTest::newRow("ENOTDIR") << ENOTDIR << "Invalid filename";
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << "Invalid filename";
        QTest::newRow("EMFILE") << EMFILE << "Too many open files";
        QTest::newRow("EACCES") << EACCES << "Access denied";
        QTest::newRow("EROFS") << EROFS << "Access denied";
        QTest::newRow("EBADF") << EBADF << "Invalid file handle";
        QTest::newRow("ENOSPC") << ENOSPC << "Disk Full";
        QTest::newRow("EIO padded to three digits") << EIO << "Unknown Run-Time error : 005";
        QTest::newRow("wide numbers kept whole") << 1234 << "Unknown Run-Time error : 1234";
    }
    void fileErrorMessages() {
        QFETCH(int, err);
        QFETCH(QString, message);
        QCOMPARE(QString::fromStdString(FileErrorMessage(err)), message);
    }

    // The file holds exactly the bytes written, pieces small and large (past
    // the writer's buffer) in order; nothing written gives an empty file.
    void safeWriter_exactBytes() {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        const std::string big(3 << 20, 'z');
        {
            SafeFileWriter out(path.toStdString());
            out.Write("Ann\r\n");
            out.Write(Bytes("B\0\xFF\r\n", 5));
            out.Write(big);
            out.Write("");
            out.Write("end");
            out.Commit();
        }
        QCOMPARE(ReadAll(path), "Ann\r\n" + Bytes("B\0\xFF\r\n", 5) + big + "end");
        Save(path.toStdString(), "");
        QCOMPARE(ReadAll(path), std::string());
        QCOMPARE(Entries(dir.path()), QStringList{"out.txt"}); // no temporary left behind
    }

    void writeFailures_keepOldFile_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing directory") << "nodir/out.txt"
                                           << "Invalid filename";
        QTest::newRow("directory as target") << "sub"
                                             << "Access denied";
        QTest::newRow("file used as directory") << "old.txt/x"
                                                << "Invalid filename";
        QTest::newRow("trailing slash") << "old.txt/"
                                        << "Invalid filename";
    }
    void writeFailures_keepOldFile() {
        QFETCH(QString, relativePath);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        WriteRaw(dir.filePath("old.txt"), "precious\r\n");
        const std::string path = dir.filePath(relativePath).toStdString();
        QCOMPARE(ErrorOf([&] { Save(path, "new\r\n"); }), message);
        QCOMPARE(ReadAll(dir.filePath("old.txt")), std::string("precious\r\n"));
        QCOMPARE(Entries(dir.path()), (QStringList{"old.txt", "sub"}));
    }

    // A writer abandoned half-way (an exception between writes) leaves the old
    // file as it was.
    void abandonedWrite_keepsOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.txt");
        WriteRaw(path, "precious");
        {
            SafeFileWriter out(path.toStdString());
            out.Write(std::string(3 << 20, 'z')); // past the buffer, so bytes reach the disk
        }
        QCOMPARE(ReadAll(path), std::string("precious"));
        QCOMPARE(Entries(dir.path()), QStringList{"old.txt"});
    }

    void fullDisk_reported() {
        if (!QFile::exists("/dev/full"))
            QSKIP("/dev/full is not available on this system");
        QCOMPARE(ErrorOf([] { Save("/dev/full", "Ann\r\n"); }), QString("Disk Full"));
        struct stat st {};
        QVERIFY(::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)); // the device is not replaced
    }

    void replace_keepsModeAndLink() {
        QTemporaryDir dir;
        const QString real = dir.filePath("real.txt");
        WriteRaw(real, "old");
        QVERIFY(::chmod(real.toLocal8Bit().constData(), 0640) == 0);
        const QString link = dir.filePath("link.txt");
        QVERIFY(QFile::link(real, link));
        Save(link.toStdString(), "new\r\n");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadAll(real), std::string("new\r\n"));
        struct stat st {};
        QVERIFY(::stat(real.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);
    }

    // A link whose file does not exist yet gets that file; the link stays.
    void danglingLink_createsItsTarget() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString link = dir.filePath("link.txt");
        QVERIFY(QFile::link("sub/real.txt", link)); // relative to the link's directory
        Save(link.toStdString(), "new\r\n");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadAll(dir.filePath("sub/real.txt")), std::string("new\r\n"));
    }

    void readOnlyFile_notReplaced() {
        QTemporaryDir dir;
        const QString path = dir.filePath("ro.txt");
        WriteRaw(path, "keep");
        QVERIFY(::chmod(path.toLocal8Bit().constData(), 0444) == 0);
        QCOMPARE(ErrorOf([&] { Save(path.toStdString(), "new\r\n"); }), QString("Access denied"));
        QCOMPARE(ReadAll(path), std::string("keep"));
    }

    void pipeWithoutReader_failsAtOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath("fifo");
        QVERIFY(::mkfifo(path.toLocal8Bit().constData(), 0600) == 0);
        QCOMPARE(ErrorOf([&] { Save(path.toStdString(), "new\r\n"); }),
                 QString::fromStdString(FileErrorMessage(ENXIO)));
    }

    // A new file gets the mode the umask leaves, as any new file does, and the
    // save neither reads nor changes the process's umask while it runs.
    void newFile_modeFromUmask() {
        QTemporaryDir dir;
        const mode_t previous = ::umask(027);
        const std::string path = dir.filePath("new.txt").toStdString();
        SafeFileWriter out(path);
        QCOMPARE(out.route(), SafeFileWriter::Route::Replace);
        out.Write("x");
        QCOMPARE(::umask(027), mode_t(027));
        out.Commit();
        ::umask(previous);
        struct stat st {};
        QVERIFY(::stat(path.c_str(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);
    }

    // Which way a save goes: a plain file is replaced whole; one with a second
    // name is written in place, so both names see the new bytes.
    void route_followsWhatTheFileIs() {
        QTemporaryDir dir;
        const QString plain = dir.filePath("plain.txt"), linked = dir.filePath("linked.txt");
        WriteRaw(plain, "old");
        WriteRaw(linked, "old");
        QVERIFY(::link(linked.toLocal8Bit().constData(), dir.filePath("second").toLocal8Bit().constData()) ==
                0);
        QCOMPARE(SafeFileWriter(plain.toStdString()).route(), SafeFileWriter::Route::Replace);
        {
            SafeFileWriter out(linked.toStdString());
            QCOMPARE(out.route(), SafeFileWriter::Route::InPlace);
            out.Write("new, and longer");
            out.Commit();
        }
        QCOMPARE(ReadAll(dir.filePath("second")), std::string("new, and longer"));
        QCOMPARE(ReadAll(plain), std::string("old"));
        if (QFile::exists("/dev/null"))
            QCOMPARE(SafeFileWriter("/dev/null").route(), SafeFileWriter::Route::Direct);
    }

    void nameTooLong_isInvalid() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QString(300, 'n')).toStdString();
        QCOMPARE(ErrorOf([&] { Save(path, "x"); }), QString("Invalid filename"));
        QCOMPARE(Entries(dir.path()), QStringList{});
    }

    void numberedLineAndSearch() {
        QCOMPARE(NumberedLine(1, "Ann"), std::string("1 Ann"));
        QCOMPARE(NumberedLine(3, ""), std::string("3 "));
        QCOMPARE(NumberedLine(1000000, "x"), std::string("1000000 x"));
        QCOMPARE(ByteSearcher("by ").Find("posted by Ann on"), size_t(7));
        QCOMPARE(ByteSearcher("").Find("abc"), size_t(0));
        QCOMPARE(ByteSearcher("abcd").Find("abc"), std::string_view::npos);
        QCOMPARE(ByteSearcher(std::string_view("\0b", 2)).Find(std::string_view("a\0b", 3)), size_t(1));
        // Past the short-needle path: the long search keeps the same answers.
        const std::string needle(40, 'n');
        QCOMPARE(ByteSearcher(needle).Find("xx" + needle + "n"), size_t(2));
        QCOMPARE(ByteSearcher(needle).Find(needle.substr(1)), std::string_view::npos);
    }
};

QTEST_GUILESS_MAIN(TestTextIo)
#include "tst_textio.moc"
