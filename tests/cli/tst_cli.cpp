// sortivo-cli as a user runs it: the built program, its arguments as bytes,
// its standard streams and exit status.

#include "extraction/fingerprint.h"
#include "extraction/seeded_draw.h"
#include "sortivo/version.h"
#include "support/cli_process.h"
#include "support/drand_beacons.h"
#include "support/files.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Args = std::vector<std::string>;
// QFETCH and addColumn carry their values in a QVariant, which needs these two types declared as
// metatypes. The declarations stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(std::string)

namespace {

// Ann posts twice, Bob and Cid once each, and two lines hold no "posted by ". Cut with "posted by
// " and " on", the thread gives Ann, Bob, Cid in the order of their first posts.
const std::string kThread = "posted by Ann on Monday\r\n"
                            "Hello, nice giveaway!\r\n"
                            "posted by Bob on Monday\r\n"
                            "\r\n"
                            "posted by Ann on Tuesday\r\n"
                            "posted by Cid on Tuesday\r\n";

// For comparisons: QCOMPARE prints a QByteArray with its unprintable bytes escaped, so a failure
// shows what differs. The length comes along, so a NUL inside the bytes does not end the
// comparison early.
QByteArray Q(const std::string& bytes) {
    return QByteArray::fromStdString(bytes);
}

} // namespace

// The tests share one temporary folder and reuse names such as in.txt and record.txt, so each test
// writes the files it reads before it runs the program. Names that stand for something missing
// (none.txt, none.ini, none.json, the folder "no") must not be created by any test, or the failure
// cases stop failing.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Only builds the path; nothing is created, so it also serves for files the program is to
    // write or must not find.
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    // Returns the path so that a file can be written right inside an argument list. The bytes go
    // out as given, with no line end added.
    std::string File(const char* name, const std::string& bytes) const {
        const std::string path = Path(name);
        Spit(path, bytes);
        return path;
    }

  private slots:
    // The window's rules for cutting names, line ends and exclusions; the
    // input is one file ("in.txt"), an exclusion file "ex.txt" is there when
    // the arguments name it.
    void extract_data() {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::string>("exclusions");
        QTest::addColumn<Args>("args");
        QTest::addColumn<std::string>("expected");
        const Args forum = {"--from", "posted by ", "--to", " on"};
        // Takes the arguments by value, so "forum" itself stays as it is for the rows that follow.
        auto with = [](Args a, std::initializer_list<std::string> more) {
            a.insert(a.end(), more);
            return a;
        };
        QTest::newRow("forum thread, repeats dropped, pool order")
            << kThread << std::string() << forum << std::string("Ann\nBob\nCid\n");
        QTest::newRow("--crlf") << kThread << std::string() << with(forum, {"--crlf"})
                                << std::string("Ann\r\nBob\r\nCid\r\n");
        // With no patterns the whole line is the name. The blank line is therefore a competitor
        // with the empty name, kept once like any other, and the second Ann is dropped.
        QTest::newRow("empty patterns: every line, blank ones too")
            << std::string("Ann\n\nBob\nAnn\n") << std::string() << Args{} << std::string("Ann\n\nBob\n");
        // Finding nobody is no failure: extract() still asks for exit status 0 and an empty
        // standard error.
        QTest::newRow("pattern found nowhere")
            << kThread << std::string() << Args{"--from", "zzz"} << std::string();
        // Bob's line has no comma, so it gives no name at all; it is not taken whole.
        QTest::newRow("missing to skips the line") << std::string("Ann,1\nBob\nCid,3\n") << std::string()
                                                   << Args{"--to", ","} << std::string("Ann\nCid\n");
        // One line gives one name at most. The cut starts after the first "by " and stops at the
        // first " on" behind it, which leaves "Ann"; the second pair around Bob is not looked at.
        QTest::newRow("first from, first to after it")
            << std::string("x by Ann on Mon by Bob on Tue\n") << std::string()
            << Args{"--from", "by ", "--to", " on"} << std::string("Ann\n");
        // Here the pattern is found and nothing follows it, so the line gives the empty name,
        // printed as a blank line. This differs from a pattern that is not found, which drops the
        // line.
        QTest::newRow("from at the line's end gives the empty name")
            << std::string("Ann:\nBob:x\n") << std::string() << Args{"--from", ":"} << std::string("\nx\n");
        // "Bob\n\n" is two lines, Bob and an empty one, so the empty name is left out as well. In
        // the next row "Bob\n" is one line: the line end that closes it does not begin another,
        // and the empty name stays.
        QTest::newRow("exclusions with an empty line leave out the empty name")
            << std::string("Ann\n\nBob\nCid\n") << std::string("Bob\n\n") << Args{"--exclude-file", "ex.txt"}
            << std::string("Ann\nCid\n");
        QTest::newRow("exclusions without an empty line keep it")
            << std::string("Ann\n\nBob\n") << std::string("Bob\n") << Args{"--exclude-file", "ex.txt"}
            << std::string("Ann\n\n");
        // Neither the capital letter nor the trailing blank is smoothed over, so only "ann" goes.
        // The exclusion file has no line end at all, and its last line must count all the same.
        QTest::newRow("exclusions match bytes exactly")
            << std::string("Ann\nann\nAnn \n") << std::string("ann") << Args{"--exclude-file", "ex.txt"}
            << std::string("Ann\nAnn \n");
        QTest::newRow("bytes that are not UTF-8 pass unchanged")
            << std::string("<J\xF6rg>\n<\xFF\xFE>\n<\xC3\xA9>\n") << std::string()
            << Args{"--from", "<", "--to", ">"} << std::string("J\xF6rg\n\xFF\xFE\n\xC3\xA9\n");
        // The literal is split because a hex escape takes in every hex digit after it: "\xFF1"
        // would be read as one escape. The rows below with \x1A and \xBF are split for the same
        // reason, before "b" and "Ann".
        QTest::newRow("a pattern that is not UTF-8")
            << std::string("a\xFF"
                           "1z\na\xFE"
                           "2z\n")
            << std::string() << Args{"--from", "\xFF", "--to", "z"} << std::string("1\n");
        QTest::newRow("CR-only line ends") << std::string("posted by Ann on\rposted by Bob on\r")
                                           << std::string() << forum << std::string("Ann\nBob\n");
        // The LF ends Ann's line and the CR then ends an empty one, so three names come out. Bob
        // has no line end in the input and gets one in the output.
        QTest::newRow("LF CR is two line ends")
            << std::string("Ann\n\rBob") << std::string() << Args{} << std::string("Ann\n\nBob\n");
        // The bytes before the 0x1A still count as a last line, "Bo"; the rest of that line and
        // Cid's line are not read.
        QTest::newRow("0x1A ends the file") << std::string("Ann\nBo\x1A"
                                                           "b\nCid\n")
                                            << std::string() << Args{} << std::string("Ann\nBo\n");
        QTest::newRow("byte-order mark stays in the first name") << std::string("\xEF\xBB\xBF"
                                                                                "Ann\n")
                                                                 << std::string() << Args{}
                                                                 << std::string("\xEF\xBB\xBF"
                                                                                "Ann\n");
        // The length 6 is given because a string built from the literal alone would stop at the
        // NUL, after "A\tB".
        QTest::newRow("NUL and TAB stay")
            << std::string("A\tB\0C\n", 6) << std::string() << Args{} << std::string("A\tB\0C\n", 6);
        // Lengths on both sides of 8, 16 and 65536, each used once so that no name repeats and the
        // output must equal the input. Length 0 is the empty name, and the name of length 8 gets a
        // NUL behind its letters. The 2 comes last so that a short name follows the longest one.
        std::string everyLength;
        for (const size_t length :
             {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{8}, size_t{9}, size_t{15},
              size_t{16}, size_t{17}, size_t{40}, size_t{65535}, size_t{65536}, size_t{70000}, size_t{2}})
            everyLength += std::string(length, char('a' + length % 26)) +
                           (length == 8 ? std::string(1, '\0') : std::string()) + "\n";
        QTest::newRow("names of every length, and longer than the output's block")
            << everyLength << std::string() << Args{} << everyLength;
        // Bob's line has a single blank before the x and the pattern asks for two, so the line
        // gives no name. A pattern trimmed on its way in would let Bob through.
        QTest::newRow("blanks in patterns count")
            << std::string("by Ann  x\nby Bob x\n") << std::string() << Args{"--from", "by ", "--to", "  x"}
            << std::string("Ann\n");
    }
    void extract() {
        QFETCH(std::string, input);
        QFETCH(std::string, exclusions);
        QFETCH(Args, args);
        QFETCH(std::string, expected);
        const std::string in = File("in.txt", input);
        // Written for every row, empty when the row has no exclusions; the program reads it only
        // when the arguments name it.
        File("ex.txt", exclusions);
        // The rows say just "ex.txt"; the real path in the temporary folder is put in here.
        for (std::string& arg : args)
            if (arg == "ex.txt")
                arg = Path("ex.txt");
        Args fromFile = args;
        // The command goes first and the input last, so that the standard-input runs below can
        // swap or drop the last argument and keep the rest.
        fromFile.insert(fromFile.begin(), "extract");
        fromFile.push_back(in);
        CliResult r = RunCli(fromFile);
        QCOMPARE(Q(r.err), QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Q(r.out), Q(expected));

        // The same from standard input, by "-" and by naming no file.
        Args fromDash = fromFile;
        fromDash.back() = "-";
        r = RunCli(fromDash, input);
        QCOMPARE(Q(r.out), Q(expected));
        fromDash.pop_back();
        r = RunCli(fromDash, input);
        QCOMPARE(Q(r.out), Q(expected));
        QCOMPARE(r.exitCode, 0);
    }

    // A thread of several read blocks, named or as standard input (a file
    // here), is read ahead on a thread of its own: the names must still be
    // those of each line in turn, first of each only, left-out ones dropped.
    void extract_largeThread() {
        // A fixed seed: std::mt19937 gives the same numbers everywhere, so a failure can be
        // repeated.
        std::mt19937 rng(9);
        std::string thread, expected;
        // user7 counts as seen from the start and so never gets into the expected list, which is
        // what the exclusion file asks of the program.
        std::set<std::string> seen = {"user7"};
        // At least 3 MiB of text. The names come from 30000 possible ones, so many of them repeat
        // and must be dropped even when their first post lies far back.
        while (thread.size() < 3 * (size_t(1) << 20)) {
            const std::string name = "user" + std::to_string(rng() % 30000);
            // Each post is followed by a line without the pattern whose filler is 0 to 49 bytes
            // long. The uneven lengths make the line ends fall at changing places, so that names
            // are also cut by the ends of read blocks.
            thread += "Reply posted by " + name + " on Monday\r\nsome text, " + std::string(rng() % 50, 'x') +
                      "\r\n";
            if (seen.insert(name).second)
                expected += name + "\n";
        }
        const std::string in = File("thread.txt", thread);
        const std::string ex = File("ex.txt", "user7\n");
        for (const std::string& input : {in, std::string("-")}) {
            const CliResult r =
                RunCli({"extract", "--from", "posted by ", "--to", " on", "--exclude-file", ex, input},
                       input == "-" ? thread : std::string());
            QCOMPARE(Q(r.err), QByteArray());
            QCOMPARE(r.exitCode, 0);
            // Not QCOMPARE: on failure this names the input that went wrong instead of showing two
            // very long lists.
            QVERIFY2(r.out == expected, input.c_str());
        }
    }

    // Files are added one after another, as "Add competitors" does: a name
    // found in an earlier file is not repeated.
    void extract_severalFiles() {
        const std::string a = File("a.txt", "Ann\nBob\n");
        const std::string b = File("b.txt", "Cid\nAnn\n");
        // The order on the command line decides: b.txt gives Cid and Ann, standard input adds Dan
        // and Bob, and a.txt comes last and adds nothing, since both its names are already there.
        const CliResult r = RunCli({"extract", b, "-", a}, "Dan\nBob\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Q(r.out), QByteArray("Cid\nAnn\nDan\nBob\n"));
    }

    // A profile gives what the window's Settings box holds; what the command
    // line says wins over it.
    void extract_profile_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<std::string>("expected");
        // The profile's patterns find Ann, Bob and Dan, and its exclusions take Ann out. Eve's
        // line lacks "posted", so she does not appear.
        QTest::newRow("profile alone") << Args{} << std::string("Bob\nDan\n");
        // "by " is found in all four lines, so Eve joins. Ann stays out: the option replaces the
        // one setting and leaves the profile's exclusions in force.
        QTest::newRow("--from wins") << Args{"--from", "by "} << std::string("Bob\nEve\nDan\n");
        // An empty value counts as given, not as left out. The names now run to the end of the
        // line, and "Ann on w" no longer equals the excluded "Ann", so it is kept.
        QTest::newRow("an empty --to wins")
            << Args{"--to", ""} << std::string("Ann on w\nBob on x\nDan on z\n");
        // The two lists are not joined: Ann, excluded by the profile only, comes back, and Dan
        // goes.
        QTest::newRow("--exclude-file replaces the profile's list")
            << Args{"--exclude-file", "ex.txt"} << std::string("Ann\nBob\n");
    }
    void extract_profile() {
        QFETCH(Args, args);
        QFETCH(std::string, expected);
        // The # signs hold the blanks at the ends of the values and are not part of the patterns,
        // which are "posted by " and " on". Cid is excluded but not in the input, which must do no
        // harm.
        const std::string profile = File("p.ini", "[Settings]\r\n"
                                                  "ParseFrom=#posted by #\r\n"
                                                  "ParseTo=# on#\r\n"
                                                  "ExcludedCompetitorsTotalLines=2\r\n"
                                                  "ExcludedCompetitorsLine0=Ann\r\n"
                                                  "ExcludedCompetitorsLine1=Cid\r\n");
        File("ex.txt", "Dan\n");
        const std::string in =
            File("in.txt", "posted by Ann on w\nposted by Bob on x\nby Eve on y\nposted by Dan on z\n");
        Args full = {"extract", "--profile", profile};
        for (const std::string& arg : args)
            full.push_back(arg == "ex.txt" ? Path("ex.txt") : arg);
        full.push_back(in);
        const CliResult r = RunCli(full);
        QCOMPARE(Q(r.err), QByteArray());
        QCOMPARE(Q(r.out), Q(expected));
    }

    // Each failure: the window's message after "sortivo-cli: ", exit status 1,
    // nothing on standard output.
    void failures_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("message"); // %1: the temporary directory
        QTest::newRow("missing file")
            << Args{"extract", "%1/none.txt"} << QString("File not found: \"%1/none.txt\"");
        QTest::newRow("missing folder")
            << Args{"extract", "%1/no/where.txt"} << QString("Invalid filename: \"%1/no/where.txt\"");
        QTest::newRow("a folder") << Args{"extract", "%1"} << QString("Access denied: \"%1\"");
        // good.txt comes first and is readable, yet its names must not appear: every input has to
        // be read before anything is printed.
        QTest::newRow("a later file missing: nothing printed")
            << Args{"extract", "%1/good.txt", "%1/none.txt"} << QString("File not found: \"%1/none.txt\"");
        QTest::newRow("missing exclusion file")
            << Args{"extract", "--exclude-file", "%1/none.txt", "%1/good.txt"}
            << QString("File not found: \"%1/none.txt\"");
        QTest::newRow("missing profile") << Args{"extract", "--profile", "%1/none.ini", "%1/good.txt"}
                                         << QString("File not found: \"%1/none.ini\"");
        QTest::newRow("profile that is a folder")
            << Args{"extract", "--profile", "%1", "%1/good.txt"} << QString("Unable to open file \"%1\"");
        QTest::newRow("profile with a bad number")
            << Args{"draw", "--profile", "%1/badnumber.ini", "%1/good.txt"}
            << QString("\"12x\" is an invalid integer");
        QTest::newRow("profile with a bad boolean")
            << Args{"draw", "--profile", "%1/badbool.ini", "%1/good.txt"}
            << QString("\"yes\" is not a valid boolean.");
        // good.txt holds Ann and Bob, so three winners without repeats cannot be found.
        QTest::newRow("more winners than competitors")
            << Args{"draw", "-n", "3", "%1/good.txt"}
            << QString("The winners are more than the partecipant players");
        // The same empty list fails in two ways. Without repeats one winner is more than zero
        // competitors; with repeats, in the next row, that limit does not apply and the list
        // itself is found empty.
        QTest::newRow("nobody to draw without repeats")
            << Args{"draw", "-n", "1", "%1/empty.txt"}
            << QString("The winners are more than the partecipant players");
        QTest::newRow("nobody to draw with repeats")
            << Args{"draw", "-n", "1", "--repeats", "%1/empty.txt"} << QString("Please add some competitors");
        // /dev/zero gives bytes without end and never a line end, so the program has to stop by
        // itself at its limit. The names of good.txt, read before it, must not be printed either.
        QTest::newRow("a line that never ends") << Args{"extract", "%1/good.txt", "/dev/zero"}
                                                << QString("Line longer than 128 MiB in \"/dev/zero\"");
    }
    void failures() {
        QFETCH(Args, args);
        QFETCH(QString, message);
        const QString d = dir_.path();
        File("good.txt", "Ann\nBob\n");
        File("empty.txt", "");
        File("badnumber.ini", "[Settings]\r\nHowManyWinners=12x\r\n");
        File("badbool.ini", "[Settings]\r\nHowManyWinners=1\r\nAllowDuplicateWinners=yes\r\n");
        // Puts the temporary directory in place of %1; an argument without %1 comes back
        // unchanged.
        for (std::string& arg : args)
            arg = QString::fromStdString(arg).arg(d).toStdString();
        const CliResult r = RunCli(args);
        QCOMPARE(QString::fromStdString(r.err), "sortivo-cli: " + message.arg(d) + "\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Q(r.out), QByteArray());
    }

    void unreadableFile_accessDenied() {
        // File permissions do not hold root back, so the program would read the file and the test
        // would fail for no reason.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        // The file stays locked when the test ends. Its name is used nowhere else, and removing it
        // with the folder needs rights on the folder, not on the file.
        const std::string path = File("locked.txt", "Ann\n");
        ::chmod(path.c_str(), 0);
        const CliResult r = RunCli({"extract", path});
        QCOMPARE(r.err, "sortivo-cli: Access denied: \"" + path + "\"\n");
        QCOMPARE(r.exitCode, 1);
    }

    // A full disk behind standard output is a failure, not a success.
    void fullOutput_reported() {
        const std::string in = File("in.txt", "Ann\nBob\n");
        // The two empty braces stand for no standard input and no extra environment; the last
        // argument sends standard output to the full device.
        const CliResult r = RunCli({"extract", in}, {}, {}, "/dev/full");
        QCOMPARE(r.err, std::string("sortivo-cli: Disk Full\n"));
        QCOMPARE(r.exitCode, 1);
    }

    // Under a file size limit (ulimit -f) the program is not killed: a write
    // past it is "Disk Full" with exit status 1, and a draw record is
    // written whole or not at all, before any winner is printed.
    void fileSizeLimit_isDiskFull() {
        // A child process inherits an ignored signal. If the test itself ran with SIGXFSZ ignored,
        // the program would survive the limit without doing anything for it, and the test would
        // prove nothing.
        struct sigaction current {};
        QVERIFY(::sigaction(SIGXFSZ, nullptr, &current) == 0);
        QVERIFY2(current.sa_handler == SIG_DFL, "the test must start the program as a shell does");
        std::string names;
        // About 229 kB of names, more than twice the 100 kB that "ulimit -f 100" allows in bash.
        // The input is written here, outside the limited shell, so it can be that large.
        for (int i = 0; i < 20000; ++i)
            names += "member" + std::to_string(i) + "\n";
        const std::string in = File("limit.txt", names);
        const std::string out = Path("limit.out"), record = Path("limit.record"), err = Path("limit.err");
        // Removed first, so that the check at the end can only find a record written by this draw.
        std::remove(record.c_str());
        // The record's error names it, as every error on a named file does.
        const QList<std::pair<QString, std::string>> commands{
            {"extract \"$1\" >\"$2\"", "Disk Full"},
            {"draw -n 20000 --record \"$3\" --seed s \"$1\" >\"$2\"", "Disk Full: \"" + record + "\""}};
        for (const auto& [command, message] : commands) {
            QProcess shell;
            // The first word after the script becomes $0, here the program; $1 is the input, $2
            // its standard output, $3 the record and $4 its standard error. The limit holds for
            // that shell and what it starts, not for the test.
            shell.start("bash", {"-c", "ulimit -f 100; \"$0\" " + command + " 2>\"$4\"",
                                 QString::fromStdString(CliPath()), QString::fromStdString(in),
                                 QString::fromStdString(out), QString::fromStdString(record),
                                 QString::fromStdString(err)});
            QVERIFY(shell.waitForFinished(60000));
            // A program killed by the signal shows as a crash if the shell replaced itself with
            // it, otherwise as an exit status above 128. This check and the one for status 1 cover
            // both.
            QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
            QCOMPARE(Slurp(err), "sortivo-cli: " + message + "\n");
            QCOMPARE(shell.exitCode(), 1);
        }
        // The shell emptied limit.out before the draw started, so what is looked at here is the
        // draw's output and not what extract left there.
        struct stat st {};
        QCOMPARE(::stat(record.c_str(), &st), -1); // no part of a record
        QCOMPARE(Q(Slurp(out)), QByteArray());     // and no winner printed
    }

    // A named pipe whose writer comes late is read as `cat` reads it.
    void namedPipe_lateWriter() {
        const std::string fifo = Path("late.fifo");
        QVERIFY(::mkfifo(fifo.c_str(), 0600) == 0);
        QProcess writer;
        // Opening a pipe for reading waits until someone opens it for writing. A program that did
        // not wait would see the end of the input at once during the half second and report 0
        // competitors.
        writer.start("bash",
                     {"-c", "sleep 0.5; printf 'Ann\\nBob\\n' >\"$0\"", QString::fromStdString(fifo)});
        const CliResult r = RunCli({"fingerprint", fifo});
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(Q(r.out).startsWith("Competitors: 2\n"), r.out.c_str());
    }

    // A reader that goes away early ends the program quietly and with success,
    // as it does for cat or grep in a pipeline.
    void closedPipe_endsQuietly() {
        std::string names;
        // Far more output than a pipe holds, so the program is still writing when head has taken
        // its one line and gone.
        for (int i = 0; i < 200000; ++i)
            names += "member" + std::to_string(i) + "\n";
        const std::string in = File("many.txt", names);
        const std::string err = Path("pipe.err");
        for (const char* command : {"extract", "draw -n 99999 --plain"}) {
            // Without pipefail the status would be that of head, which succeeds whatever happens
            // to the program. With it, a program ended by SIGPIPE would show as a status other
            // than 0.
            const QString script = QString("set -o pipefail; \"$0\" %1 \"$1\" 2>\"$2\" | head -1 >/dev/null")
                                       .arg(QLatin1String(command));
            QProcess shell;
            shell.start("bash", {"-c", script, QString::fromStdString(CliPath()), QString::fromStdString(in),
                                 QString::fromStdString(err)});
            QVERIFY(shell.waitForFinished(60000));
            QCOMPARE(shell.exitCode(), 0);
            QCOMPARE(Q(Slurp(err)), QByteArray());
        }
    }

    // Mistakes in the command line: exit status 2, a message and where to
    // find help on standard error, nothing on standard output.
    void usageErrors_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("help");
        // While no known command is given, the hint leads to the general help; after a known one,
        // to that command's own.
        QTest::newRow("no command") << Args{} << QString("No command given.")
                                    << QString("sortivo-cli --help");
        QTest::newRow("unknown command")
            << Args{"pick"} << QString("Unknown command 'pick'.") << QString("sortivo-cli --help");
        QTest::newRow("unknown option") << Args{"extract", "--form", "x"} << QString("Unknown option 'form'.")
                                        << QString("sortivo-cli extract --help");
        QTest::newRow("option without its value")
            << Args{"extract", "--from"} << QString("Missing value after '--from'.")
            << QString("sortivo-cli extract --help");
        // The count is checked before the input is opened, so in.txt need not exist here.
        QTest::newRow("no winner count")
            << Args{"draw", "in.txt"}
            << QString("How many winners? Give -n K, or a profile that holds the number.")
            << QString("sortivo-cli draw --help");
        QTest::newRow("winner count not a number")
            << Args{"draw", "-n", "ten"} << QString("\"ten\" is an invalid integer")
            << QString("sortivo-cli draw --help");
        // Out of range is refused on the command line, unlike a profile's count, which
        // draw_variants expects to be brought within 1 to 99999.
        QTest::newRow("no winners") << Args{"draw", "-n", "0"}
                                    << QString("The number of winners must be from 1 to 99999, not 0.")
                                    << QString("sortivo-cli draw --help");
        QTest::newRow("more than the window allows")
            << Args{"draw", "-n", "100000"}
            << QString("The number of winners must be from 1 to 99999, not 100000.")
            << QString("sortivo-cli draw --help");
        // A count on the command line is plain decimal, not the profile's
        // hexadecimal, signs and blanks.
        for (const char* count : {"0x3", "$3", " 3", "3 ", "+3", "3.0", "", "\xD9\xA3"})
            QTest::addRow("winner count \"%s\" is not plain decimal", count)
                << Args{"draw", "-n", count} << QString("\"%1\" is an invalid integer").arg(count)
                << QString("sortivo-cli draw --help");
        // Twenty digits, too large for 64 bits. The message must repeat them as typed, which shows
        // that the number was neither wrapped nor cut.
        QTest::newRow("winner count far too large")
            << Args{"draw", "-n", "99999999999999999999"}
            << QString("The number of winners must be from 1 to 99999, not 99999999999999999999.")
            << QString("sortivo-cli draw --help");
        QTest::newRow("repeats both ways") << Args{"draw", "-n", "1", "--repeats", "--no-repeats"}
                                           << QString("--repeats and --no-repeats cannot be given together.")
                                           << QString("sortivo-cli draw --help");
    }
    void usageErrors() {
        QFETCH(Args, args);
        QFETCH(QString, message);
        QFETCH(QString, help);
        // The name on standard input gives the program something to work on: if it overlooked the
        // mistake it would go on and print, and the checks below would see it.
        const CliResult r = RunCli(args, "Ann\n");
        QCOMPARE(QString::fromStdString(r.err),
                 "sortivo-cli: " + message + "\nTry '" + help + "' for more information.\n");
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(Q(r.out), QByteArray());
    }

    void helpAndVersion() {
        CliResult r = RunCli({"--version"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, "sortivo-cli " + std::string(sortivo::kVersion) + "\n");

        r = RunCli({"--help"});
        QCOMPARE(r.exitCode, 0);
        // rfind with position 0 looks at the very start only, so this asks whether the text begins
        // with the usage line.
        QVERIFY(r.out.rfind("Usage: sortivo-cli [options] COMMAND", 0) == 0);
        for (const char* command : {"extract", "draw", "fingerprint"}) {
            // The line end, the two blanks before the command and the blank after it find its
            // entry in the list of commands, not a mention in running text.
            QVERIFY2(r.out.find(std::string("\n  ") + command + " ") != std::string::npos, command);
            const CliResult own = RunCli({command, "--help"});
            QCOMPARE(own.exitCode, 0);
            QCOMPARE(Q(own.err), QByteArray());
            QVERIFY2(own.out.rfind("Usage: sortivo-cli " + std::string(command) + " [options]", 0) == 0,
                     own.out.c_str());
            for (const char* option : {"--from", "--to", "--exclude-file", "--profile", "--crlf", "--help"})
                QVERIFY2(own.out.find(option) != std::string::npos, option);
        }
        QVERIFY(RunCli({"draw", "--help"}).out.find("-n, --winners <K>") != std::string::npos);
    }

    // The winners as the window's winners box holds them: the header with the
    // date and time, then "rank name" lines.
    void draw_windowFormat() {
        const std::string in = File("in.txt", kThread);
        const CliResult r = RunCli({"draw", "-n", "3", "--from", "posted by ", "--to", " on", in});
        QCOMPARE(Q(r.err), QByteArray());
        QCOMPARE(r.exitCode, 0);
        const std::vector<std::string> lines = SplitLf(r.out);
        // The header and three winners. The final line end does not count as a further line.
        QCOMPARE(lines.size(), size_t(4));
        QVERIFY2(QRegularExpression("^Extraction : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                     .match(QString::fromStdString(lines[0]))
                     .hasMatch(),
                 lines[0].c_str());
        // The order is random, so the names are gathered in a set. Three winners out of three
        // competitors without repeats must be all of them, whatever the order.
        std::set<std::string> names;
        for (size_t rank = 1; rank <= 3; ++rank) {
            const std::string prefix = std::to_string(rank) + " ";
            QVERIFY(lines[rank].rfind(prefix, 0) == 0);
            names.insert(lines[rank].substr(prefix.size()));
        }
        QCOMPARE(names, (std::set<std::string>{"Ann", "Bob", "Cid"})); // no repeats: each once
        QCOMPARE(r.out.back(), '\n');
        // The input has CR LF line ends, but the output has plain LF unless --crlf is given.
        QVERIFY(r.out.find('\r') == std::string::npos);
    }

    // The time separator is the locale's, as in the window.
    void draw_localeTimeSeparator() {
        const std::string in = File("in.txt", "Ann\n");
        // Finnish writes the time with dots, 09.05.07 and not 09:05:07, so a colon fixed in the
        // program would fail the pattern. The milliseconds follow a dot in either case.
        const CliResult r = RunCli({"draw", "-n", "1", in}, {}, {"LC_ALL=fi_FI.UTF-8"});
        QVERIFY2(QRegularExpression(
                     "^Extraction : \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\n1 Ann\n$")
                     .match(QString::fromStdString(r.out))
                     .hasMatch(),
                 r.out.c_str());
    }

    // Each row draws from a single competitor, so a random draw has only one possible outcome and
    // can be compared as a whole.
    void draw_variants_data() {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<Args>("args");
        QTest::addColumn<std::string>("expected"); // after the header, if any
        QTest::addColumn<bool>("header");
        QTest::newRow("one name, five wins with repeats")
            << std::string("X\n") << Args{"-n", "5", "--repeats"} << std::string("1 X\n2 X\n3 X\n4 X\n5 X\n")
            << true;
        QTest::newRow("--plain: names only") << std::string("X\n") << Args{"-n", "2", "--repeats", "--plain"}
                                             << std::string("X\nX\n") << false;
        QTest::newRow("--crlf") << std::string("X\n") << Args{"-n", "1", "--crlf"} << std::string("1 X\r\n")
                                << true;
        // The line keeps the blank after the rank although no name follows it.
        QTest::newRow("the empty name wins as a number and a space")
            << std::string("\n") << Args{"-n", "1"} << std::string("1 \n") << true;
        QTest::newRow("bytes that are not UTF-8")
            << std::string("\xFF\xFE\n") << Args{"-n", "1", "--plain"} << std::string("\xFF\xFE\n") << false;
        // p.ini asks for two winners and allows repeats (-1 is true). Both settings must take
        // effect: without the repeats, two winners from one name would be refused.
        QTest::newRow("profile's count and repeats")
            << std::string("X\n") << Args{"--profile", "p.ini"} << std::string("1 X\n2 X\n") << true;
        QTest::newRow("-n wins over the profile")
            << std::string("X\n") << Args{"--profile", "p.ini", "-n", "1"} << std::string("1 X\n") << true;
        // zero.ini says 0, which becomes 1 instead of failing as -n 0 does.
        QTest::newRow("profile's count brought within 1..99999")
            << std::string("X\n") << Args{"--profile", "zero.ini", "--repeats"} << std::string("1 X\n")
            << true;
    }
    void draw_variants() {
        QFETCH(std::string, input);
        QFETCH(Args, args);
        QFETCH(std::string, expected);
        QFETCH(bool, header);
        File("p.ini", "[Settings]\r\nHowManyWinners=2\r\nAllowDuplicateWinners=-1\r\n");
        File("zero.ini", "[Settings]\r\nHowManyWinners=0\r\n");
        Args full = {"draw"};
        // Only the profile names are turned into paths in the temporary folder.
        for (const std::string& arg : args)
            full.push_back(arg.find(".ini") != std::string::npos ? Path(arg.c_str()) : arg);
        full.push_back(File("in.txt", input));
        const CliResult r = RunCli(full);
        QCOMPARE(Q(r.err), QByteArray());
        QCOMPARE(r.exitCode, 0);
        std::string body = r.out;
        // The header holds the current time, so only its beginning is checked before the line is
        // cut off, up to and including its LF. That also fits the --crlf row. A --plain row is
        // compared uncut, so a header there would fail it.
        if (header) {
            QVERIFY2(body.rfind("Extraction : ", 0) == 0, body.c_str());
            body.erase(0, body.find('\n') + 1);
        }
        QCOMPARE(Q(body), Q(expected));
    }

    // A draw without repeats of every competitor lists each exactly once; a
    // profile that allows repeats is overruled by --no-repeats.
    void draw_everyoneOnce() {
        std::string names;
        for (int i = 0; i < 500; ++i)
            names += "n" + std::to_string(i) + "\n";
        File("dup.ini", "[Settings]\r\nHowManyWinners=500\r\nAllowDuplicateWinners=-1\r\n");
        const CliResult r =
            RunCli({"draw", "--profile", Path("dup.ini"), "--no-repeats", "--plain", File("in.txt", names)});
        QCOMPARE(r.exitCode, 0);
        const std::vector<std::string> winners = SplitLf(r.out);
        // The count and the set are needed together. 500 winners whose set equals the 500
        // competitors means each exactly once; the set alone would hide a repeat.
        QCOMPARE(winners.size(), size_t(500));
        const std::vector<std::string> pool = SplitLf(names);
        QCOMPARE(std::set<std::string>(winners.begin(), winners.end()),
                 std::set<std::string>(pool.begin(), pool.end()));
    }

    // The fingerprint is the SHA-256 of the names-only list, which is what
    // `extract --crlf` prints.
    void fingerprint_isTheListsSha256() {
        // The added name holds the byte F6, which is not UTF-8, so the fingerprint must cover the
        // bytes as they are and not text converted on the way.
        const std::string in = File("in.txt", kThread + "posted by J\xF6rg on x\r\n");
        const Args patterns = {"--from", "posted by ", "--to", " on", in};
        Args extract = {"extract", "--crlf"};
        extract.insert(extract.end(), patterns.begin(), patterns.end());
        const std::string list = RunCli(extract).out;
        QCOMPARE(Q(list), QByteArray("Ann\r\nBob\r\nCid\r\nJ\xF6rg\r\n"));
        Args fingerprint = {"fingerprint"};
        fingerprint.insert(fingerprint.end(), patterns.begin(), patterns.end());
        const CliResult r = RunCli(fingerprint);
        QCOMPARE(r.exitCode, 0);
        // The digest covers the whole list, with the CR LF after each name and after the last one
        // too.
        QCOMPARE(Q(r.out), "Competitors: 4\nFingerprint (SHA-256): " +
                               QCryptographicHash::hash(Q(list), QCryptographicHash::Sha256).toHex() + "\n");
        // With no file named, the empty standard input is the list. No competitors give the
        // SHA-256 of no bytes, not an error.
        QCOMPARE(Q(RunCli({"fingerprint"}, "").out),
                 "Competitors: 0\nFingerprint (SHA-256): " +
                     QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex() + "\n");
    }

    // A draw from a public seed is the library's seeded draw over the pool: the
    // same in every process, and different when any input changes.
    void seededDraw_replays() {
        std::string names;
        std::vector<std::string> pool;
        for (int i = 0; i < 60; ++i) {
            // Every seventh name (member0, member7, member14 and so on) ends in a byte that is not
            // UTF-8, so that the fingerprint and the output are tried with such bytes too.
            pool.push_back("member" + std::to_string(i) + (i % 7 ? "" : "\xFF"));
            names += pool.back() + "\n";
        }
        // The extra arguments come after the fixed ones, so a second --seed among them must win
        // over the first; one of the checks below relies on it.
        auto draw = [&](const std::string& list, const Args& more) {
            Args args = {"draw", "-n", "10", "--plain", "--seed", "round 4711: 9f2c"};
            args.insert(args.end(), more.begin(), more.end());
            args.push_back(File("in.txt", list));
            const CliResult r = RunCli(args);
            // QVERIFY leaves the function with a plain return, which a lambda that returns a
            // string cannot do, so a failed draw ends the whole test program.
            if (r.exitCode != 0)
                qFatal("draw failed: %s", r.err.c_str());
            return r.out;
        };
        const std::string first = draw(names, {});
        QCOMPARE(draw(names, {}), first);

        std::vector<std::string> sha;
        for (const std::string& name : pool)
            sha.push_back(name);
        // The picks are places in the pool counted from 0, in the order of the ranks. The false
        // means no repeats, as in the first draw.
        const std::vector<uint32_t> picks = sortivo::SeededDraw(
            "round 4711: 9f2c", sortivo::CompetitorFingerprint(sha), pool.size(), 10, false);
        std::string expected;
        for (const uint32_t pick : picks)
            expected += pool[pick] + "\n";
        QCOMPARE(Q(first), Q(expected));

        std::string swapped = names;
        // Byte 6 is the 0 of member0 and byte 14 the r of member1, so the two lines become
        // "memberr\xFF" and "membe01". The number of names and of bytes stays the same; only the
        // content differs.
        std::swap(swapped[6], swapped[14]); // "member0\xFF\n" and "member1\n" trade a byte
        QVERIFY(swapped != names);
        std::string renamed = names;
        // One letter changes case. The draw must come out differently whether or not member33 is
        // among the winners, because the fingerprint of the whole list goes into it.
        renamed[renamed.find("member33")] = 'M';
        // All inputs are fixed, so these comparisons come out the same in each run; none of them
        // can fail now and then by chance.
        QVERIFY(draw(swapped, {}) != first);
        QVERIFY(draw(renamed, {}) != first);
        QVERIFY(draw(names, {"--seed", "round 4711: 9f2d"}) != first);
        QVERIFY(draw(names, {"--repeats"}) != first);
        // The count is not an input: fewer winners are the start of the same order.
        Args fewer = {"draw", "-n", "3", "--plain", "--seed", "round 4711: 9f2c", File("in.txt", names)};
        // The nested searches find the third line end, and the + 1 takes it in: this is the first
        // three lines of the ten.
        QCOMPARE(RunCli(fewer).out,
                 first.substr(0, first.find('\n', first.find('\n', first.find('\n') + 1) + 1) + 1));
    }

    // A draw record saved by `draw --record` holds when checked against the
    // names-only list, by `verify` and by the independent checker.
    void record_verifies_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("last");
        QTest::newRow("public seed")
            << Args{"-n", "3", "--seed", "lottery 2026-12-14: 4 8 15 16 23 42"} << 0
            << QString("The draw is reproduced exactly: same list, same seed, same winners");
        // The input holds five names, so nine winners are possible only with repeats.
        QTest::newRow("public seed, repeats, k above n")
            << Args{"-n", "9", "--repeats", "--seed", "x"} << 0
            << QString("The draw is reproduced exactly: same list, same seed, same winners");
        // Status 3 keeps this result apart from a draw that is reproduced (0) and from a record
        // that does not hold (1).
        QTest::newRow("system generator: agrees, not replayable")
            << Args{"-n", "2"} << 3
            << QString(
                   "sortivo-cli: Every winner's position and name agree with the list, but the system random "
                   "source cannot be replayed: nothing shows how these winners were chosen");
    }
    void record_verifies() {
        QFETCH(Args, args);
        QFETCH(int, status);
        QFETCH(QString, last);
        // Five names that are awkward to write down in a text record: bytes that are not UTF-8, a
        // percent sign, the empty name and a tab at the end.
        const std::string in = File("in.txt", "Ann\n\xFF\xFE\nB%b\n\nCid\t\n");
        const std::string record = Path("record.txt");
        Args draw = {"draw", "--record", record};
        draw.insert(draw.end(), args.begin(), args.end());
        draw.push_back(in);
        const CliResult drawn = RunCli(draw);
        QCOMPARE(Q(drawn.err), QByteArray());
        QCOMPARE(drawn.exitCode, 0);
        // verify is given the list as extract --crlf prints it, the form the fingerprint is taken
        // over, and not the input file.
        const std::string list = File("list.txt", RunCli({"extract", "--crlf", in}).out);

        const CliResult r = RunCli({"verify", record, list});
        QCOMPARE(r.exitCode, status);
        // A reproduced draw reports on standard output and leaves standard error empty; with
        // status 3 it is the other way round.
        const std::string& shown = status == 0 ? r.out : r.err;
        QCOMPARE(QString::fromStdString(SplitLf(shown).back()), last);
        QCOMPARE(Q(status == 0 ? r.err : r.out), QByteArray());
        // Every winner printed is in the record, in order.
        const std::string text = Slurp(record);
        // Each search goes on from the previous find, so the ranks must stand in the record in the
        // order they were printed.
        size_t at = 0;
        for (const std::string& line : SplitLf(drawn.out)) {
            if (line.rfind("Extraction : ", 0) == 0)
                continue;
            const std::string rank = line.substr(0, line.find(' '));
            at = text.find("Winner " + rank + ": #", at);
            QVERIFY2(at != std::string::npos, line.c_str());
        }

        const CheckerRun python = RunPythonChecker(record, list);
        if (!python.started)
            QSKIP("no python3 to run the independent checker");
        // The independent checker must come to the same exit status as verify, the 3 included.
        QCOMPARE(python.exitCode, status);
    }

    // --tickets (or the profile's RepeatsAreTickets) on extract, fingerprint
    // and draw: extract --crlf prints the ticket list the fingerprint covers,
    // a draw's record is of format 3 and both checkers reproduce it.
    void tickets_data() {
        QTest::addColumn<Args>("options");
        QTest::addColumn<QByteArray>("list"); // what extract --crlf prints
        QTest::addColumn<QByteArray>("title");
        // The input names Ann twice, Bob three times and Cid once. Each line is the ticket count,
        // a blank and the name, in the order of first appearance.
        const QByteArray tickets = "2 Ann\r\n3 Bob\r\n1 Cid\r\n";
        const QByteArray names = "Ann\r\nBob\r\nCid\r\n";
        // The title shows which format the record has: 3 for a draw by tickets, 1 for one without.
        const QByteArray format3 = "Sortivo draw record, format 3", format1 = "Sortivo draw record, format 1";
        QTest::newRow("--tickets") << Args{"--tickets"} << tickets << format3;
        QTest::newRow("off by default") << Args{} << names << format1;
        QTest::newRow("the profile") << Args{"--profile", "tickets.ini"} << tickets << format3;
        QTest::newRow("--no-tickets over the profile")
            << Args{"--profile", "tickets.ini", "--no-tickets"} << names << format1;
        QTest::newRow("--tickets over the profile")
            << Args{"--profile", "off.ini", "--tickets"} << tickets << format3;
    }
    void tickets() {
        QFETCH(Args, options);
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, title);
        File("tickets.ini", "[Settings]\r\nHowManyWinners=2\r\nRepeatsAreTickets=-1\r\n");
        File("off.ini", "[Settings]\r\nHowManyWinners=2\r\nRepeatsAreTickets=0\r\n");
        for (std::string& option : options)
            if (option.ends_with(".ini"))
                option = Path(option.c_str());
        const std::string in = File("in.txt", "Ann\nBob\nAnn\nBob\nCid\nBob\n");
        // The same options go to extract, fingerprint and draw, so that all three see the same
        // list; a difference between them would break the fingerprint.
        const auto run = [&](Args args) {
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(in);
            return RunCli(args);
        };
        const CliResult extract = run({"extract", "--crlf"});
        QCOMPARE(extract.exitCode, 0);
        QCOMPARE(Q(extract.out), list);
        const bool byTickets = title.endsWith("3");
        // Taken over the list the row expects: with tickets the counts are part of what is hashed,
        // without them the names alone.
        const QByteArray digest = QCryptographicHash::hash(list, QCryptographicHash::Sha256).toHex();
        // Three competitors in either case. The line with 2 + 3 + 1 = 6 tickets appears only when
        // repeats count as tickets.
        QCOMPARE(Q(run({"fingerprint"}).out), "Competitors: 3\n" +
                                                  QByteArray(byTickets ? "Tickets: 6\n" : "") +
                                                  "Fingerprint (SHA-256): " + digest + "\n");
        const std::string record = Path("record.txt");
        const CliResult drawn = run({"draw", "-n", "2", "--seed", "round 42", "--record", record});
        QCOMPARE(Q(drawn.err), QByteArray());
        QVERIFY(Q(Slurp(record)).startsWith(title + "\r\n"));
        const std::string listFile = File("list.txt", extract.out);
        const CliResult verified = RunCli({"verify", record, listFile});
        QCOMPARE(verified.exitCode, 0);
        const CheckerRun python = RunPythonChecker(record, listFile);
        if (!python.started)
            QSKIP("no python3 to run the independent checker");
        QCOMPARE(python.exitCode, 0);
        // One ticket count changed in the published list: both refuse.
        if (byTickets) {
            // Only Bob's count changes, from 3 to 4. The names, their order and their number still
            // agree, so the checkers have to take the ticket counts into account to refuse it.
            const std::string changed = File("changed.txt", "2 Ann\r\n4 Bob\r\n1 Cid\r\n");
            QCOMPARE(RunCli({"verify", record, changed}).exitCode, 1);
            QCOMPARE(RunPythonChecker(record, changed).exitCode, 1);
        }
        // The system generator with tickets: drawn, a competitor once at most.
        const CliResult system = run({"draw", "-n", "3", "--plain"});
        QCOMPARE(system.exitCode, 0);
        const std::vector<std::string> winners = SplitLf(system.out);
        // Three different names among three winners: a competitor who has won is out with all
        // remaining tickets, though six tickets are in the draw.
        QCOMPARE(std::set<std::string>(winners.begin(), winners.end()).size(), size_t(3));
    }

    // What does not hold is reported on standard error with the first
    // difference last, exit status 1 (2 for what cannot be read or is
    // refused), nothing on standard output.
    void verify_failures_data() {
        // Each row replaces the text "from" by "to", in the list when inList is true, otherwise in
        // the record. "message" is the beginning of the last line on standard error.
        QTest::addColumn<std::string>("from");
        QTest::addColumn<std::string>("to");
        QTest::addColumn<bool>("inList");
        QTest::addColumn<QString>("message");
        // "to" is empty because the new position depends on the one that was drawn;
        // verify_failures works it out.
        QTest::newRow("a winner edited by hand")
            << std::string("Winner 1: #") << std::string() << false << QString("DIFFERENT: ");
        QTest::newRow("a winner count edited by hand")
            << std::string("Winners asked: 5") << std::string("Winners asked: 4") << false
            << QString("DIFFERENT: the record asks for 4 winners but lists 5");
        QTest::newRow("another seed")
            << std::string("Seed: s") << std::string("Seed: t") << false << QString("DIFFERENT: ");
        // 31 names against the 30 in the record: the difference is reported as a count, not as a
        // fingerprint that does not match.
        QTest::newRow("a name added to the list")
            << std::string("n29\r\n") << std::string("n29\r\nDan\r\n") << true
            << QString("DIFFERENT: the record counts 30 competitors, the list has more than 30 names");
        // The names and their number stay the same and only the order changes. The fingerprint
        // covers the order too, so this is a different list.
        QTest::newRow("two names swapped in the list")
            << std::string("n1\r\nn2\r\n") << std::string("n2\r\nn1\r\n") << true
            << QString("DIFFERENT: the list's fingerprint is ");
        QTest::newRow("not a record") << std::string("Sortivo draw record") << std::string("A draw") << false
                                      << QString("This is not a Sortivo draw record");
    }
    void verify_failures() {
        QFETCH(std::string, from);
        QFETCH(std::string, to);
        QFETCH(bool, inList);
        QFETCH(QString, message);
        std::string names, listed;
        for (int i = 0; i < 30; ++i) {
            names += "n" + std::to_string(i) + "\n";
            // The published list is built here by hand with CR LF line ends, while the draw reads
            // the same names with plain LF.
            listed += "n" + std::to_string(i) + "\r\n";
        }
        const std::string in = File("in.txt", names);
        const std::string record = Path("record.txt");
        QCOMPARE(RunCli({"draw", "-n", "5", "--seed", "s", "--record", record, in}).exitCode, 0);
        const std::string list = File("list.txt", listed);
        std::string text = Slurp(inList ? list : record);
        const size_t at = text.find(from);
        QVERIFY(at != std::string::npos);
        if (from == "Winner 1: #") { // point it at another competitor
            // Changes the first digit of the position: #25 becomes #15 and #12 becomes #32.
            // Whatever was drawn, the record then names another position than the seed gives.
            const char position = text[at + from.size()];
            text.replace(at + from.size(), 1, 1, position == '1' ? '3' : '1');
        } else {
            text.replace(at, from.size(), to);
        }
        Spit(inList ? list : record, text);
        const CliResult r = RunCli({"verify", record, list});
        // A record that can be read but does not hold gives 1; one that cannot be read as a record
        // gives 2.
        QCOMPARE(r.exitCode, message.startsWith("DIFFERENT") ? 1 : 2);
        QCOMPARE(Q(r.out), QByteArray());
        const std::vector<std::string> lines = SplitLf(r.err);
        QVERIFY(!lines.empty());
        QVERIFY2(QString::fromStdString(lines.back()).startsWith("sortivo-cli: " + message), r.err.c_str());
    }

    // A seed beyond printable ASCII and single spaces is shown in its one
    // visible form and drawn only when confirmed.
    void seed_confirmation_data() {
        QTest::addColumn<std::string>("seed");
        QTest::addColumn<std::string>("shown");
        // The three bytes e2 80 8b become %E2%80%8B. The single blank between "round" and "42" is
        // shown as it is.
        QTest::newRow("zero-width space")
            << std::string("round 42\xe2\x80\x8b") << std::string("round 42%E2%80%8B");
        // A blank at the end is invisible on screen, so it is written as %20, while the one inside
        // stays.
        QTest::newRow("blank at the end") << std::string("round 42 ") << std::string("round 42%20");
        // Both blanks of the pair are written out, not just the second.
        QTest::newRow("two spaces") << std::string("round  42") << std::string("round%20%2042");
        // This letter looks like a Latin o but is the two bytes D0 BE, so the seed reads as
        // "round" and draws differently.
        QTest::newRow("Cyrillic o") << std::string("r\xd0\xbeund") << std::string("r%D0%BEund");
        QTest::newRow("a byte that is no UTF-8") << std::string("\xff") << std::string("%FF");
    }
    void seed_confirmation() {
        QFETCH(std::string, seed);
        QFETCH(std::string, shown);
        const std::string in = File("in.txt", "Ann\nBob\nCarl\n");
        CliResult r = RunCli({"draw", "-n", "2", "--seed", seed, in});
        // Without the confirmation nothing is drawn. The message shows the seed's visible form and
        // names the option that accepts it.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(Q(r.out), QByteArray());
        QVERIFY2(r.err.find("it reads \"" + shown + "\" (each %XX is one byte)") != std::string::npos &&
                     r.err.find("add --confirm-seed") != std::string::npos,
                 r.err.c_str());
        const std::string record = Path("record.txt");
        r = RunCli({"draw", "-n", "2", "--plain", "--seed", seed, "--confirm-seed", "--record", record, in});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(Slurp(record).find("\r\nSeed: " + shown + "\r\n") != std::string::npos);
        // The draw uses the seed's own bytes; the %XX form is only for reading and for the record.
        // Taking the shown form as the seed would give another draw.
        const std::vector<uint32_t> picks = sortivo::SeededDraw(
            seed, sortivo::CompetitorFingerprint(std::vector<std::string>{"Ann", "Bob", "Carl"}), 3, 2,
            false);
        const char* names[] = {"Ann", "Bob", "Carl"};
        QCOMPARE(r.out, std::string(names[picks[0]]) + "\n" + names[picks[1]] + "\n");

        // Alone, --confirm-seed has nothing to confirm and is refused as a mistake in the command
        // line.
        r = RunCli({"draw", "-n", "2", "--confirm-seed", in});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.starts_with("sortivo-cli: --confirm-seed goes with --seed.\n"));
    }

    void seedAndRecord_failures() {
        const std::string in = File("in.txt", "Ann\n");
        CliResult r = RunCli({"draw", "-n", "1", "--seed", "", in});
        // An empty seed fails with status 1, as a draw that cannot be made, while an empty record
        // name further down is a mistake in the command line with status 2.
        QCOMPARE(r.err, std::string("sortivo-cli: Type the public value that decides the draw\n"));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Q(r.out), QByteArray());

        const std::string record = Path("no/where/record.txt");
        // The record cannot be written, so no winner may be printed: a draw whose record is lost
        // must not look like a valid one.
        r = RunCli({"draw", "-n", "1", "--record", record, in});
        QCOMPARE(r.err, "sortivo-cli: Invalid filename: \"" + record + "\"\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Q(r.out), QByteArray());

        r = RunCli({"draw", "-n", "1", "--record", "", in});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(
            r.err.starts_with("sortivo-cli: --record needs the name of the file to save the record to.\n"),
            r.err.c_str());
        QCOMPARE(Q(r.out), QByteArray());

        // A seed is never cut.
        r = RunCli({"draw", "-n", "1", "--seed", std::string(sortivo::kMaxSeedBytes + 1, 'x'), in});
        // One byte over the limit is refused and the limit itself is accepted, which pins the
        // boundary from both sides.
        QCOMPARE(r.err, "sortivo-cli: " + std::string(sortivo::kLongSeedMessage) + "\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(RunCli({"draw", "-n", "1", "--seed", std::string(sortivo::kMaxSeedBytes, 'x'), in}).exitCode,
                 0);

        r = RunCli({"verify", Path("none.txt"), in});
        QCOMPARE(r.err, "sortivo-cli: File not found: \"" + Path("none.txt") + "\"\n");
        // For verify a file it cannot read is status 2, where draw and extract give 1: here 1
        // means that the record was read and does not hold.
        QCOMPARE(r.exitCode, 2);
        r = RunCli({"verify", in});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.find("verify takes a RECORD and a LIST.") != std::string::npos);
    }

    // A draw from a drand beacon saved as drand publishes it: its randomness
    // is the seed, and the record of format 2 carries the beacon; both
    // checkers agree.
    void drandBeacon_draws() {
        const std::string in = File("in.txt", "Ann\n\xFF\xFE\nB%b\n\nCid\t\nDan\n");
        const std::string list = File("list.txt", RunCli({"extract", "--crlf", in}).out);
        for (const TestBeacon& beacon : TestBeacons()) {
            const std::string file = File("beacon.json", beacon.json.toStdString());
            const std::string record = Path("beacon-record.txt");
            CliResult r =
                RunCli({"draw", "-n", "3", "--plain", "--drand-beacon", file, "--record", record, in});
            QCOMPARE(Q(r.err), QByteArray());
            QCOMPARE(r.exitCode, 0);
            // The same winners as the randomness typed as a seed.
            QCOMPARE(
                Q(RunCli({"draw", "-n", "3", "--plain", "--seed", beacon.randomness.toStdString(), in}).out),
                Q(r.out));
            // The record was just written by this beacon's draw over the previous one, so it must
            // name this beacon's network.
            const std::string text = Slurp(record);
            QVERIFY(text.starts_with("Sortivo draw record, format 2\r\n"));
            QVERIFY(text.find("\r\ndrand network: " + beacon.network.toStdString() + "\r\n") !=
                    std::string::npos);
            r = RunCli({"verify", record, list});
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.out.find("Seed: the SHA-256 of the drand " + beacon.network.toStdString()) !=
                         std::string::npos,
                     r.out.c_str());
            // Named on the command line, the network must be the beacon's.
            QCOMPARE(RunCli({"draw", "-n", "1", "--drand-beacon", file, "--drand-network",
                             beacon.network.toStdString(), in})
                         .exitCode,
                     0);

            const CheckerRun python = RunPythonChecker(record, list);
            if (!python.started)
                QSKIP("no python3 to run the independent checker");
            QCOMPARE(python.exitCode, 0);
        }
    }

    // Nothing is drawn, printed or saved from a beacon that fails a check.
    void drandBeacon_failures_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<QByteArray>("beacon"); // beacon.json's bytes
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The rows lean on the order of TestBeacons. Entry 5 must be a beacon whose signature is
        // not 96 bytes long, or the row that calls its network "default" would not be refused.
        const std::vector<TestBeacon> beacons = TestBeacons();
        QJsonObject forged = beacons[5].object;
        QString randomness = forged["randomness"].toString();
        // Another valid hex digit takes the place of the first, so the field keeps its length and
        // form and only the comparison with the signature's hash can reject it.
        randomness[0] = randomness[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        forged["randomness"] = randomness;
        QTest::newRow("randomness changed")
            << Args{} << QJsonDocument(forged).toJson() << 1
            << "This drand beacon cannot be drawn from: its randomness is not the SHA-256 of its signature";
        QTest::newRow("network not the beacon's")
            << Args{"--drand-network", "default"} << beacons[5].json << 1
            << "a default network signature is 96 bytes: is the network right?";
        QTest::newRow("unknown network")
            << Args{"--drand-network", "fastnet"} << beacons[5].json << 1
            << "the drand network \"fastnet\" is unknown (known: default, quicknet)";
        QTest::newRow("not JSON") << Args{} << QByteArray("round 1000: fe290bec") << 1
                                  << "This drand beacon cannot be drawn from: it is not JSON";
        QTest::newRow("a JSON list") << Args{} << QByteArray("[1, 2]") << 1 << "it is not a JSON object";
        // These last two rows are mistakes in the options and give 2; a beacon that was read and
        // refused gives 1.
        QTest::newRow("with --seed") << Args{"--seed", "x"} << beacons[5].json << 2
                                     << "--seed and --drand-beacon cannot be given together";
        QTest::newRow("with --confirm-seed")
            << Args{"--confirm-seed"} << beacons[5].json << 2 << "--confirm-seed goes with --seed.";
    }
    void drandBeacon_failures() {
        QFETCH(Args, args);
        QFETCH(QByteArray, beacon);
        QFETCH(int, status);
        QFETCH(QString, message);
        const std::string in = File("in.txt", "Ann\nBob\n");
        const std::string record = Path("refused-record.txt");
        // A record is asked for in every row, so that the end of the test can show that none was
        // written.
        Args draw = {
            "draw", "-n", "1", "--record", record, "--drand-beacon", File("b.json", beacon.toStdString())};
        draw.insert(draw.end(), args.begin(), args.end());
        draw.push_back(in);
        const CliResult r = RunCli(draw);
        // The rows may hold just a part of the message, so it is searched for anywhere after the
        // program's name at the start.
        QVERIFY2(QString::fromStdString(r.err).startsWith("sortivo-cli: ") &&
                     QString::fromStdString(r.err).contains(message),
                 r.err.c_str());
        QCOMPARE(r.exitCode, status);
        QCOMPARE(Q(r.out), QByteArray());
        // No other test uses this file name, so a file found here could only come from a refused
        // draw.
        QVERIFY(!QFile::exists(QString::fromStdString(record)));
    }

    void drandBeacon_usage() {
        const std::string in = File("in.txt", "Ann\n");
        CliResult r = RunCli({"draw", "-n", "1", "--drand-network", "quicknet", in});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.starts_with("sortivo-cli: --drand-network goes with --drand-beacon.\n"),
                 r.err.c_str());
        // A beacon file that is missing is reported like any other missing input, with status 1
        // and not as a usage error.
        r = RunCli({"draw", "-n", "1", "--drand-beacon", Path("none.json"), in});
        QCOMPARE(r.err, "sortivo-cli: File not found: \"" + Path("none.json") + "\"\n");
        QCOMPARE(r.exitCode, 1);
    }
};

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
