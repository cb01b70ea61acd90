#include "support/qt_files.h"
#include "support/window_harness.h"
#include "ui/form_main.h"
#include "ui/lines_edit.h"
#include "ui/program_style.h"
#include "ui/spin_edit.h"
#include "ui/user_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace sortivo;
using namespace sortivo::ui;

// The window's file commands as a user meets them: an error report names the
// file it is about, and a save dialog asks before replacing a file.

namespace {

struct Harness : WindowHarness {
    Harness() {
        WriteRaw(path("in.txt"), "Ann\nBob\n");
        dialogs.nextFiles << path("in.txt");
        click("BitBtnAddCompetitors");
        Control<TSpinEdit>(*form, "SpinEditHowManyWinners")->setValue(1);
        click("BitBtnMakeExtractions");
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    void click(const char* button) { Control<QPushButton>(*form, button)->click(); }
    void trigger(const char* action) { Control<QAction>(*form, action)->trigger(); }
};

using Command = std::function<void(Harness&)>;

Command Button(const char* name) {
    return [name](Harness& h) { h.click(name); };
}

Command Action(const char* name) {
    return [name](Harness& h) { h.trigger(name); };
}

// Files dropped on the excluded box, routed as Qt routes a real drop.
void DropOnExcluded(Harness& h, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QWidget* target = Control<LinesEdit>(*h.form, "MemoExcludedCompetitors")->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Answers the next modal message box with `answer` once it is up; notes its
// title, text and width.
struct BoxAnswerer {
    std::function<void(QMessageBox*)> answer;
    QString title, text;
    int width = 0;
    QTimer timer;

    explicit BoxAnswerer(std::function<void(QMessageBox*)> how) : answer(std::move(how)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            timer.stop();
            title = box->windowTitle();
            text = box->text();
            width = box->width();
            answer(box);
        });
        timer.start(10);
    }
};

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { sortivo::ui::setUpApplication(); }

    // Every command that reads or writes a file names it in its error report,
    // after the message, and keeps the report's two buttons; a message that
    // names the file itself is not followed by it again.
    void errorReport_namesTheFile_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("chosen"); // relative to the folder; "" for none asked
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fileLine"); // %1 is the chosen path

        QTest::newRow("add: missing file") << Button("BitBtnAddCompetitors") << "none.txt"
                                           << "File not found."
                                           << "File: \"%1\"";
        QTest::newRow("add: missing folder") << Button("BitBtnAddCompetitors") << "nodir/none.txt"
                                             << "Invalid filename."
                                             << "File: \"%1\"";
        QTest::newRow("add: a folder") << Button("BitBtnAddCompetitors") << "sub"
                                       << "Access denied."
                                       << "Folder: \"%1\"";
        QTest::newRow("add: command line") << Command([](Harness& h) {
            h.form->AddCompetitorFiles({QFile::encodeName(h.path("gone.txt")).toStdString()});
        }) << "gone.txt"
                                           << "File not found."
                                           << "File: \"%1\"";
        QTest::newRow("excluded box: dropped file")
            << Command([](Harness& h) { DropOnExcluded(h, h.path("gone.txt")); }) << "gone.txt"
            << "File not found."
            << "File: \"%1\"";
        QTest::newRow("save competitors: missing folder") << Button("BitBtnSaveCompetitors") << "nodir/c.txt"
                                                          << "Invalid filename."
                                                          << "File: \"%1\"";
        QTest::newRow("save competitors: a folder") << Button("BitBtnSaveCompetitors") << "sub"
                                                    << "Access denied."
                                                    << "Folder: \"%1\"";
        QTest::newRow("save winners: full disk") << Button("BitBtnSaveWinners") << "/dev/full"
                                                 << "Disk Full."
                                                 << "File: \"%1\"";
        QTest::newRow("save draw record: missing folder") << Action("ActionSaveDrawRecord") << "nodir/r.txt"
                                                          << "Invalid filename."
                                                          << "File: \"%1\"";
        QTest::newRow("save names-only list: full disk") << Action("ActionSaveNamesList") << "/dev/full"
                                                         << "Disk Full."
                                                         << "File: \"%1\"";
        QTest::newRow("load profile: missing") << Button("BitBtnProfileLoad") << "none.ini"
                                               << "File not found."
                                               << "File: \"%1\"";
        QTest::newRow("load profile: bad value") << Button("BitBtnProfileLoad") << "bad.ini"
                                                 << "\"abc\" is an invalid integer."
                                                 << "File: \"%1\"";
        QTest::newRow("load profile: a folder") << Button("BitBtnProfileLoad") << "sub"
                                                << "Unable to open file \"%1\"."
                                                << "";
        QTest::newRow("save profile: missing folder") << Button("BitBtnProfileSave") << "nodir/p.ini"
                                                      << "Unable to create file \"%1\"."
                                                      << "";
    }
    void errorReport_namesTheFile() {
        QFETCH(Command, command);
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        QFETCH(QString, fileLine);
        Harness h;
        QVERIFY(QDir(h.dir.path()).mkdir("sub"));
        WriteRaw(h.path("bad.ini"), "[Settings]\r\nHowManyWinners=abc\r\n");
        const QString path = chosen.startsWith('/') ? chosen : h.path(chosen);
        h.dialogs.nextFiles = QStringList{path};
        h.dialogs.nextErrorAnswer = UserDialogs::ErrorAnswer::Ok;
        command(h);
        QString expected = message.contains("%1") ? message.arg(path) : message;
        if (!fileLine.isEmpty())
            expected += '\r' + fileLine.arg(path);
        QCOMPARE(h.dialogs.errors, QStringList{ReportText(expected)});
        QCOMPARE(h.terminated, 0);
    }

    // The program's own report, with the file: the designed message first, the
    // file on the next line, then the two buttons' lines; OK is the default.
    void realErrorReport_showsTheFileAndTwoButtons() {
        Harness h;
        h.dialogs.realErrorReport = true;
        BoxAnswerer answerer([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        h.dialogs.nextFiles << h.path("missing.txt");
        h.click("BitBtnAddCompetitors");
        QCOMPARE(answerer.text, "File not found.\nFile: \"" + h.path("missing.txt") +
                                    "\"\n\nPress OK to ignore and risk data corruption.\n"
                                    "Press Cancel to kill the program.");
        QCOMPARE(h.terminated, 0);
    }

    // A save onto an existing file asks first. "No" shows the dialog again on
    // that name; cancelling it then leaves the file byte for byte. "Yes"
    // replaces it. Every save command of the window, each with its own title.
    void saveOverExistingFile_asksFirst_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("title");
        QTest::newRow("competitors") << Button("BitBtnSaveCompetitors") << "Save competitors as";
        QTest::newRow("winners") << Button("BitBtnSaveWinners") << "Save winners as";
        QTest::newRow("profile") << Button("BitBtnProfileSave") << "Save profile as";
        QTest::newRow("draw record") << Action("ActionSaveDrawRecord") << "Save draw record as";
        QTest::newRow("names-only list") << Action("ActionSaveNamesList") << "Save names-only list as";
    }
    void saveOverExistingFile_asksFirst() {
        QFETCH(Command, command);
        QFETCH(QString, title);
        Harness h;
        // The thread file itself: the reflex click that must not lose it.
        const QString thread = h.path("in.txt");
        const QByteArray before = ReadAll(thread);
        h.dialogs.asked.clear();

        h.dialogs.nextFiles = QStringList{thread};
        h.dialogs.nextReplaceAnswers = {false};
        command(h);
        QCOMPARE(h.dialogs.replaceQuestions, QStringList{thread});
        QCOMPARE(h.dialogs.asked.size(), 2); // asked again after "No", then cancelled
        QCOMPARE(h.dialogs.asked[1].title, title);
        QCOMPARE(h.dialogs.asked[1].directory, thread); // on the refused name
        QCOMPARE(ReadAll(thread), before);
        QVERIFY(h.dialogs.errors.isEmpty());

        // "No", then another name: saved there, the first file untouched.
        h.dialogs.nextFiles = QStringList{thread, h.path("other.txt")};
        h.dialogs.nextReplaceAnswers = {false};
        command(h);
        QCOMPARE(ReadAll(thread), before);
        QVERIFY(QFile::exists(h.path("other.txt")));

        h.dialogs.nextFiles = QStringList{thread};
        h.dialogs.nextReplaceAnswers = {true};
        command(h);
        QVERIFY(ReadAll(thread) != before);
        QVERIFY(h.dialogs.errors.isEmpty());
    }

    // The question is about the name that would be written: a typed name
    // without extension gets ".txt" first. A new name and a folder are not
    // asked about.
    void saveQuestion_isAboutTheFinalName() {
        Harness h;
        WriteRaw(h.path("list.txt"), "keep\r\n");
        h.dialogs.nextFiles = QStringList{h.path("list")};
        h.dialogs.nextReplaceAnswers = {false};
        h.click("BitBtnSaveCompetitors");
        QCOMPARE(h.dialogs.replaceQuestions, QStringList{h.path("list.txt")});
        QCOMPARE(ReadAll(h.path("list.txt")), QByteArray("keep\r\n"));
        QVERIFY(!QFile::exists(h.path("list")));

        h.dialogs.replaceQuestions.clear();
        QVERIFY(QDir(h.dir.path()).mkdir("sub.txt"));
        h.dialogs.nextFiles = QStringList{h.path("new"), h.path("sub.txt")};
        h.click("BitBtnSaveCompetitors");
        h.click("BitBtnSaveCompetitors");
        QVERIFY(h.dialogs.replaceQuestions.isEmpty());
        QCOMPARE(ReadAll(h.path("new.txt")), QByteArray("Ann\r\nBob\r\n"));
        QCOMPARE(h.dialogs.errors.size(), 1); // the folder cannot be written
    }

    // The program's own question: Qt's file dialog's words about the file's
    // name, under the dialog's title; "No" is the default, Esc is "No".
    void realReplaceQuestion_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("replace");
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("enter") << "enter" << false;
        QTest::newRow("no") << "no" << false;
        QTest::newRow("yes") << "yes" << true;
    }
    void realReplaceQuestion() {
        QFETCH(QString, answer);
        QFETCH(bool, replace);
        BoxAnswerer answerer([answer](QMessageBox* box) {
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            if (answer == "escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (answer == "enter")
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->button(answer == "yes" ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QtUserDialogs dialogs;
        QCOMPARE(dialogs.askReplaceFile(nullptr, "Save winners as", "/some/where/winners.txt"), replace);
        QCOMPARE(answerer.title, QString("Save winners as"));
        QCOMPARE(answerer.text, QString("winners.txt already exists.\nDo you want to replace it?"));
    }

    // A box with a short message is still wide enough for its whole title
    // and the title bar's icon and buttons: the box of "Make a draw first"
    // was so narrow that its title showed as "So… o".
    void realMessageBoxes_roomForTheTitle() {
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const int needed = QFontMetrics(titleFont).horizontalAdvance("Sortivo") + 160;
        QtUserDialogs dialogs;
        {
            BoxAnswerer answerer([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
            dialogs.information(nullptr, "Sortivo", "x");
            QVERIFY2(answerer.width >= needed, qPrintable(QString::number(answerer.width)));
        }
        {
            BoxAnswerer answerer([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
            QCOMPARE(dialogs.errorReport(nullptr, "Sortivo", "x"), UserDialogs::ErrorAnswer::Ok);
            QVERIFY2(answerer.width >= needed, qPrintable(QString::number(answerer.width)));
            QCOMPARE(answerer.text, QString("x")); // the two buttons are still the box's own
        }
    }
};

QTEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
