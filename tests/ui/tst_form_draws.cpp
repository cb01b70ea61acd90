#include "extraction/draw_record.h"
#include "extraction/fingerprint.h"
#include "extraction/seeded_draw.h"
#include "support/drand_beacons.h"
#include "support/qt_files.h"
#include "support/window_harness.h"
#include "ui/form_main.h"
#include "ui/lines_view.h"
#include "ui/program_style.h"
#include "ui/seed_dialog.h"
#include "ui/spin_edit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace sortivo;
using namespace sortivo::ui;

// Draws anyone can check, driven through the main window as a user drives it:
// the winners box's context menu actions and their shortcuts, the seed
// dialog (scripted through the dialog seam), and the real seed dialog itself.

namespace {

std::vector<std::string> Names(const QList<QByteArray>& names) {
    std::vector<std::string> out;
    for (const QByteArray& n : names)
        out.emplace_back(n.constData(), size_t(n.size()));
    return out;
}

QByteArray NamesFile(const QList<QByteArray>& names) {
    QByteArray bytes;
    for (const QByteArray& n : names)
        bytes += n + "\r\n";
    return bytes;
}

// Runs tools/verify_draw.py; its exit status, its output in `output`.
int Checker(const QString& record, const QString& list, QString* output = nullptr) {
    QProcess python;
    python.start("python3", {QStringLiteral(SORTIVO_SOURCE_DIR "/tools/verify_draw.py"), record, list});
    if (!python.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
}

struct Harness : WindowHarness {
    explicit Harness(uint32_t seed = 1) : WindowHarness(seed) {
        form->show();
        activate();
    }

    // Shortcuts reach the active window only.
    void activate() {
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            qFatal("the main window does not become active");
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    LinesView* winners() const { return Control<LinesView>(*form, "MemoWinners"); }

    void load(const QList<QByteArray>& names) {
        WriteRaw(path("names.txt"), NamesFile(names));
        dialogs.nextFiles << path("names.txt");
        Control<QPushButton>(*form, "BitBtnAddCompetitors")->click();
    }
    void settings(int winners, bool repeats) {
        Control<TSpinEdit>(*form, "SpinEditHowManyWinners")->setValue(winners);
        Control<QCheckBox>(*form, "CheckBoxAllowDuplicateWinners")->setChecked(repeats);
    }
    void keys(QKeyCombination combination) {
        activate();
        QTest::keyClick(form.get(), combination.key(), combination.keyboardModifiers());
    }
    void seededDraw(const QString& seed) {
        dialogs.nextSeeds << DrawSeed{seed, std::nullopt};
        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
    }
    // A click on line `row` of the winners box, then "Replace this winner".
    void replace(int row) {
        LinesView* view = winners();
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(index).center());
        QCOMPARE(view->currentIndex().row(), row);
        Control<QAction>(*form, "ActionReplaceWinner")->trigger();
    }
    QString saveRecord(const QString& name) {
        dialogs.nextFiles << path(name);
        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        return path(name);
    }
    QString saveList(const QString& name) {
        dialogs.nextFiles << path(name);
        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_L);
        return path(name);
    }
    QList<QByteArray> lines() const {
        QList<QByteArray> out;
        for (size_t i = 0; i < winners()->lineCount(); ++i)
            out << QByteArray::fromStdString(winners()->line(i));
        return out;
    }
    QStringList messages() const { return dialogs.informations; }

    LinesView* competitors() const { return Control<LinesView>(*form, "MemoPlayers"); }
    QList<QByteArray> competitorLines() const {
        QList<QByteArray> out;
        for (size_t i = 0; i < competitors()->lineCount(); ++i)
            out << QByteArray::fromStdString(competitors()->line(i));
        return out;
    }
    // Types these names into the excluded box, one per line, after what it holds.
    void exclude(const QStringList& names) {
        auto* box = Control<QWidget>(*form, "MemoExcludedCompetitors");
        box->setFocus();
        for (const QString& name : names) {
            QTest::keyClicks(box, name);
            QTest::keyClick(box, Qt::Key_Return);
        }
    }
    QList<QByteArray> excludedLines() const {
        QList<QByteArray> out;
        for (const std::string& line : form->ExcludedLines())
            out << QByteArray::fromStdString(line);
        return out;
    }
    // Ctrl+Z with the focus on the competitors box, as after a click there.
    void undo() {
        competitors()->setFocus();
        keys(Qt::CTRL | Qt::Key_Z);
    }
    void makeExtractions() { Control<QPushButton>(*form, "BitBtnMakeExtractions")->click(); }
};

// The numbered lines of these names, in order.
QList<QByteArray> Numbered(const QList<QByteArray>& names) {
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < names.size(); ++i)
        lines << QByteArray::number(i + 1) + ' ' + names[i];
    return lines;
}

// The winners box a seeded draw of `count` picks must show.
// `replaced`: for each replacement in order, the line it replaced; the marks
// are written out here as a reader expects them.
QList<QByteArray> ExpectedLines(const QList<QByteArray>& names, const std::string& seed, uint32_t count,
                                bool repeats, const QList<int>& replaced = {}) {
    const std::vector<std::string> list = Names(names);
    QList<QByteArray> lines{"Extraction : 2012-07-01 22:31:05.042"};
    const std::vector<uint32_t> picks =
        SeededDraw(seed, CompetitorFingerprint(list), list.size(), count, repeats);
    const int asked = int(count) - int(replaced.size());
    for (size_t i = 0; i < picks.size(); ++i) {
        const int line = int(i) + 1;
        QByteArrayList marks;
        if (line > asked)
            marks << "replaces " + QByteArray::number(replaced[line - asked - 1]);
        if (const qsizetype by = replaced.indexOf(line); by >= 0)
            marks << "replaced by " + QByteArray::number(asked + by + 1);
        lines << QByteArray::number(line) + ' ' + names[int(picks[i])] +
                     (marks.isEmpty() ? QByteArray() : " (" + marks.join(", ") + ")");
    }
    return lines;
}

const QList<QByteArray> kSeven = {"Ann", "Bob", "Carl", "Dora", "Eve", "Finn", "Gus"};

// Runs `answer` on the seed dialog once it is open.
void InSeedDialog(std::function<void(TSeedDialog&)> answer) {
    QTimer::singleShot(10, [answer] {
        auto* dialog = qobject_cast<TSeedDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            InSeedDialog(answer);
            return;
        }
        answer(*dialog);
        if (dialog->isVisible())
            dialog->reject(); // a failed step must not leave the window waiting
    });
}

} // namespace

class TestFormDraws : public QObject {
    Q_OBJECT

  private slots:
    // The program's own style, which the window's designed size is for.
    void initTestCase() { sortivo::ui::setUpApplication(); }

    void commandsOnContextMenuAndShortcuts() {
        Harness h;
        QStringList menu;
        for (QAction* action : h.winners()->actions())
            menu << (action->isSeparator() ? "-" : action->text() + " " + action->shortcut().toString());
        QCOMPARE(menu.mid(2), (QStringList{"&Find… Ctrl+F", "-", "Draw from a public seed… Ctrl+Shift+E",
                                           "Replace this winner Ctrl+R", "Save draw record… Ctrl+Shift+S",
                                           "Save names-only list… Ctrl+Shift+L", "-",
                                           "Next round without these winners Ctrl+Shift+N", "Undo Ctrl+Z"}));
        // The winners box's own hint names its commands; the names-only list
        // is on the competitors box's menu too.
        const QString boxHint = h.winners()->toolTip();
        for (const char* command :
             {"Draw from a public seed… (Ctrl+Shift+E)", "Replace this winner (Ctrl+R)",
              "Save draw record… (Ctrl+Shift+S)", "Save names-only list… (Ctrl+Shift+L)",
              "Next round without these winners (Ctrl+Shift+N)", "Undo (Ctrl+Z)"})
            QVERIFY2(boxHint.contains(command), command);
        QVERIFY(h.competitors()->actions().contains(Control<QAction>(*h.form, "ActionSaveNamesList")));
        const QString hint = Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->toolTip();
        QVERIFY(hint.startsWith("Extract winners\n"));
        for (const char* command :
             {"Draw from a public seed… (Ctrl+Shift+E)", "Replace this winner (Ctrl+R)",
              "Save draw record… (Ctrl+Shift+S)", "Save names-only list… (Ctrl+Shift+L)"})
            QVERIFY2(hint.contains(command), command);
        QCOMPARE(h.form->size(), QSize(618, 549));
    }

    // The dialog shows what will be drawn from; the box shows the winners as
    // any draw does; a replacement is the next pick; the saved record and list
    // check out with the independent checker, in another process.
    void seededDrawReplaceAndCheck() {
        Harness h;
        h.load(kSeven);
        h.settings(3, false);
        h.seededDraw("drand 4512000 7a1bc2");
        QCOMPARE(h.dialogs.seedDialogs.size(), 1);
        const SeedDialogInfo& info = h.dialogs.seedDialogs[0];
        QCOMPARE(info.competitors, size_t(7));
        QCOMPARE(info.winners, 3);
        QCOMPARE(info.allowDuplicates, false);
        QCOMPARE(info.fingerprint.toStdString(), DigestToHex(CompetitorFingerprint(Names(kSeven))));
        QCOMPARE(h.lines(), ExpectedLines(kSeven, "drand 4512000 7a1bc2", 3, false));

        h.replace(2);
        QCOMPARE(h.lines(), ExpectedLines(kSeven, "drand 4512000 7a1bc2", 4, false, {2}));
        QCOMPARE(h.winners()->currentIndex().row(), 4); // the new line
        h.replace(4);                                   // a replacement replaced in turn
        const QList<QByteArray> marked = ExpectedLines(kSeven, "drand 4512000 7a1bc2", 5, false, {2, 4});
        QCOMPARE(h.lines(), marked);
        QVERIFY(h.messages().isEmpty());
        // On screen the replaced lines are struck through; the box's file
        // carries the same marks, one name a line.
        for (int row = 0; row < 6; ++row) {
            const QVariant font = h.winners()->model()->index(row, 0).data(Qt::FontRole);
            QCOMPARE(font.isValid() && font.value<QFont>().strikeOut(), row == 2 || row == 4);
        }
        h.dialogs.nextFiles << h.path("winners.txt");
        Control<QPushButton>(*h.form, "BitBtnSaveWinners")->click();
        QCOMPARE(ReadAll(h.path("winners.txt")), marked.join("\r\n") + "\r\n");

        const QString record = h.saveRecord("record");
        const QString list = h.saveList("list");
        QCOMPARE(h.dialogs.asked[h.dialogs.asked.size() - 2].title, QString("Save draw record as"));
        QCOMPARE(h.dialogs.asked.last().title, QString("Save names-only list as"));
        QCOMPARE(ReadAll(list + ".txt"), NamesFile(kSeven));
        const QByteArray text = ReadAll(record + ".txt");
        QVERIFY(text.contains("\r\nSeed: drand 4512000 7a1bc2\r\n"));
        QVERIFY(text.contains("\r\nReplacement 4 for winner 2: #"));
        QVERIFY(text.contains("\r\nReplacement 5 for winner 4: #"));
        QString output;
        QCOMPARE(Checker(record + ".txt", list + ".txt", &output), 0);
        QVERIFY2(output.contains("reproduced exactly"), qPrintable(output));
        QCOMPARE(VerifyDrawRecord(ReadDrawRecord((record + ".txt").toStdString()), Names(kSeven)).outcome,
                 DrawCheck::Outcome::Match);
    }

    // "Repeats are extra tickets" through the window: the add counts repeats
    // as tickets, the box shows them, a seeded draw follows the documented
    // ticket draw, the record is of format 3 and both checkers reproduce it
    // from the list saved by "Save names-only list…"; Ctrl+Z takes the
    // tickets back with the add.
    void ticketsThroughTheWindow() {
        Harness h;
        auto* box = Control<QCheckBox>(*h.form, "CheckBoxRepeatsAreTickets");
        QCOMPARE(box->text(), QString("Repeats are extra tickets"));
        QVERIFY(!box->isChecked());
        QCOMPARE(Control<QCheckBox>(*h.form, "CheckBoxEnableVisualEffect")->nextInFocusChain(), box);
        box->setChecked(true);
        h.load({"Ann", "Bob", "Bob", "Carl", "Bob", "Dora", "Dora", "Eve"});
        QCOMPARE(h.competitorLines(),
                 (QList<QByteArray>{"1 Ann", "2 Bob (3 tickets)", "3 Carl", "4 Dora (2 tickets)", "5 Eve"}));
        QCOMPARE(Control<QGroupBox>(*h.form, "GroupBoxPlayers")->title(),
                 QString("Competitors (5, 8 tickets)"));
        QVERIFY2(Control<QLabel>(*h.form, "LabelCompetitorsStatus")
                     ->text()
                     .contains("3 repeats turned into tickets"),
                 qPrintable(Control<QLabel>(*h.form, "LabelCompetitorsStatus")->text()));

        // The documented example: Dora and Eve, then Bob replaces line 2.
        h.settings(2, false);
        h.seededDraw("round 42");
        QCOMPARE(h.dialogs.seedDialogs.last().fingerprint,
                 QString("13d312e1204cc320616a6ce0414cd925fd5034929390902193f3208366843a91"));
        QCOMPARE(h.lines(), (QList<QByteArray>{"Extraction : 2012-07-01 22:31:05.042", "1 Dora", "2 Eve"}));
        h.replace(2);
        QCOMPARE(h.lines().last(), QByteArray("3 Bob (replaces 2)"));
        const QString record = h.saveRecord("record");
        const QString list = h.saveList("list");
        QCOMPARE(ReadAll(list + ".txt"), QByteArray("1 Ann\r\n3 Bob\r\n1 Carl\r\n2 Dora\r\n1 Eve\r\n"));
        const QByteArray text = ReadAll(record + ".txt");
        QVERIFY(text.startsWith("Sortivo draw record, format 3\r\n"));
        QVERIFY(text.contains("\r\nCompetitors: 5\r\nTickets: 8\r\n"));
        QString output;
        QCOMPARE(Checker(record + ".txt", list + ".txt", &output), 0);
        QVERIFY2(output.contains("reproduced exactly"), qPrintable(output));
        QProcess cli;
        cli.start(QStringLiteral(SORTIVO_CLI_PATH), {"verify", record + ".txt", list + ".txt"});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        // The saved competitors file holds the names only, as always.
        h.dialogs.nextFiles << h.path("competitors.txt");
        Control<QPushButton>(*h.form, "BitBtnSaveCompetitors")->click();
        QCOMPARE(ReadAll(h.path("competitors.txt")).count("Bob"), 1);

        // A second add that only gives tickets, taken back.
        h.load({"Eve", "Eve"});
        QCOMPARE(h.competitorLines().last(), QByteArray("5 Eve (3 tickets)"));
        h.undo();
        QCOMPARE(h.competitorLines().last(), QByteArray("5 Eve"));
        QCOMPARE(Control<QGroupBox>(*h.form, "GroupBoxPlayers")->title(),
                 QString("Competitors (5, 8 tickets)"));

        // Off: repeats are dropped again, and the summary says so.
        box->setChecked(false);
        h.load({"Finn", "Finn"});
        QCOMPARE(h.competitorLines().last(), QByteArray("6 Finn"));
        QVERIFY(Control<QLabel>(*h.form, "LabelCompetitorsStatus")->text().contains("1 repeat dropped"));
    }

    // Whatever else the window drew before, the same list and seed give the
    // same winners.
    void sameSeedSameWinnersInAnyWindow() {
        Harness first(1), second(99);
        second.load({"x"});
        second.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E); // cancelled
        Control<QPushButton>(*second.form, "BitBtnMakeExtractions")->click();
        Control<QPushButton>(*second.form, "BitBtnClearAllCompetitors")->click();
        for (Harness* h : {&first, &second}) {
            h->load(kSeven);
            h->settings(4, true);
            h->seededDraw("lottery: 4 8 15 16 23 42");
        }
        QCOMPARE(first.lines(), second.lines());
        QCOMPARE(first.lines(), ExpectedLines(kSeven, "lottery: 4 8 15 16 23 42", 4, true));
    }

    // Names in any bytes but CR and LF, k = n, replacements until nobody is left.
    void oddNamesUntilExhausted() {
        Harness h;
        const QList<QByteArray> odd = {"Ann",
                                       "",
                                       " lead",
                                       "trail ",
                                       "tab\there",
                                       QByteArray("nul\0byte", 8),
                                       "\x01\x1b[31mred\x7f",
                                       "\xff\xfe invalid",
                                       "100%",
                                       "\xef\xbb\xbf"
                                       "bom",
                                       "rtl \xe2\x80\xae"};
        h.load(odd);
        h.settings(8, false);
        h.seededDraw(" seed \xc3\xa9 % ");
        for (int row = 1; row <= 3; ++row)
            h.replace(row);
        QVERIFY(h.messages().isEmpty());
        h.replace(4);
        QCOMPARE(h.messages(), QStringList{"Sortivo|" + QString(kNobodyLeftMessage.data())});
        QCOMPARE(h.lines(), ExpectedLines(odd, " seed \xc3\xa9 % ", 11, false, {1, 2, 3}));
        QString output;
        QCOMPARE(Checker(h.saveRecord("odd.txt"), h.saveList("odd-list.txt"), &output), 0);
        QVERIFY2(output.contains("reproduced exactly"), qPrintable(output));
    }

    void systemDrawRecordIsNotReplayable() {
        Harness h;
        h.load(kSeven);
        h.settings(3, false);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        h.replace(1);
        QCOMPARE(h.lines().size(), 5);
        const QString record = h.saveRecord("system.txt");
        QVERIFY(ReadAll(record).contains("\r\nRandom source: system, not replayable\r\nWinner 1: #"));
        QCOMPARE(Checker(record, h.saveList("list.txt")), 3);
    }

    void refusals() {
        Harness h;
        // Nothing drawn yet.
        for (auto keys : {Qt::CTRL | Qt::Key_R, Qt::CTRL | Qt::SHIFT | Qt::Key_S})
            h.keys(keys);
        QCOMPARE(h.messages(), QStringList(2, "Sortivo|Make a draw first"));
        h.dialogs.informations.clear();

        // A pool of zero: the draw's own messages, no seed dialog.
        h.settings(1, true);
        h.seededDraw("x");
        h.settings(1, false);
        h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
        QCOMPARE(h.messages(), (QStringList{"Sortivo|Please add some competitors",
                                            "Sortivo|The winners are more than the partecipant players"}));
        QVERIFY(h.dialogs.seedDialogs.isEmpty());
        h.dialogs.nextSeeds.clear();
        h.dialogs.informations.clear();

        // An empty seed and a cancelled dialog leave the last draw alone.
        h.load(kSeven);
        h.settings(2, false);
        h.seededDraw("first");
        const QList<QByteArray> drawn = h.lines();
        h.seededDraw("");
        QCOMPARE(h.messages(), QStringList{"Sortivo|Type the public value that decides the draw"});
        h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E); // no seed scripted: cancelled
        QCOMPARE(h.lines(), drawn);
        h.dialogs.informations.clear();

        // The header is no winner; a line is replaced once.
        h.replace(0);
        h.replace(1);
        h.replace(1);
        QCOMPARE(h.messages(),
                 (QStringList{"Sortivo|Select the line of the winner to replace in the winners box",
                              "Sortivo|This winner has already been replaced"}));
        h.dialogs.informations.clear();

        // Competitors changed since the draw: no replacement, no record.
        WriteRaw(h.path("more.txt"), "Hal\r\n");
        h.dialogs.nextFiles << h.path("more.txt");
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        const QList<QByteArray> before = h.lines();
        h.replace(2);
        h.saveRecord("stale.txt");
        const QString changed = "Sortivo|The competitors have changed since this draw: make a new draw first";
        QCOMPARE(h.messages(), (QStringList{changed, changed}));
        QCOMPARE(h.lines(), before);
        QVERIFY(!QFile::exists(h.path("stale.txt")));
        h.dialogs.nextFiles.clear();

        // Cleared winners: no draw left.
        Control<QPushButton>(*h.form, "BitBtnClearAllWinners")->click();
        h.dialogs.informations.clear();
        h.saveRecord("none.txt");
        QCOMPARE(h.messages(), QStringList{"Sortivo|Make a draw first"});
    }

    // Names typed into the excluded box after the add: both draws name them
    // before drawing and offer to remove them in one step, which Ctrl+Z
    // takes back; keeping them or cancelling is the organiser's choice.
    void excludedAfterAdd_caughtBeforeBothDraws_data() {
        QTest::addColumn<bool>("seeded");
        QTest::addColumn<int>("answer"); // 0 remove and draw, 1 draw with them, 2 cancel
        for (const bool seeded : {false, true})
            for (const int answer : {0, 1, 2})
                QTest::addRow("%s, answer %d", seeded ? "public seed" : "system", answer) << seeded << answer;
    }

    void excludedAfterAdd_caughtBeforeBothDraws() {
        QFETCH(bool, seeded);
        QFETCH(int, answer);
        Harness h;
        h.load(kSeven);
        h.exclude({"Carl", "Gus", "Nobody"});
        h.settings(5, false);
        h.dialogs.nextChoices << answer;
        if (seeded)
            h.seededDraw("round 1");
        else
            h.makeExtractions();
        QCOMPARE(h.dialogs.choices.size(), 1);
        const QString question = h.dialogs.choices[0];
        QVERIFY2(question.contains("2 competitors are in the excluded box and would take part in this draw:\n"
                                   "#3 Carl\n#7 Gus\n\nRemove them from the competitors before drawing?"),
                 qPrintable(question));
        QCOMPARE(question.contains("fingerprint changes"), seeded);
        QVERIFY(question.endsWith(" | Remove and draw/Draw with them/Cancel"));

        const QList<QByteArray> kept = {"Ann", "Bob", "Dora", "Eve", "Finn"};
        if (answer == 2) {
            QCOMPARE(h.competitorLines(), Numbered(kSeven));
            QCOMPARE(h.winners()->lineCount(), size_t(0));
            QVERIFY(h.dialogs.seedDialogs.isEmpty());
            return;
        }
        const QList<QByteArray> pool = answer == 0 ? kept : kSeven;
        QCOMPARE(h.competitorLines(), Numbered(pool));
        QCOMPARE(h.lines().size(), 6);
        if (seeded) {
            QCOMPARE(h.dialogs.seedDialogs[0].fingerprint.toStdString(),
                     DigestToHex(CompetitorFingerprint(Names(pool))));
            QCOMPARE(h.lines(), ExpectedLines(pool, "round 1", 5, false));
        }
        if (answer == 0) {
            for (const QByteArray& line : h.lines().mid(1))
                QVERIFY2(!line.endsWith(" Carl") && !line.endsWith(" Gus"), line.constData());
            // One step back: both names where they were.
            h.undo();
            QCOMPARE(h.competitorLines(), Numbered(kSeven));
            QCOMPARE(h.competitors()->selectedRows(), (std::vector<size_t>{2, 6}));
        }
        // Asked again before the next draw while they are in.
        h.dialogs.nextChoices << 2;
        h.makeExtractions();
        QCOMPARE(h.dialogs.choices.size(), 2);
    }

    // The same question in the program's real message box: Enter takes the
    // first button ("Remove and draw"), Esc and the title bar's close button
    // cancel, and each button does what its caption says.
    void excludedBeforeDraw_realQuestionBox_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<QByteArray>>("pool"); // the competitors after it; empty: nothing drawn
        const QList<QByteArray> kept = {"Ann", "Bob", "Dora", "Eve", "Finn", "Gus"};
        QTest::newRow("Enter") << "enter" << kept;
        QTest::newRow("Remove and draw") << "Remove and draw" << kept;
        QTest::newRow("Draw with them") << "Draw with them" << kSeven;
        QTest::newRow("Cancel") << "Cancel" << QList<QByteArray>{};
        QTest::newRow("Esc") << "escape" << QList<QByteArray>{};
        QTest::newRow("closed") << "close" << QList<QByteArray>{};
    }
    void excludedBeforeDraw_realQuestionBox() {
        QFETCH(QString, answer);
        QFETCH(QList<QByteArray>, pool);
        Harness h;
        h.load(kSeven);
        h.exclude({"Carl"});
        h.settings(3, false);
        h.dialogs.realChoose = true;
        QString shown;
        QStringList captions;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            answerer.stop();
            shown = box->text();
            for (QAbstractButton* button : box->buttons())
                captions << button->text();
            if (answer == "enter")
                QTest::keyClick(box, Qt::Key_Return);
            else if (answer == "escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (answer == "close")
                box->close();
            else
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == answer)
                        button->click();
            if (box->isVisible()) // a failed answer must not leave the test waiting
                box->done(0);
        });
        answerer.start(10);
        h.makeExtractions();
        QVERIFY2(shown.startsWith("1 competitor is in the excluded box and would take part in this draw:\n"
                                  "#3 Carl\n\nRemove it from the competitors before drawing?"),
                 qPrintable(shown));
        captions.sort();
        QCOMPARE(captions, (QStringList{"Cancel", "Draw with them", "Remove and draw"}));
        if (pool.isEmpty()) {
            QCOMPARE(h.competitorLines(), Numbered(kSeven));
            QCOMPARE(h.winners()->lineCount(), size_t(0));
            return;
        }
        QCOMPARE(h.competitorLines(), Numbered(pool));
        QCOMPARE(h.lines().size(), 4);
    }

    // The competitors box's menu removes the excluded names in one step too.
    void removeExcludedFromTheMenu() {
        Harness h;
        h.load(kSeven);
        Control<QAction>(*h.form, "ActionRemoveExcluded")->trigger();
        QCOMPARE(h.messages(), QStringList{"Sortivo|No competitor is in the excluded box"});
        h.exclude({"Eve", "Ann"});
        Control<QAction>(*h.form, "ActionRemoveExcluded")->trigger();
        QCOMPARE(h.competitorLines(), Numbered({"Bob", "Carl", "Dora", "Finn", "Gus"}));
        h.makeExtractions();
        QVERIFY(h.dialogs.choices.isEmpty());
    }

    // A removal changes the list a draw was made from, even when an add
    // brings the count back: no replacement or record until the list is the
    // draw's again, as Ctrl+Z makes it.
    void removalMakesTheDrawStale() {
        Harness h;
        h.load(kSeven);
        h.settings(2, false);
        h.seededDraw("s");
        const QList<QByteArray> drawn = h.lines();
        h.competitors()->showRow(0);
        h.competitors()->setFocus();
        QTest::keyClick(h.competitors(), Qt::Key_Delete);
        QCOMPARE(h.competitorLines(), Numbered(kSeven.mid(1)));
        WriteRaw(h.path("more.txt"), "Hal\r\n");
        h.dialogs.nextFiles << h.path("more.txt");
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        QCOMPARE(h.competitors()->lineCount(), size_t(7));
        h.replace(1);
        h.saveRecord("stale.txt");
        const QString changed = "Sortivo|The competitors have changed since this draw: make a new draw first";
        QCOMPARE(h.messages(), (QStringList{changed, changed}));
        QCOMPARE(h.lines(), drawn);
        QVERIFY(!QFile::exists(h.path("stale.txt")));
        h.dialogs.nextFiles.clear();
        h.dialogs.informations.clear();

        h.undo(); // the add
        h.undo(); // the removal
        QCOMPARE(h.competitorLines(), Numbered(kSeven));
        h.replace(1);
        QCOMPARE(h.lines(), ExpectedLines(kSeven, "s", 3, false, {1}));
        QVERIFY(h.messages().isEmpty());
    }

    // A draw that replaces winners and "Clear all winners" are taken back by
    // Ctrl+Z: the earlier draw comes back whole, replaceable and recordable.
    void replacedAndClearedWinnersComeBack() {
        Harness h;
        h.load(kSeven);
        h.settings(2, false);
        h.seededDraw("first");
        const QList<QByteArray> first = h.lines();
        h.settings(3, true);
        h.makeExtractions();
        const QList<QByteArray> second = h.lines();
        QCOMPARE(second.size(), 4);
        QCOMPARE(Control<QGroupBox>(*h.form, "GroupBoxWinners")->title(), QString("Winners (3)"));
        Control<QPushButton>(*h.form, "BitBtnClearAllWinners")->click();
        QCOMPARE(h.winners()->lineCount(), size_t(0));
        QCOMPARE(Control<QGroupBox>(*h.form, "GroupBoxWinners")->title(), QString("Winners"));
        h.undo();
        QCOMPARE(h.lines(), second);
        h.undo();
        QCOMPARE(h.lines(), first);
        QCOMPARE(Control<QGroupBox>(*h.form, "GroupBoxWinners")->title(), QString("Winners (2)"));
        h.replace(1);
        QCOMPARE(h.lines(), ExpectedLines(kSeven, "first", 3, false, {1}));
        const QString record = h.saveRecord("record");
        QVERIFY(ReadAll(record + ".txt").contains("\r\nSeed: first\r\n"));
        QVERIFY(h.messages().isEmpty());
    }

    // "Next round": the winners standing (not the one replaced) go into the
    // excluded box and out of the pool, so the next draw cannot pick them;
    // the draw shown no longer matches the list. Ctrl+Z takes it all back.
    void nextRoundExcludesTheWinners() {
        Harness h;
        h.load(kSeven);
        h.settings(2, false);
        h.seededDraw("round 1");
        h.replace(1);
        const QList<QByteArray> drawn = h.lines();
        QCOMPARE(drawn.size(), 4);
        // The names alone, without the line number and the replacement marks.
        const auto name = [](const QByteArray& line) { return line.mid(2).split(' ').first(); };
        const QByteArray replaced = name(drawn[1]), second = name(drawn[2]), third = name(drawn[3]);
        h.exclude({"Zed"});
        h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
        QCOMPARE(h.excludedLines(), (QList<QByteArray>{"Zed", second, third}));
        QList<QByteArray> rest = kSeven;
        rest.removeOne(second);
        rest.removeOne(third);
        QCOMPARE(h.competitorLines(), Numbered(rest));
        QVERIFY(rest.contains(replaced));
        QCOMPARE(h.lines(), drawn);
        h.saveRecord("stale.txt");
        QCOMPARE(h.messages(),
                 QStringList{"Sortivo|The competitors have changed since this draw: make a new draw first"});
        h.dialogs.nextFiles.clear();

        // Round 2 draws from the rest without a question.
        h.settings(5, false);
        h.makeExtractions();
        QVERIFY(h.dialogs.choices.isEmpty());
        QCOMPARE(h.lines().size(), 6);
        for (const QByteArray& line : h.lines().mid(1))
            QVERIFY(rest.contains(line.mid(2)));

        h.undo(); // round 2's draw: round 1's winners are back in the box
        QCOMPARE(h.lines(), drawn);
        h.undo(); // next round
        QCOMPARE(h.competitorLines(), Numbered(kSeven));
        QCOMPARE(h.excludedLines(), QList<QByteArray>{"Zed"});
        h.saveRecord("record.txt");
        QVERIFY(QFile::exists(h.path("record.txt")));
    }

    void failedRecordSaveKeepsTheDraw() {
        Harness h;
        h.load(kSeven);
        h.settings(2, false);
        h.seededDraw("s");
        WriteRaw(h.path("record.txt"), "an older record\r\n");
        h.dialogs.nextFiles << h.path("no/such/dir/record.txt");
        h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        QCOMPARE(h.dialogs.errors.size(), 1);
        QVERIFY2(h.dialogs.errors[0].contains("Invalid filename"), qPrintable(h.dialogs.errors[0]));
        QCOMPARE(ReadAll(h.path("record.txt")), QByteArray("an older record\r\n"));
        QVERIFY(Checker(h.saveRecord("record.txt"), h.saveList("list.txt")) == 0);
    }

    // The names-only list saved from the seed dialog hashes to the
    // fingerprint it shows, with sha256sum.
    void namesListFromSeedDialog() {
        Harness h;
        const QList<QByteArray> names = {"Ann", "J\xf6rg", ""};
        h.load(names);
        Control<QLineEdit>(*h.form, "EditParseFrom")->setText("ignored<");
        h.dialogs.saveListInSeedDialog = true;
        h.dialogs.nextFiles << h.path("list.txt");
        h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E); // save the list, then cancel
        QCOMPARE(ReadAll(h.path("list.txt")), NamesFile(names));
        QProcess sha;
        sha.start("sha256sum", {h.path("list.txt")});
        QVERIFY(sha.waitForFinished());
        QCOMPARE(QString(sha.readAllStandardOutput().left(64)), h.dialogs.seedDialogs[0].fingerprint);
        QVERIFY(h.lines().isEmpty());
    }

    // The real dialog, as the user meets it.
    void seedDialog() {
        int saved = 0;
        SeedDialogInfo info;
        info.competitors = 1234567;
        info.fingerprint = QString(64, 'a');
        info.winners = 1;
        info.allowDuplicates = true;
        info.saveNamesList = [&saved] { ++saved; };
        TSeedDialog dialog(info);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString("Draw from a public seed"));
        QCOMPARE(Control<QLabel>(dialog, "LabelCompetitors")->text(), QLocale().toString(1234567));
        QCOMPARE(Control<QLineEdit>(dialog, "EditFingerprint")->text(), info.fingerprint);
        QVERIFY(Control<QLineEdit>(dialog, "EditFingerprint")->isReadOnly());
        QCOMPARE(Control<QLabel>(dialog, "LabelDrawSettings")->text(), QString("1 winner, repeats allowed"));

        Control<QPushButton>(dialog, "ButtonCopyFingerprint")->click();
        QCOMPARE(QApplication::clipboard()->text(), info.fingerprint);
        Control<QPushButton>(dialog, "ButtonSaveNamesList")->click();
        QCOMPARE(saved, 1);
        QVERIFY(dialog.isVisible());

        Control<QPushButton>(dialog, "ButtonDraw")->click(); // empty seed: refused, the dialog stays
        QVERIFY(dialog.isVisible());
        QCOMPARE(Control<QLabel>(dialog, "LabelSeedNote")->text(),
                 QString("Type the public value that decides the draw."));

        // Blanks at either end: a warning, and Enter draws only once confirmed.
        auto* seed = Control<QLineEdit>(dialog, "EditSeed");
        auto* note = Control<QLabel>(dialog, "LabelSeedNote");
        auto* confirm = Control<QCheckBox>(dialog, "CheckBoxConfirmSeed");
        QTest::keyClicks(seed, "drand 42");
        QCOMPARE(Control<QLabel>(dialog, "LabelSeedShown")->text(), QString("drand 42"));
        QVERIFY(note->isHidden());
        QVERIFY(confirm->isHidden());
        seed->clear();
        QTest::keyClicks(seed, " drand 42 ");
        QCOMPARE(Control<QLabel>(dialog, "LabelSeedShown")->text(), QString("%20drand 42%20"));
        QVERIFY(note->isVisible());
        QVERIFY(note->text().contains("blank"));
        QVERIFY(note->font().bold());
        QTRY_VERIFY2(note->height() >= note->heightForWidth(note->width()), "the warning is cut off");
        QVERIFY(confirm->geometry().bottom() < dialog.height());
        QVERIFY(Control<QLabel>(dialog, "LabelSeedWarningIcon")->isVisible());
        QVERIFY(confirm->isVisible());
        QVERIFY(!confirm->isChecked());
        QTest::keyClick(seed, Qt::Key_Return); // Draw is the default button, but not yet
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(confirm->hasFocus());
        QTest::keyClick(confirm, Qt::Key_Space);
        QVERIFY(confirm->isChecked());
        // A tick is for the value it was given to: any change takes it back.
        QTest::keyClick(seed, Qt::Key_End);
        QTest::keyClick(seed, Qt::Key_Backspace);
        QCOMPARE(Control<QLabel>(dialog, "LabelSeedShown")->text(), QString("%20drand 42"));
        QVERIFY(!confirm->isChecked());
        QTest::keyClick(seed, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QTest::keyClicks(seed, " ");
        QVERIFY(!confirm->isChecked());
        QTest::keyClick(confirm, Qt::Key_Space);
        QTest::keyClick(seed, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.seed(), QString(" drand 42 "));
    }

    // A seed is never cut: one longer than a draw takes is refused, with the limit.
    void seedDialogRefusesLongSeed() {
        TSeedDialog dialog(SeedDialogInfo{});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* seed = Control<QLineEdit>(dialog, "EditSeed");
        QApplication::clipboard()->setText(QString(5000, 'x'));
        seed->setFocus();
        QTest::keyClick(seed, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(seed->text().size() > int(kMaxSeedBytes));
        QVERIFY2(Control<QLabel>(dialog, "LabelSeedNote")->text().contains("longer than 4096 bytes"),
                 qPrintable(Control<QLabel>(dialog, "LabelSeedNote")->text()));
        QTest::keyClick(seed, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        seed->setText(QString(int(kMaxSeedBytes), 'x'));
        QTest::keyClick(seed, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The real seed dialog in the real window: a value copied with its line
    // end draws the announced value's winners.
    void pastedSeedWithLineEnd() {
        Harness h;
        h.load(kSeven);
        h.settings(3, false);
        h.dialogs.realSeedDialog = true;
        for (const char* copied : {"drand 4512000 7a1bc2\n", "drand 4512000 7a1bc2\r\n"}) {
            QApplication::clipboard()->setText(copied);
            bool answered = false;
            InSeedDialog([&](TSeedDialog& dialog) {
                auto* seed = Control<QLineEdit>(dialog, "EditSeed");
                QTest::keyClick(seed, Qt::Key_V, Qt::ControlModifier);
                QCOMPARE(seed->text(), QString("drand 4512000 7a1bc2"));
                QVERIFY(Control<QLabel>(dialog, "LabelSeedNote")->isHidden());
                QTest::keyClick(seed, Qt::Key_Return);
                answered = true;
            });
            h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
            QVERIFY(answered);
            QCOMPARE(h.lines(), ExpectedLines(kSeven, "drand 4512000 7a1bc2", 3, false));
        }
    }

    void pastedDrandBeacon_data() {
        QTest::addColumn<TestBeacon>("beacon");
        const std::vector<TestBeacon> beacons = TestBeacons();
        QTest::newRow("default, chained") << beacons[1];
        QTest::newRow("quicknet") << beacons[4];
    }
    // The organiser pastes the beacon as drand publishes it into the real
    // dialog: a forged one is refused, a genuine one draws from its
    // randomness, and the record carries it for the checkers.
    void pastedDrandBeacon() {
        QFETCH(TestBeacon, beacon);
        Harness h;
        h.load(kSeven);
        h.settings(3, true);
        h.dialogs.realSeedDialog = true;
        const QString other = beacon.network == "default" ? "quicknet" : "default";
        QJsonObject forged = beacon.object;
        QString signature = forged["signature"].toString();
        signature[40] = signature[40] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
        forged["signature"] = signature;
        bool answered = false;
        InSeedDialog([&](TSeedDialog& dialog) {
            auto* box = Control<QPlainTextEdit>(dialog, "EditDrandBeacon");
            auto* network = Control<QComboBox>(dialog, "ComboBoxDrandNetwork");
            auto* seed = Control<QLineEdit>(dialog, "EditSeed");
            auto* note = Control<QLabel>(dialog, "LabelSeedNote");
            const auto paste = [box](const QByteArray& json) {
                QApplication::clipboard()->setText(QString::fromUtf8(json));
                box->setFocus();
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            };
            const auto drawRefused = [&dialog] {
                Control<QPushButton>(dialog, "ButtonDraw")->click();
                return dialog.isVisible() && dialog.result() == QDialog::Rejected;
            };
            QTest::keyClicks(seed, "typed first");

            paste(QJsonDocument(forged).toJson()); // one signature digit changed
            QVERIFY2(note->text().contains("its randomness is not the SHA-256 of its signature"),
                     qPrintable(note->text()));
            QVERIFY(Control<QLabel>(dialog, "LabelSeedWarningIcon")->isVisible());
            QVERIFY(seed->text().isEmpty());
            QVERIFY(seed->isReadOnly());
            QVERIFY(drawRefused());

            paste("{\"round\": 12, \"randomness\": "); // not JSON
            QVERIFY2(note->text().contains("it is not JSON"), qPrintable(note->text()));
            QVERIFY(drawRefused());

            paste(beacon.json);
            QCOMPARE(network->currentText(), beacon.network); // told by the signature's length
            QCOMPARE(seed->text(), beacon.randomness);
            QCOMPARE(Control<QLabel>(dialog, "LabelSeedShown")->text(), beacon.randomness);
            QVERIFY2(note->text().startsWith(QString("drand %1 round %2: ")
                                                 .arg(beacon.network)
                                                 .arg(beacon.object["round"].toInteger())),
                     qPrintable(note->text()));
            QVERIFY(Control<QLabel>(dialog, "LabelSeedWarningIcon")->isHidden());

            network->setCurrentText(other); // the organiser picks the wrong network
            QVERIFY2(note->text().contains("is the network right?"), qPrintable(note->text()));
            QVERIFY(drawRefused());
            network->setCurrentText(beacon.network);
            QCOMPARE(seed->text(), beacon.randomness);
            Control<QPushButton>(dialog, "ButtonDraw")->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            answered = true;
        });
        h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
        QVERIFY(answered);
        const std::string randomness = beacon.randomness.toStdString();
        QCOMPARE(h.lines(), ExpectedLines(kSeven, randomness, 3, true));
        h.replace(2);
        QCOMPARE(h.lines().size(), 5); // the replacement is checked with the record below

        const QString record = h.saveRecord("record.txt");
        const QByteArray text = ReadAll(record);
        QVERIFY(text.startsWith("Sortivo draw record, format 2\r\n"));
        QVERIFY(text.contains(
            "\r\nSeed: " + beacon.randomness.toUtf8() + "\r\ndrand network: " + beacon.network.toUtf8() +
            "\r\ndrand round: " + QByteArray::number(beacon.object["round"].toInteger()) + "\r\n"));
        QString output;
        QCOMPARE(Checker(record, h.saveList("list.txt"), &output), 0);
        QVERIFY2(output.contains("SHA-256 of the drand " + beacon.network), qPrintable(output));
    }

    // Emptying the beacon box gives the seed back to the keyboard.
    void clearedBeaconFreesTheSeed() {
        TSeedDialog dialog(SeedDialogInfo{});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* box = Control<QPlainTextEdit>(dialog, "EditDrandBeacon");
        auto* seed = Control<QLineEdit>(dialog, "EditSeed");
        box->setPlainText(QString::fromUtf8(TestBeacons()[3].json));
        QVERIFY(seed->isReadOnly());
        QVERIFY(dialog.beacon());
        box->clear();
        QVERIFY(!seed->isReadOnly());
        QVERIFY(seed->text().isEmpty());
        QVERIFY(!dialog.beacon());
        QVERIFY(Control<QLabel>(dialog, "LabelSeedNote")->isHidden());
        QTest::keyClicks(seed, "round 42");
        QTest::keyClick(seed, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.seed(), QString("round 42"));
        QVERIFY(!dialog.beacon());
    }

    // A seed with an invisible character: the dialog shows it escaped and
    // asks before drawing; the record shows it escaped; the checker agrees.
    void invisibleSeedAsksAndShows() {
        Harness h;
        h.load(kSeven);
        h.settings(2, false);
        h.dialogs.realSeedDialog = true;
        const QString seed = QString::fromUtf8("round 42\xe2\x80\x8b");
        bool asked = false;
        InSeedDialog([&](TSeedDialog& dialog) {
            auto* edit = Control<QLineEdit>(dialog, "EditSeed");
            QApplication::clipboard()->setText(seed);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(Control<QLabel>(dialog, "LabelSeedShown")->text(), QString("round 42%E2%80%8B"));
            QVERIFY(Control<QLabel>(dialog, "LabelSeedNote")->text().contains("more than printable ASCII"));
            QTest::keyClick(edit, Qt::Key_Return); // not yet: nothing is drawn
            QVERIFY(dialog.isVisible());
            Control<QCheckBox>(dialog, "CheckBoxConfirmSeed")->click();
            QTest::keyClick(edit, Qt::Key_Return);
            asked = true;
        });
        h.keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
        QVERIFY(asked);
        QCOMPARE(h.lines(), ExpectedLines(kSeven, "round 42\xe2\x80\x8b", 2, false));
        const QString record = h.saveRecord("record.txt");
        QVERIFY(ReadAll(record).contains("\r\nSeed: round 42%E2%80%8B\r\n"));
        QString output;
        QCOMPARE(Checker(record, h.saveList("list.txt"), &output), 0);
        QVERIFY2(output.contains("public seed \"round 42%E2%80%8B\""), qPrintable(output));
    }
};

QTEST_MAIN(TestFormDraws)
#include "tst_form_draws.moc"
