// The window and sortivo-cli must agree: for the same file and the same
// settings, the names `sortivo-cli extract` prints are the names the window's
// pool holds after "Add competitors", byte for byte and in the same order; a
// draw from the same public seed names the same winners, and each checks the
// other's draw record.

#include "extraction/record_text.h"
#include "support/cli_process.h"
#include "support/files.h"
#include "support/window_harness.h"
#include "ui/lines_edit.h"
#include "ui/lines_view.h"
#include "ui/spin_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(Lines)
Q_DECLARE_METATYPE(std::string)

using namespace sortivo::ui;

namespace {

// The settings a row starts the window with: typed into the Settings box, or
// a profile (for bytes that cannot be typed) waiting as Settings.ini.
struct Settings {
    // The rows fill this struct by position, so the order from, to, excluded, profile must stay.
    // Rows with a profile leave the first three empty.
    QString from, to;
    QStringList excluded; // typed lines
    std::optional<QByteArray> profile;
};

} // namespace
// Qt Test needs this to carry a Settings through addColumn and QFETCH. The macro must stand at
// global scope, which is why the unnamed namespace is closed before it and opened again after.
Q_DECLARE_METATYPE(Settings)

namespace {

// The pool as the competitors box shows it, without the numbers.
Lines PoolOf(const TFormMain& form) {
    // Strips the exact number expected on each line, not just leading digits, so a name that
    // itself starts with a digit stays whole: "3 7up" on the third line gives "7up". A wrong or
    // missing number stops the run, since the names could not be trusted then.
    const auto* box = Control<LinesView>(form, "MemoPlayers");
    Lines names;
    for (size_t i = 0; i < box->lineCount(); ++i) {
        const std::string line = box->line(i);
        const std::string number = std::to_string(i + 1) + " ";
        if (line.rfind(number, 0) != 0)
            qFatal("the competitors box shows an unnumbered line");
        names.push_back(line.substr(number.size()));
    }
    return names;
}

// Adds posts until the text holds at least 3 MiB, which takes over 50,000 rounds. As 7919 and
// 40000 share no factor, the first 40000 members all differ and later ones repeat them, so the
// pool is both large and full of repeats. Every fifth post has a blank line for its text.
std::string BigThread() {
    std::string thread;
    for (int i = 0; thread.size() < 3 * (size_t(1) << 20); ++i) {
        thread += "posted by member" + std::to_string(i * 7919 % 40000) + " on Monday\r\n";
        thread += i % 5 ? "some words by someone on a day\r\n" : "\r\n";
    }
    return thread;
}

QByteArray Profile(const QByteArray& settingsLines) {
    return "[Settings]\r\n" + settingsLines;
}

} // namespace

class TestCliWindow : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs this with samePool by the _data ending and runs that function once for each
    // row.
    void samePool_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<Settings>("settings");
        const std::string thread = "posted by Ann on Monday\r\nHello!\r\nposted by Bob on Monday\r\n\r\n"
                                   "posted by Ann on Tuesday\r\nposted by Cid on Tuesday\r\n";
        const Settings forum{"posted by ", " on", {}, {}};
        QTest::newRow("forum thread") << thread << forum;
        QTest::newRow("empty patterns, blank lines and repeats")
            << std::string("Ann\n\nBob\nAnn\n\n") << Settings{};
        QTest::newRow("pattern found nowhere") << thread << Settings{"zzz", "", {}, {}};
        QTest::newRow("only to") << std::string("Ann,1\nBob\nCid,3\n") << Settings{"", ",", {}, {}};
        // This row and the next use the same file with a blank line in it; only here do the
        // exclusions hold an empty line too. Dan is not in the file, so that exclusion matches
        // nothing.
        QTest::newRow("typed exclusions with an empty line")
            << std::string("Ann\n\nBob\nCid\n") << Settings{"", "", {"Bob", "", "Dan"}, {}};
        QTest::newRow("typed exclusions without one")
            << std::string("Ann\n\nBob\nCid\n") << Settings{"", "", {"Bob"}, {}};
        // The F6 and FF FE bytes are not valid UTF-8 while C3 A9 is, and the last line repeats the
        // first byte for byte.
        QTest::newRow("names that are not UTF-8")
            << std::string("<J\xF6rg>\r\n<\xFF\xFE>\r\n<\xC3\xA9>\r\n<J\xF6rg>\r\n")
            << Settings{"<", ">", {}, {}};
        // The literals are split because a \x escape takes in every hex digit that follows:
        // written together, the A of Ann would become part of the escape before it.
        QTest::newRow("typed non-ASCII patterns")
            << std::string("\xC2\xAB"
                           "Ann\xC2\xBB\n\xC2\xAB"
                           "Z\xC3\xB6"
                           "e\xC2\xBB\n")
            << Settings{QString::fromUtf8("\xC2\xAB"), QString::fromUtf8("\xC2\xBB"), {}, {}};
        QTest::newRow("CR-only line ends") << std::string("posted by Ann on\rposted by Bob on\r\rx") << forum;
        QTest::newRow("LF CR is two line ends") << std::string("Ann\n\rBob\n") << Settings{};
        // The literal is split so that the b after the 0x1A byte is not read as a third hex digit.
        QTest::newRow("0x1A ends the file") << std::string("Ann\nBo\x1A"
                                                           "b\nCid\n")
                                            << Settings{};
        QTest::newRow("byte-order mark") << std::string("\xEF\xBB\xBF"
                                                        "Ann\nBob\n")
                                         << Settings{};
        // Between the two patterns the middle line holds the single byte E9, which is also the
        // excluded name, so the exclusion has to match raw bytes that are not UTF-8.
        QTest::newRow("profile: patterns and exclusions that are not UTF-8")
            << std::string("a\xFF"
                           "Ann\xFE\n"
                           "a\xFF\xE9\xFE\n"
                           "a\xFF"
                           "Bob\xFE\n")
            << Settings{{},
                        {},
                        {},
                        Profile("ParseFrom=#a\xFF#\r\nParseTo=#\xFE#\r\n"
                                "ExcludedCompetitorsTotalLines=1\r\nExcludedCompetitorsLine0=\xE9\r\n")};
        // Four lines are announced but number 2 is not given, so it stands for an empty exclusion.
        // The quotes around the last one keep its leading blank, as in the " Dan" of the file.
        QTest::newRow("profile: trimmed and quoted exclusions, missing lines empty")
            << std::string("Ann\n\nBob\nCid\n Dan\n")
            << Settings{{},
                        {},
                        {},
                        Profile("ParseFrom=##\r\nExcludedCompetitorsTotalLines=4\r\n"
                                "ExcludedCompetitorsLine0= Ann \r\nExcludedCompetitorsLine1='Bob'\r\n"
                                "ExcludedCompetitorsLine3=\" Dan\"\r\n")};
        // The end pattern has two blanks before the x. The second line has only one there, so it
        // would match only if the blanks of the pattern were lost.
        QTest::newRow("profile: blanks kept in patterns")
            << std::string("by  Ann  x\nby Bob x\n")
            << Settings{{}, {}, {}, Profile("ParseFrom=#by #\r\nParseTo=#  x#\r\n")};
        QTest::newRow("a thread larger than a read block") << BigThread() << forum;
    }

    void samePool() {
        QFETCH(std::string, file);
        QFETCH(Settings, settings);

        // The harness comes first because it owns the directory the input is written to, and a
        // profile has to be in place when the window starts.
        WindowHarness h(1, settings.profile);
        const std::string input = h.dir.filePath("thread.txt").toStdString();
        Spit(input, file);
        // An empty string types nothing, so in the rows with a profile the boxes keep what the
        // window loaded from it.
        QTest::keyClicks(Control<QLineEdit>(*h.form, "EditParseFrom"), settings.from);
        QTest::keyClicks(Control<QLineEdit>(*h.form, "EditParseTo"), settings.to);
        auto* excludedBox = Control<LinesEdit>(*h.form, "MemoExcludedCompetitors");
        for (const QString& line : settings.excluded) {
            QTest::keyClicks(excludedBox, line);
            // Return after each line makes an empty entry a line of its own, and matches the line
            // feed put after each one in the exclusion file below.
            QTest::keyClick(excludedBox, Qt::Key_Return);
        }
        // The file dialog is answered from this queue, so the name must be there before the click.
        h.dialogs.nextFiles << QString::fromStdString(input);
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        QCOMPARE(h.dialogs.errors, QStringList());
        const Lines window = PoolOf(*h.form);

        std::vector<std::string> args = {"extract"};
        // The command line gets the same settings by the same way as the window: either the very
        // profile file it started with, or the typed values as options, with empty patterns passed
        // as empty strings.
        if (settings.profile) {
            args.insert(args.end(), {"--profile", h.dir.filePath("Settings.ini").toStdString()});
        } else {
            args.insert(args.end(),
                        {"--from", settings.from.toStdString(), "--to", settings.to.toStdString()});
            if (!settings.excluded.isEmpty()) {
                std::string lines;
                for (const QString& line : settings.excluded)
                    lines += line.toStdString() + "\n";
                const std::string excluded = h.dir.filePath("excluded.txt").toStdString();
                Spit(excluded, lines);
                args.insert(args.end(), {"--exclude-file", excluded});
            }
        }
        args.push_back(input);
        const CliResult cli = RunCli(args);
        QCOMPARE(QByteArray::fromStdString(cli.err), QByteArray());
        QCOMPARE(cli.exitCode, 0);
        // Whole vectors are compared, so order, number and bytes of the names must all agree.
        QCOMPARE(SplitLf(cli.out), window);
    }

    void sameSeededDraw_data() {
        QTest::addColumn<int>("winners");
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<QString>("seed");
        QTest::newRow("without repeats") << 3 << false << QString("drand round 4711: 9f2c01");
        QTest::newRow("with repeats, more wins than names") << 40 << true << QString("lottery 14/12: 4 8 15");
        QTest::newRow("every competitor, a seed that is not ASCII")
            << 30 << false << QString::fromUtf8("r\xC3\xA9sultat \xE2\x84\x96 7");
    }
    void sameSeededDraw() {
        QFETCH(int, winners);
        QFETCH(bool, repeats);
        QFETCH(QString, seed);
        std::string thread;
        // The 60 posts hold 39 different names: m0 to m29, and nine more ending in the byte FF,
        // from i = 0, 7, up to 56. Posts i and i + 30 share a number but are never both multiples
        // of 7, so each number also occurs without the FF. The row with 40 wins thus needs
        // repeats.
        for (int i = 0; i < 60; ++i)
            thread += "posted by m" + std::to_string(i % 30) + (i % 7 ? "" : "\xFF") + " on day\r\ntext\r\n";

        WindowHarness h;
        h.form->show();
        QApplication::setActiveWindow(h.form.get());
        // The draw and the saves below are started by keyboard shortcuts, which need an active
        // window; samePool clicks its button directly and can do without.
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        const std::string input = h.dir.filePath("thread.txt").toStdString();
        Spit(input, thread);
        QTest::keyClicks(Control<QLineEdit>(*h.form, "EditParseFrom"), "posted by ");
        QTest::keyClicks(Control<QLineEdit>(*h.form, "EditParseTo"), " on");
        h.dialogs.nextFiles << QString::fromStdString(input);
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(winners);
        Control<QCheckBox>(*h.form, "CheckBoxAllowDuplicateWinners")->setChecked(repeats);
        // The seed is queued before Ctrl+Shift+E asks for it; the number of winners and the
        // repeats box are set by then too, as the draw uses them.
        h.dialogs.nextSeeds << sortivo::ui::DrawSeed{seed, std::nullopt};
        QTest::keyClick(h.form.get(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.dialogs.errors, QStringList());
        const auto* box = Control<LinesView>(*h.form, "MemoWinners");
        // The box holds a header line above the winners, so 3 winners make 4 lines and the loop
        // below starts at 1.
        QCOMPARE(box->lineCount(), size_t(winners) + 1);
        Lines window;
        for (size_t i = 1; i < box->lineCount(); ++i)
            window.push_back(box->line(i));
        const QString windowRecord = h.dir.filePath("window-record.txt");
        const QString list = h.dir.filePath("list.txt");
        // The queue order must match the keys: Ctrl+Shift+S takes the first name for the record,
        // Ctrl+Shift+L the second for the list.
        h.dialogs.nextFiles << windowRecord << list;
        QTest::keyClick(h.form.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(h.form.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.dialogs.errors, QStringList());

        const std::string cliRecord = h.dir.filePath("cli-record.txt").toStdString();
        std::vector<std::string> args = {"draw",
                                         "-n",
                                         std::to_string(winners),
                                         "--seed",
                                         seed.toStdString(),
                                         "--record",
                                         cliRecord,
                                         "--from",
                                         "posted by ",
                                         "--to",
                                         " on",
                                         input};
        // Mirrors the check box set in the window; the same seed can give the same winners only if
        // both sides draw by the same rules.
        if (repeats)
            args.push_back("--repeats");
        if (!sortivo::IsPlainSeed(seed.toStdString()))
            args.push_back("--confirm-seed"); // not printable ASCII: drawn knowingly
        const CliResult cli = RunCli(args);
        QCOMPARE(QByteArray::fromStdString(cli.err), QByteArray());
        Lines printed = SplitLf(cli.out);
        // Must come before the erase, which is undefined on an empty vector.
        QVERIFY(!printed.empty());
        printed.erase(printed.begin()); // the header: its time is the draw's own
        // The winners are compared in the order drawn, without sorting, since one seed must give
        // one order on both sides.
        QCOMPARE(printed, window);

        // Each one's record holds against the window's names-only list.
        for (const std::string& record : {windowRecord.toStdString(), cliRecord}) {
            // Both records are checked against the one list saved by the window, so the command
            // line's record holds only if its pool was the same as the window's.
            const CliResult check = RunCli({"verify", record, list.toStdString()});
            QVERIFY2(check.exitCode == 0, check.err.c_str());
        }
    }
};

// Makes a full QApplication, which the widgets of the window need.
QTEST_MAIN(TestCliWindow)
#include "tst_cli_window.moc"
