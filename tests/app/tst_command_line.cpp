/*
 * Starts the built program as a child process and checks its exit status and both output streams.
 * commandLine_data gives each row its arguments, whether a display exists and the patterns to
 * match; commandLine prepares the environment, starts the program in a fresh folder and either
 * reads the finished output or checks that the program is still running. A last test sends the
 * answer to a full device. The rows share no state, so their order does not matter.
 */
#include "sortivo/version.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The installed program's command line, run as a separate process.
class TestCommandLine : public QObject {
    Q_OBJECT

  private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display"); // false: no display of any kind
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // patterns the whole output must match
        QTest::addColumn<QString>("err");

        const QString version = QStringLiteral("Sortivo %1\n")
                                    .arg(QLatin1String(sortivo::kVersion.data(), sortivo::kVersion.size()));
        // The version is escaped so that its dots match only dots, and both ends are anchored: one
        // extra line of output fails the row.
        const QString versionOut = QLatin1Char('^') + QRegularExpression::escape(version) + QLatin1Char('$');
        // A dot does not match a line end here, hence (.|\n)* between the options. The pattern
        // fixes their order but leaves the end open.
        const QString help =
            QStringLiteral("^Usage: \\S*sortivo \\[options\\] \\[FILE\\.\\.\\.\\]\n"
                           "Sortivo picks random winners from a list of competitors\\.\n"
                           "(.|\n)*-h, --help(.|\n)*-v, --version(.|\n)*FILE  +A competitor file");
        QTest::newRow("--version, headless") << QStringList{"--version"} << false << 0 << versionOut << "^$";
        QTest::newRow("-v, headless") << QStringList{"-v"} << false << 0 << versionOut << "^$";
        QTest::newRow("--version after a file")
            << QStringList{"a.txt", "--version"} << false << 0 << versionOut << "^$";
        QTest::newRow("--help, headless") << QStringList{"--help"} << false << 0 << help << "^$";
        QTest::newRow("-h, headless") << QStringList{"-h"} << false << 0 << help << "^$";
        QTest::newRow("Qt's own option beside --version")
            << QStringList{"-reverse", "--version"} << false << 0 << versionOut << "^$";
        // The message may follow other lines on standard error, so it is anchored to the start of
        // a line, not of the output.
        QTest::newRow("unknown option") << QStringList{"--bogus", "a.txt"} << true << 2 << "^$"
                                        << "(^|\n)Sortivo: Unknown option 'bogus'\\.\nTry '.*sortivo --help'";
        // After "--" both words are file names. With exit code -1 the two patterns are not looked
        // at.
        QTest::newRow("a file named --version")
            << QStringList{"--", "--version", "--bogus"} << true << -1 << "^$"
            << "";
    }

    // exitCode -1: the program must still be running after two seconds (it
    // opened its window) and is then stopped.
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QTemporaryDir dir; // the program may write Settings.ini where it starts
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: an "offscreen" inherited from the test run would hide a
        // --version that needs a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(SORTIVO_PROGRAM), arguments);
        QVERIFY(program.waitForStarted());
        // A wait that times out is the pass here. The second wait, after the kill, lets the
        // process end before its folder is removed.
        if (exitCode < 0) {
            QVERIFY2(!program.waitForFinished(2000), program.readAllStandardError().constData());
            program.kill();
            program.waitForFinished();
            return;
        }
        QVERIFY(program.waitForFinished(30000));
        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        // Checked first, because the exit code means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, qPrintable(stdErr));
        QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
        QVERIFY2(QRegularExpression(err).match(stdErr).hasMatch(), qPrintable(stdErr));
    }

    // An answer that cannot be written is a failure, not a success.
    void answer_onFullDisk_fails() {
        // Linux's /dev/full accepts being opened and fails each write with "no space left".
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        for (const char* option : {"--version", "--help"}) {
            QProcess program;
            program.setStandardOutputFile(QStringLiteral("/dev/full"));
            program.start(QStringLiteral(SORTIVO_PROGRAM), {QLatin1String(option)});
            QVERIFY(program.waitForFinished(30000));
            QCOMPARE(program.exitCode(), 1);
            QVERIFY2(program.readAllStandardError().contains("Sortivo: cannot write the answer: "), option);
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
