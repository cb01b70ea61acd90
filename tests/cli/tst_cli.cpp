// sortivo-cli as a user runs it: the built program, its arguments as bytes,
// its standard streams and exit status.

#include "sortivo/version.h"
#include "support/cli_process.h"
#include "support/files.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using Args = std::vector<std::string>;
Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(std::string)

namespace {

const std::string kThread = "posted by Ann on Monday\r\n"
                            "Hello, nice giveaway!\r\n"
                            "posted by Bob on Monday\r\n"
                            "\r\n"
                            "posted by Ann on Tuesday\r\n"
                            "posted by Cid on Tuesday\r\n";

std::vector<std::string> SplitLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

QByteArray Q(const std::string& bytes) {
    return QByteArray::fromStdString(bytes);
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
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
        auto with = [](Args a, std::initializer_list<std::string> more) {
            a.insert(a.end(), more);
            return a;
        };
        QTest::newRow("forum thread, repeats dropped, pool order")
            << kThread << std::string() << forum << std::string("Ann\nBob\nCid\n");
        QTest::newRow("--crlf") << kThread << std::string() << with(forum, {"--crlf"})
                                << std::string("Ann\r\nBob\r\nCid\r\n");
        QTest::newRow("empty patterns: every line, blank ones too")
            << std::string("Ann\n\nBob\nAnn\n") << std::string() << Args{} << std::string("Ann\n\nBob\n");
        QTest::newRow("pattern found nowhere")
            << kThread << std::string() << Args{"--from", "zzz"} << std::string();
        QTest::newRow("missing to skips the line") << std::string("Ann,1\nBob\nCid,3\n") << std::string()
                                                   << Args{"--to", ","} << std::string("Ann\nCid\n");
        QTest::newRow("first from, first to after it")
            << std::string("x by Ann on Mon by Bob on Tue\n") << std::string()
            << Args{"--from", "by ", "--to", " on"} << std::string("Ann\n");
        QTest::newRow("from at the line's end gives the empty name")
            << std::string("Ann:\nBob:x\n") << std::string() << Args{"--from", ":"} << std::string("\nx\n");
        QTest::newRow("exclusions with an empty line leave out the empty name")
            << std::string("Ann\n\nBob\nCid\n") << std::string("Bob\n\n") << Args{"--exclude-file", "ex.txt"}
            << std::string("Ann\nCid\n");
        QTest::newRow("exclusions without an empty line keep it")
            << std::string("Ann\n\nBob\n") << std::string("Bob\n") << Args{"--exclude-file", "ex.txt"}
            << std::string("Ann\n\n");
        QTest::newRow("exclusions match bytes exactly")
            << std::string("Ann\nann\nAnn \n") << std::string("ann") << Args{"--exclude-file", "ex.txt"}
            << std::string("Ann\nAnn \n");
        QTest::newRow("bytes that are not UTF-8 pass unchanged")
            << std::string("<J\xF6rg>\n<\xFF\xFE>\n<\xC3\xA9>\n") << std::string()
            << Args{"--from", "<", "--to", ">"} << std::string("J\xF6rg\n\xFF\xFE\n\xC3\xA9\n");
        QTest::newRow("a pattern that is not UTF-8")
            << std::string("a\xFF"
                           "1z\na\xFE"
                           "2z\n")
            << std::string() << Args{"--from", "\xFF", "--to", "z"} << std::string("1\n");
        QTest::newRow("CR-only line ends") << std::string("posted by Ann on\rposted by Bob on\r")
                                           << std::string() << forum << std::string("Ann\nBob\n");
        QTest::newRow("LF CR is two line ends")
            << std::string("Ann\n\rBob") << std::string() << Args{} << std::string("Ann\n\nBob\n");
        QTest::newRow("0x1A ends the file") << std::string("Ann\nBo\x1A"
                                                           "b\nCid\n")
                                            << std::string() << Args{} << std::string("Ann\nBo\n");
        QTest::newRow("byte-order mark stays in the first name") << std::string("\xEF\xBB\xBF"
                                                                                "Ann\n")
                                                                 << std::string() << Args{}
                                                                 << std::string("\xEF\xBB\xBF"
                                                                                "Ann\n");
        QTest::newRow("NUL and TAB stay")
            << std::string("A\tB\0C\n", 6) << std::string() << Args{} << std::string("A\tB\0C\n", 6);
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
        File("ex.txt", exclusions);
        for (std::string& arg : args)
            if (arg == "ex.txt")
                arg = Path("ex.txt");
        Args fromFile = args;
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

    // Files are added one after another, as "Add competitors" does: a name
    // found in an earlier file is not repeated.
    void extract_severalFiles() {
        const std::string a = File("a.txt", "Ann\nBob\n");
        const std::string b = File("b.txt", "Cid\nAnn\n");
        const CliResult r = RunCli({"extract", b, "-", a}, "Dan\nBob\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Q(r.out), QByteArray("Cid\nAnn\nDan\nBob\n"));
    }

    // A profile gives what the window's Settings box holds; what the command
    // line says wins over it.
    void extract_profile_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("profile alone") << Args{} << std::string("Bob\nDan\n");
        QTest::newRow("--from wins") << Args{"--from", "by "} << std::string("Bob\nEve\nDan\n");
        QTest::newRow("an empty --to wins")
            << Args{"--to", ""} << std::string("Ann on w\nBob on x\nDan on z\n");
        QTest::newRow("--exclude-file replaces the profile's list")
            << Args{"--exclude-file", "ex.txt"} << std::string("Ann\nBob\n");
    }
    void extract_profile() {
        QFETCH(Args, args);
        QFETCH(std::string, expected);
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
        QTest::newRow("more winners than competitors")
            << Args{"draw", "-n", "3", "%1/good.txt"}
            << QString("The winners are more than the partecipant players");
        QTest::newRow("nobody to draw without repeats")
            << Args{"draw", "-n", "1", "%1/empty.txt"}
            << QString("The winners are more than the partecipant players");
        QTest::newRow("nobody to draw with repeats")
            << Args{"draw", "-n", "1", "--repeats", "%1/empty.txt"} << QString("Please add some competitors");
    }
    void failures() {
        QFETCH(Args, args);
        QFETCH(QString, message);
        const QString d = dir_.path();
        File("good.txt", "Ann\nBob\n");
        File("empty.txt", "");
        File("badnumber.ini", "[Settings]\r\nHowManyWinners=12x\r\n");
        File("badbool.ini", "[Settings]\r\nHowManyWinners=1\r\nAllowDuplicateWinners=yes\r\n");
        for (std::string& arg : args)
            arg = QString::fromStdString(arg).arg(d).toStdString();
        const CliResult r = RunCli(args);
        QCOMPARE(QString::fromStdString(r.err), "sortivo-cli: " + message.arg(d) + "\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Q(r.out), QByteArray());
    }

    void unreadableFile_accessDenied() {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const std::string path = File("locked.txt", "Ann\n");
        ::chmod(path.c_str(), 0);
        const CliResult r = RunCli({"extract", path});
        QCOMPARE(r.err, "sortivo-cli: Access denied: \"" + path + "\"\n");
        QCOMPARE(r.exitCode, 1);
    }

    // A full disk behind standard output is a failure, not a success.
    void fullOutput_reported() {
        const std::string in = File("in.txt", "Ann\nBob\n");
        const CliResult r = RunCli({"extract", in}, {}, {}, "/dev/full");
        QCOMPARE(r.err, std::string("sortivo-cli: Disk Full\n"));
        QCOMPARE(r.exitCode, 1);
    }

    // A reader that goes away early ends the program quietly and with success,
    // as it does for cat or grep in a pipeline.
    void closedPipe_endsQuietly() {
        std::string names;
        for (int i = 0; i < 200000; ++i)
            names += "member" + std::to_string(i) + "\n";
        const std::string in = File("many.txt", names);
        const std::string err = Path("pipe.err");
        for (const char* command : {"extract", "draw -n 99999 --plain"}) {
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
        QTest::newRow("no command") << Args{} << QString("No command given.")
                                    << QString("sortivo-cli --help");
        QTest::newRow("unknown command")
            << Args{"pick"} << QString("Unknown command 'pick'.") << QString("sortivo-cli --help");
        QTest::newRow("unknown option") << Args{"extract", "--form", "x"} << QString("Unknown option 'form'.")
                                        << QString("sortivo-cli extract --help");
        QTest::newRow("option without its value")
            << Args{"extract", "--from"} << QString("Missing value after '--from'.")
            << QString("sortivo-cli extract --help");
        QTest::newRow("no winner count")
            << Args{"draw", "in.txt"}
            << QString("How many winners? Give -n K, or a profile that holds the number.")
            << QString("sortivo-cli draw --help");
        QTest::newRow("winner count not a number")
            << Args{"draw", "-n", "ten"} << QString("\"ten\" is an invalid integer")
            << QString("sortivo-cli draw --help");
        QTest::newRow("no winners") << Args{"draw", "-n", "0"}
                                    << QString("The number of winners must be from 1 to 99999, not 0.")
                                    << QString("sortivo-cli draw --help");
        QTest::newRow("more than the window allows")
            << Args{"draw", "-n", "100000"}
            << QString("The number of winners must be from 1 to 99999, not 100000.")
            << QString("sortivo-cli draw --help");
        QTest::newRow("repeats both ways") << Args{"draw", "-n", "1", "--repeats", "--no-repeats"}
                                           << QString("--repeats and --no-repeats cannot be given together.")
                                           << QString("sortivo-cli draw --help");
    }
    void usageErrors() {
        QFETCH(Args, args);
        QFETCH(QString, message);
        QFETCH(QString, help);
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
        QVERIFY(r.out.rfind("Usage: sortivo-cli [options] COMMAND", 0) == 0);
        for (const char* command : {"extract", "draw"}) {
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
        QCOMPARE(lines.size(), size_t(4));
        QVERIFY2(QRegularExpression("^Extraction : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                     .match(QString::fromStdString(lines[0]))
                     .hasMatch(),
                 lines[0].c_str());
        std::set<std::string> names;
        for (size_t rank = 1; rank <= 3; ++rank) {
            const std::string prefix = std::to_string(rank) + " ";
            QVERIFY(lines[rank].rfind(prefix, 0) == 0);
            names.insert(lines[rank].substr(prefix.size()));
        }
        QCOMPARE(names, (std::set<std::string>{"Ann", "Bob", "Cid"})); // no repeats: each once
        QCOMPARE(r.out.back(), '\n');
        QVERIFY(r.out.find('\r') == std::string::npos);
    }

    // The time separator is the locale's, as in the window.
    void draw_localeTimeSeparator() {
        const std::string in = File("in.txt", "Ann\n");
        const CliResult r = RunCli({"draw", "-n", "1", in}, {}, {"LC_ALL=fi_FI.UTF-8"});
        QVERIFY2(QRegularExpression(
                     "^Extraction : \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\n1 Ann\n$")
                     .match(QString::fromStdString(r.out))
                     .hasMatch(),
                 r.out.c_str());
    }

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
        QTest::newRow("the empty name wins as a number and a space")
            << std::string("\n") << Args{"-n", "1"} << std::string("1 \n") << true;
        QTest::newRow("bytes that are not UTF-8")
            << std::string("\xFF\xFE\n") << Args{"-n", "1", "--plain"} << std::string("\xFF\xFE\n") << false;
        QTest::newRow("profile's count and repeats")
            << std::string("X\n") << Args{"--profile", "p.ini"} << std::string("1 X\n2 X\n") << true;
        QTest::newRow("-n wins over the profile")
            << std::string("X\n") << Args{"--profile", "p.ini", "-n", "1"} << std::string("1 X\n") << true;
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
        for (const std::string& arg : args)
            full.push_back(arg.find(".ini") != std::string::npos ? Path(arg.c_str()) : arg);
        full.push_back(File("in.txt", input));
        const CliResult r = RunCli(full);
        QCOMPARE(Q(r.err), QByteArray());
        QCOMPARE(r.exitCode, 0);
        std::string body = r.out;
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
        QCOMPARE(winners.size(), size_t(500));
        const std::vector<std::string> pool = SplitLf(names);
        QCOMPARE(std::set<std::string>(winners.begin(), winners.end()),
                 std::set<std::string>(pool.begin(), pool.end()));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
