#include "textio/error.h"
#include "textio/mapped_lines.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <random>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// The calls by which a save puts bytes on disk and names files, wrapped (the
// test is linked with --wrap for each) so that a test can see their order,
// and can end the process on the spot before any one of them.
struct FileCall {
    enum Kind { Write, Sync, Link, Rename, Unlink } kind;
    dev_t device; // of the file written, synced or named
    ino_t inode;
};
std::vector<FileCall>* g_fileCalls = nullptr; // noted while set
int g_killBeforeCall = 0;                     // the call to die before, counted from 1; 0: none
int g_callsSeen = 0;

void NoteCall(FileCall::Kind kind, const struct stat& st) {
    if (g_killBeforeCall > 0 && ++g_callsSeen == g_killBeforeCall)
        ::raise(SIGKILL);
    if (g_fileCalls)
        g_fileCalls->push_back({kind, st.st_dev, st.st_ino});
}
void NoteFd(FileCall::Kind kind, int fd) {
    struct stat st {};
    if ((g_fileCalls || g_killBeforeCall > 0) && ::fstat(fd, &st) == 0)
        NoteCall(kind, st);
}
// The file a linkat() source names: /proc/self/fd/N, or a name in a folder.
void NoteName(FileCall::Kind kind, int dir, const char* name) {
    int fd = -1;
    if (std::sscanf(name, "/proc/self/fd/%d", &fd) == 1)
        return NoteFd(kind, fd);
    struct stat st {};
    if ((g_fileCalls || g_killBeforeCall > 0) && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        NoteCall(kind, st);
}

} // namespace

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
ssize_t __wrap_write(int fd, const void* data, size_t size) {
    NoteFd(FileCall::Write, fd);
    return __real_write(fd, data, size);
}
ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t at);
ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t at) {
    NoteFd(FileCall::Write, fd);
    return __real_pwrite(fd, data, size, at);
}
ssize_t __real_copy_file_range(int from, off_t* fromAt, int to, off_t* toAt, size_t size, unsigned flags);
ssize_t __wrap_copy_file_range(int from, off_t* fromAt, int to, off_t* toAt, size_t size, unsigned flags) {
    NoteFd(FileCall::Write, to);
    return __real_copy_file_range(from, fromAt, to, toAt, size, flags);
}
int __real_ftruncate(int fd, off_t size);
int __wrap_ftruncate(int fd, off_t size) {
    NoteFd(FileCall::Write, fd);
    return __real_ftruncate(fd, size);
}
int __real_fsync(int fd);
int __wrap_fsync(int fd) {
    NoteFd(FileCall::Sync, fd);
    return __real_fsync(fd);
}
int __real_linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
int __wrap_linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    NoteName(FileCall::Link, fromDir, from);
    return __real_linkat(fromDir, from, toDir, to, flags);
}
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
    NoteName(FileCall::Rename, fromDir, from);
    return __real_renameat(fromDir, from, toDir, to);
}
int __real_unlinkat(int dir, const char* name, int flags);
int __wrap_unlinkat(int dir, const char* name, int flags) {
    NoteName(FileCall::Unlink, dir, name);
    return __real_unlinkat(dir, name, flags);
}
}

namespace {

// The file flags (chattr) of a file, or nothing when it cannot have them.
std::optional<int> FileFlags(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int flags = 0;
    const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return got ? std::optional(flags) : std::nullopt;
}
bool SetFileFlags(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return set;
}

// What a reader of whole-line pieces gives, read after read: each read's
// count, piece and bytes read so far, the progress it told, and how it ended.
struct PieceTrace {
    std::vector<std::string> steps;
    std::string joined; // the pieces
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    QString error;
    bool operator==(const PieceTrace&) const = default;
};

struct ProgressLog final : ReadProgress {
    std::vector<std::pair<uint64_t, uint64_t>>* calls;
    bool Continue(uint64_t done, uint64_t total) override {
        calls->emplace_back(done, total);
        return true;
    }
};

// With endByteByCaller, the mapped reader leaves 0x1A to be found in the
// piece, which is done here as the competitor file's scan does it.
template <class Reader>
PieceTrace TracePieces(const QString& path, size_t readSize, size_t maxLineBytes,
                       const std::function<void(Reader&, size_t)>& afterPiece = {},
                       bool endByteByCaller = false) {
    PieceTrace trace;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        trace.error = "cannot open";
        return trace;
    }
    ProgressLog progress;
    progress.calls = &trace.progress;
    try {
        Reader reader(fd, readSize, &progress, maxLineBytes);
        for (size_t step = 0; !reader.Ended(); ++step) {
            size_t got = 0;
            if constexpr (std::is_same_v<Reader, FileLinesReader>) {
                got = reader.Read(endByteByCaller ? FileLinesReader::EndByte::ByCaller
                                                  : FileLinesReader::EndByte::Searched);
                if (reader.EndByteUnsearched() && reader.Piece().find('\x1A') != std::string_view::npos)
                    reader.EndByteInPiece();
            } else {
                got = reader.Read();
            }
            if (afterPiece)
                afterPiece(reader, step);
            std::string piece(reader.Piece());
            if constexpr (std::is_same_v<Reader, FileLinesReader>) {
                if (!reader.PieceIntact())
                    continue; // the same piece comes again
            }
            trace.steps.push_back(std::to_string(got) + ":" + std::to_string(reader.BytesRead()) + ":" +
                                  (reader.Ended() ? "end:" : "") + piece);
            trace.joined += piece;
        }
    } catch (const Error& e) {
        trace.error = QString::fromUtf8(e.what());
    }
    ::close(fd);
    return trace;
}

QByteArray PieceTraceText(const PieceTrace& t) {
    QByteArray text = "error \"" + t.error.toUtf8() + "\"";
    for (const std::string& step : t.steps)
        text += " | " + QByteArray::fromStdString(step.substr(0, 60)).toPercentEncoding(" :");
    return text;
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

    // A large file's pieces are views into its mapping, which must give
    // exactly what its reads give: the same pieces, bytes read, progress and
    // errors, for every read size, line end, 0x1A and line too long.
    void mappedPieces_sameAsReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<size_t>("readSize");
        QTest::addColumn<size_t>("maxLineBytes");
        const char* const small[] = {"Ann",
                                     "Ann\n",
                                     "Ann\r\nBob\r\n",
                                     "Ann\rBob\r",
                                     "Ann\n\rBob",
                                     "Ann\r\r\nBob",
                                     "\n\nA\n",
                                     "Ann\nBo\x1A"
                                     "b\nCid\n",
                                     "Ann\n\x1A"
                                     "Bob",
                                     "\x1A"
                                     "Ann"};
        for (const char* text : small)
            for (const size_t readSize : {size_t{1}, size_t{2}, size_t{3}, size_t{5}})
                QTest::addRow("\"%s\", reads of %zu", QByteArray(text).toPercentEncoding().constData(),
                              readSize)
                    << QByteArray(text) << readSize << kMaxLineBytes;
        // Larger text of line ends of every kind, blank and long lines, an
        // end-of-file byte far in.
        std::mt19937 random(11);
        const std::string alphabet("ab\r\n\0\xFF ", 7);
        for (const bool withEnd : {false, true}) {
            std::string text;
            while (text.size() < 300000) {
                const size_t length = random() % 50 == 0 ? 9000 + random() % 3000 : random() % 40;
                for (size_t i = 0; i < length; ++i)
                    text += alphabet[random() % (random() % 4 == 0 ? alphabet.size() : 2)];
                text += "\r\n\n\r"[random() % 4];
            }
            if (withEnd)
                text[250000] = '\x1A';
            if (withEnd && random() % 2 == 0)
                text[120000] = '\x1A';
            for (const size_t readSize : {size_t{1000}, size_t{4096}, size_t{65536}})
                for (const size_t maxLine : {kMaxLineBytes, size_t{10000}})
                    QTest::addRow("random text%s, reads of %zu, lines of %zu at most",
                                  withEnd ? " with 0x1A" : "", readSize, maxLine)
                        << QByteArray::fromStdString(text) << readSize << maxLine;
        }
        for (const size_t readSize : {size_t{7}, size_t{4099}}) {
            const QByteArray line(100000, 'x');
            QTest::addRow("a line at the bound, reads of %zu", readSize)
                << ("Ann\r" + line + "\r\nBob") << readSize << size_t{100000};
            QTest::addRow("a line one past the bound, reads of %zu", readSize)
                << ("Ann\n" + line + "x\rBob") << readSize << size_t{100000};
            QTest::addRow("the last line one past the bound, reads of %zu", readSize)
                << ("Ann\n" + line + "x") << readSize << size_t{100000};
        }
    }
    void mappedPieces_sameAsReads() {
        QFETCH(QByteArray, input);
        QFETCH(size_t, readSize);
        QFETCH(size_t, maxLineBytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        WriteRaw(path, input.toStdString());
        const PieceTrace read = TracePieces<WholeLinesReader>(path, readSize, maxLineBytes);
        QVERIFY(!read.steps.empty() || !read.error.isEmpty());
        for (const bool byCaller : {false, true}) {
            const PieceTrace mapped =
                TracePieces<FileLinesReader>(path, readSize, maxLineBytes, {}, byCaller);
            QVERIFY2(mapped == read, PieceTraceText(mapped).constData());
            QVERIFY(mapped.progress == read.progress);
        }
    }

    // A file cut short or grown while its mapping is read: the pieces join
    // to what reading the file then gives, whatever page the cut falls in,
    // and nothing read through the mapping after the cut is let through.
    void mappedPieces_fileShrinksOrGrows_data() {
        QTest::addColumn<int>("atPiece");      // after this piece's read, before its bytes are read
        QTest::addColumn<qint64>("newSize");   // -1: grown; -2: a byte short; -3: a piece's last line end
                                               // overwritten in place
        QTest::addColumn<bool>("oneLongLine"); // the file one line, longer than lines may be
        constexpr qint64 kPage = 4096;
        QTest::newRow("cut to nothing at the first piece") << 0 << qint64(0) << false;
        QTest::newRow("cut inside the current piece, mid-page") << 10 << qint64(10 * 4096 + 1234) << false;
        QTest::newRow("cut at a page's start, further on") << 3 << 40 * kPage << false;
        QTest::newRow("cut mid-page, further on") << 3 << 40 * kPage + 17 << false;
        QTest::newRow("cut a byte short of the end") << 5 << qint64(-2) << false;
        QTest::newRow("grown") << 4 << qint64(-1) << false;
        QTest::newRow("a piece's last line end overwritten") << 6 << qint64(-3) << false;
        // Zero pages for what it lost must not make the line too long.
        QTest::newRow("a line too long, cut short of the bound") << 0 << qint64(100) << true;
    }
    void mappedPieces_fileShrinksOrGrows() {
        QFETCH(int, atPiece);
        QFETCH(qint64, newSize);
        QFETCH(bool, oneLongLine);
        std::mt19937 random(3);
        std::string text;
        while (!oneLongLine && text.size() < 300000)
            text += "posted by m" + std::to_string(random() % 1000) + (random() % 2 ? " on\r\n" : " on\n");
        if (oneLongLine)
            text.assign(40000, 'a');
        const size_t maxLineBytes = oneLongLine ? 3 * 4096 : kMaxLineBytes;
        const std::string grownBy = "posted by Late on\nposted by Later";
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        WriteRaw(path, text);
        const std::string file = QFile::encodeName(path).toStdString();
        // Times well in the past: a change shows in them even within the
        // clock's step.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
        std::string expected = text;
        if (newSize == -1)
            expected += grownBy;
        else if (newSize >= 0 || newSize == -2)
            expected.resize(newSize == -2 ? text.size() - 1 : size_t(newSize));
        size_t pieceStart = 0, lastPiece = 0;
        const PieceTrace trace =
            TracePieces<FileLinesReader>(path, 4096, maxLineBytes, [&](FileLinesReader& reader, size_t step) {
                pieceStart += lastPiece;
                lastPiece = reader.Piece().size();
                if (int(step) != atPiece)
                    return;
                if (newSize == -3) {
                    // The piece was cut at this line end, which is no more.
                    QVERIFY(reader.PieceMapped());
                    const size_t at = pieceStart + reader.Piece().size() - 1;
                    QCOMPARE(expected[at], '\n');
                    expected[at] = 'X';
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
                    QVERIFY(fd >= 0);
                    QCOMPARE(::pwrite(fd, "X", 1, off_t(at)), ssize_t(1));
                    ::close(fd);
                } else if (newSize == -1) {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    QVERIFY(fd >= 0);
                    QCOMPARE(::write(fd, grownBy.data(), grownBy.size()), ssize_t(grownBy.size()));
                    ::close(fd);
                } else {
                    QCOMPARE(::truncate(file.c_str(), off_t(expected.size())), 0);
                }
            });
        QCOMPARE(trace.error, QString());
        QVERIFY(trace.joined == expected);
        // Every piece but the last is whole lines, cut where the file now
        // has a line end.
        for (size_t i = 0; i + 1 < trace.steps.size(); ++i) {
            const std::string& step = trace.steps[i];
            QVERIFY2(step.back() == '\n' || step.back() == '\r' || step.back() == ':', step.c_str());
        }
    }

    // A SIGBUS that is not a fault in a mapping of ours, a fault in another
    // mapping or a signal sent by kill, still ends the program, as it would
    // without the handler a mapping installs: in a process of its own, set
    // up as the program is, with no handler of the test's.
    void mappedPieces_otherSigbusEndsTheProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a fault in another mapping") << "--fault-outside-mapping";
        QTest::newRow("sent by kill") << "--sigbus-sent";
    }
    void mappedPieces_otherSigbusEndsTheProgram() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        WriteRaw(path, std::string(100000, 'a') + "\n");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {how, path});
        QVERIFY(child.waitForFinished(30000));
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's own handler was there before: it reports the signal
        // and ends the program its own way.
        QVERIFY(child.readAllStandardError().contains("AddressSanitizer"));
        QVERIFY(child.exitStatus() == QProcess::CrashExit ||
                (child.exitCode() != 10 && child.exitCode() != 11 && child.exitCode() != 12));
#else
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), SIGBUS);
#endif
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

    // A named pipe is read as `cat` reads it: the read waits for a writer
    // that comes late, and takes everything it writes until it goes.
    void namedPipe_waitsForLateWriter() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("fifo").toStdString();
        QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
        std::thread writer([&path] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            (void)!::write(fd, "Ann\nB", 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            (void)!::write(fd, "ob\n", 3);
            ::close(fd);
        });
        const Lines lines = ReadFileLines(path);
        writer.join();
        QCOMPARE(lines, (Lines{"Ann", "Bob"}));
    }

    // A line is refused past the bound, whatever the read size, with the
    // lines before it delivered; one of exactly that length is read. (The
    // bound is small here; /dev/zero below meets the real one.)
    void longLine_boundedAndRefused_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<size_t>("readSize");
        QTest::addColumn<bool>("refused");
        constexpr int kBound = 100000;
        for (const size_t readSize : {detail::kReadBlockSize, size_t{7}, size_t{4099}}) {
            const QByteArray size = QByteArray::number(qulonglong(readSize));
            QTest::addRow("at the bound, LF, reads of %s", size.constData())
                << QByteArray("Ann\n") << kBound << QByteArray("\nBob\n") << readSize << false;
            QTest::addRow("at the bound, CR LF, reads of %s", size.constData())
                << QByteArray("Ann\r") << kBound << QByteArray("\r\nBob") << readSize << false;
            QTest::addRow("at the bound, the last line, reads of %s", size.constData())
                << QByteArray("Ann\n") << kBound << QByteArray() << readSize << false;
            QTest::addRow("at the bound, before 0x1A, reads of %s", size.constData())
                << QByteArray("Ann\n") << kBound << QByteArray("\x1A\nBob") << readSize << false;
            QTest::addRow("one past, LF, reads of %s", size.constData())
                << QByteArray("Ann\n") << kBound + 1 << QByteArray("\nBob\n") << readSize << true;
            QTest::addRow("one past, CR, reads of %s", size.constData())
                << QByteArray("Ann\n") << kBound + 1 << QByteArray("\rBob") << readSize << true;
            QTest::addRow("one past, the last line, reads of %s", size.constData())
                << QByteArray("Ann\n") << kBound + 1 << QByteArray() << readSize << true;
        }
    }
    void longLine_boundedAndRefused() {
        QFETCH(QByteArray, before);
        QFETCH(int, length);
        QFETCH(QByteArray, after);
        QFETCH(size_t, readSize);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const std::string line(size_t(length), 'x');
        WriteRaw(dir.filePath("long.txt"), before.toStdString() + line + after.toStdString());
        const int fd = ::open(QFile::encodeName(dir.filePath("long.txt")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        Lines lines;
        LineSplitter splitter;
        auto keep = [&lines](std::string_view l) { lines.emplace_back(l); };
        QString error;
        try {
            ReadWholeLines(
                fd, [&](std::string_view piece) { splitter.Feed(piece, keep); }, readSize, nullptr, 100000);
            splitter.Finish(keep);
        } catch (const LineTooLong& e) {
            error = e.what();
        }
        ::close(fd);
        Lines expected{"Ann"};
        if (refused) {
            QCOMPARE(error, QString("Line longer than 128 MiB"));
        } else {
            QCOMPARE(error, QString());
            expected.push_back(line);
            if (after.startsWith("\r\nBob") || after.startsWith("\nBob"))
                expected.push_back("Bob");
        }
        QCOMPARE(lines, expected);
    }

    // A line that never ends is refused, and the message names the file.
    void endlessLine_refusedNamingTheFile() {
        QCOMPARE(ErrorOf([] { ReadFileLines("/dev/zero"); }),
                 QString("Line longer than 128 MiB in \"/dev/zero\""));
        try {
            ReadFileLines("/dev/zero");
        } catch (const NamedFileError&) {
            return;
        }
        QFAIL("not a NamedFileError");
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

    // Content written in place replaces the old whole: a shorter one leaves
    // no tail of the old bytes, under either name of the file; no copy of the
    // old bytes and no temporary is left beside it.
    void inPlace_exactContent_data() {
        QTest::addColumn<int>("oldSize");
        QTest::addColumn<int>("newSize");
        QTest::newRow("shorter") << 17 << 3;
        QTest::newRow("empty") << 17 << 0;
        QTest::newRow("longer") << 3 << 17;
        QTest::newRow("many blocks shorter") << (5 << 20) + 3 << (1 << 20) + 1;
        QTest::newRow("many blocks longer") << (1 << 20) + 1 << (5 << 20) + 3;
    }
    void inPlace_exactContent() {
        QFETCH(int, oldSize);
        QFETCH(int, newSize);
        QTemporaryDir dir;
        const QString path = dir.filePath("list.txt"), second = dir.filePath("second.txt");
        WriteRaw(path, std::string(size_t(oldSize), 'o'));
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) == 0);
        std::string bytes(size_t(newSize), 'n');
        for (size_t i = 0; i < bytes.size(); i += 4096)
            bytes[i] = char('a' + i / 4096 % 26);
        {
            SafeFileWriter out(path.toStdString());
            QCOMPARE(out.route(), SafeFileWriter::Route::InPlace);
            out.Write(bytes);
            out.Commit();
        }
        QCOMPARE(ReadAll(path), bytes);
        QCOMPARE(ReadAll(second), bytes);
        QCOMPARE(Entries(dir.path()), (QStringList{"list.txt", "second.txt"}));
    }

    // Every save puts a file's bytes on disk before it gives the file a
    // name, and before it lets the copy of the old bytes go: at each link,
    // rename or unlink, every file written on the folder's file system has
    // been synced since its last write.
    void save_syncsBeforeNaming_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<int>>("namings"); // the links, renames and unlinks, in order
        QTest::newRow("new file") << "new" << QList<int>{FileCall::Link};
        QTest::newRow("replaced file") << "replaced" << QList<int>{FileCall::Link, FileCall::Rename};
        QTest::newRow("file written in place") << "linked" << QList<int>{FileCall::Link, FileCall::Unlink};
    }
    void save_syncsBeforeNaming() {
        QFETCH(QString, kind);
        QFETCH(QList<int>, namings);
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath("out.txt")).toStdString();
        if (kind != "new")
            WriteRaw(dir.filePath("out.txt"), std::string(3 << 20, 'o'));
        if (kind == "linked")
            QVERIFY(::link(path.c_str(), QFile::encodeName(dir.filePath("second")).constData()) == 0);
        struct stat folder {};
        QVERIFY(::stat(QFile::encodeName(dir.path()).constData(), &folder) == 0);
        std::vector<FileCall> calls;
        g_fileCalls = &calls;
        Save(path, std::string(2 << 20, 'n'));
        g_fileCalls = nullptr;

        QList<int> seen;
        std::map<ino_t, bool> synced; // of each file written on the folder's file system
        for (const FileCall& call : calls) {
            if (call.device != folder.st_dev)
                continue; // the memory file the bytes are gathered in
            switch (call.kind) {
            case FileCall::Write:
                synced[call.inode] = false;
                break;
            case FileCall::Sync:
                synced[call.inode] = true;
                break;
            default:
                seen << call.kind;
                for (const auto& [inode, done] : synced)
                    QVERIFY2(done, "a file was named or let go of before its bytes were synced");
            }
        }
        QCOMPARE(seen, namings);
        QCOMPARE(ReadAll(dir.filePath("out.txt")), std::string(2 << 20, 'n'));
    }

    // A process killed at any step of an in-place save leaves the file's old
    // or new bytes, or its old bytes in the copy beside it (and then only
    // complete ones); nothing else. Each step is one write, sync, link or
    // unlink of the save, the process dying just before it.
    void inPlace_killedAtEveryStep() {
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath("list.txt")).toStdString();
        const std::string copy = path + ".sortivo-old";
        const std::string before = std::string(3 << 20, 'o') + "old end\n";
        const std::string after = std::string((2 << 20) + 5, 'n') + "new end\n";
        WriteRaw(dir.filePath("list.txt"), before);
        QVERIFY(::link(path.c_str(), QFile::encodeName(dir.filePath("second")).constData()) == 0);
        // The steps, counted on a save that runs to its end.
        std::vector<FileCall> calls;
        g_fileCalls = &calls;
        Save(path, before);
        g_fileCalls = nullptr;
        QVERIFY(calls.size() >= 5);
        int mixed = 0, copiesLeft = 0;
        for (int step = 1; step <= int(calls.size()) + 1; ++step) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                g_killBeforeCall = step;
                try {
                    Save(path, after);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            QVERIFY2(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0),
                     qPrintable(QString::number(step)));
            const std::string now = ReadAll(dir.filePath("list.txt"));
            QCOMPARE(ReadAll(dir.filePath("second")), now); // still one file
            const bool hasCopy = ::access(copy.c_str(), F_OK) == 0;
            if (hasCopy) {
                ++copiesLeft;
                QCOMPARE(ReadAll(QFile::decodeName(copy.c_str())), before); // complete, or not there at all
                QCOMPARE(Entries(dir.path()), (QStringList{"list.txt", "list.txt.sortivo-old", "second"}));
            } else {
                QCOMPARE(Entries(dir.path()), (QStringList{"list.txt", "second"}));
            }
            if (now != before && now != after) {
                ++mixed;
                QVERIFY2(hasCopy, qPrintable("a cut file and no copy at step " + QString::number(step)));
            }
            if (!killed) {
                QCOMPARE(now, after);
                QVERIFY(!hasCopy);
                break;
            }
            // The next step starts from the old bytes again, as the same file.
            ::unlink(copy.c_str());
            WriteRaw(dir.filePath("list.txt"), before);
        }
        QVERIFY(mixed >= 2);      // killed in the middle of the copy, more than once
        QVERIFY(copiesLeft >= 4); // the copy was there at every step of it
    }

    // A replaced file keeps its file flags (chattr +d, +A, +S, +u), and a
    // replacement does not carry flags its folder gives new files but the old
    // file did not have.
    void replace_keepsFileFlags_data() {
        QTest::addColumn<int>("fileFlags");
        QTest::addColumn<int>("folderFlags");
        QTest::newRow("no dump (+d)") << int(FS_NODUMP_FL) << 0;
        QTest::newRow("no atime (+A)") << int(FS_NOATIME_FL) << 0;
        QTest::newRow("synchronous (+S)") << int(FS_SYNC_FL) << 0;
        QTest::newRow("undeletable (+u)") << int(FS_UNRM_FL) << 0;
        QTest::newRow("all four") << int(FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_UNRM_FL) << 0;
        QTest::newRow("none, in a folder that gives +A +d") << 0 << int(FS_NOATIME_FL | FS_NODUMP_FL);
        QTest::newRow("+S, in a folder that gives +A") << int(FS_SYNC_FL) << int(FS_NOATIME_FL);
    }
    void replace_keepsFileFlags() {
        QFETCH(int, fileFlags);
        QFETCH(int, folderFlags);
        QTemporaryDir dir;
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        const std::string path = folder + "/list.txt";
        WriteRaw(dir.filePath("list.txt"), "old\n");
        const auto plain = FileFlags(path);
        if (!plain || !SetFileFlags(path, *plain | fileFlags) || FileFlags(path) != (*plain | fileFlags))
            QSKIP("the file system of the temporary folder keeps no such file flags");
        const auto folderPlain = FileFlags(folder);
        if (folderFlags && (!folderPlain || !SetFileFlags(folder, *folderPlain | folderFlags)))
            QSKIP("the file system of the temporary folder keeps no such folder flags");
        {
            SafeFileWriter out(path);
            QCOMPARE(out.route(), SafeFileWriter::Route::Replace);
            out.Write("new\n");
            out.Commit();
        }
        QCOMPARE(ReadAll(dir.filePath("list.txt")), std::string("new\n"));
        const int kept = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_UNRM_FL;
        QCOMPARE(FileFlags(path).value_or(-1) & kept, fileFlags);
        QCOMPARE(Entries(dir.path()), QStringList{"list.txt"});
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

// After the reader has mapped its file, a SIGBUS that is not its own: a
// fault in another mapping of the file, cut short (`sent` false), or a
// signal sent by kill. The process is to end by it; 10 or 11 says it went on.
int OtherSigbus(bool sent, const char* path) {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 12;
    FileLinesReader reader(fd, 4096); // maps, and so installs the handler
    reader.Read();
    if (sent) {
        ::kill(::getpid(), SIGBUS);
        return 10;
    }
    auto* own = static_cast<volatile char*>(::mmap(nullptr, 65536, PROT_READ, MAP_SHARED, fd, 0));
    if (own == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        return 12;
    return own[8192] == 'a' ? 10 : 11; // a page the file no longer has
}

int main(int argc, char** argv) {
    if (argc == 3 && (std::string_view(argv[1]) == "--fault-outside-mapping" ||
                      std::string_view(argv[1]) == "--sigbus-sent"))
        return OtherSigbus(std::string_view(argv[1]) == "--sigbus-sent", argv[2]);
    QCoreApplication app(argc, argv);
    TestTextIo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_textio.moc"
