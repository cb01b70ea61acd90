#include "app/program.h"
#include "support/fake_dialogs.h"
#include "support/files.h"
#include "support/window_harness.h"
#include "ui/lines_view.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

using namespace sortivo::ui;

namespace {

// The scripted dialogs, noting whether the window was on screen when each
// error was reported.
struct StartUpDialogs final : UserDialogs {
    FakeDialogs script;
    QList<bool> windowShownAtError;

    QString askOpenFileName(QWidget* parent, const QString& title, const QString& directory,
                            const QString& filter) override {
        return script.askOpenFileName(parent, title, directory, filter);
    }
    QString askSaveFileName(QWidget* parent, const QString& title, const QString& directory,
                            const QString& filter) override {
        return script.askSaveFileName(parent, title, directory, filter);
    }
    bool askReplaceFile(QWidget* parent, const QString& title, const QString& path) override {
        return script.askReplaceFile(parent, title, path);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        script.information(parent, title, text);
    }
    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int escape) override {
        return script.choose(parent, title, text, buttons, escape);
    }
    ErrorAnswer errorReport(QWidget* parent, const QString& title, const QString& text) override {
        windowShownAtError << (parent && parent->isVisible());
        return script.errorReport(parent, title, text);
    }
    std::optional<DrawSeed> askDrawSeed(QWidget* parent, const SeedDialogInfo& info) override {
        return script.askDrawSeed(parent, info);
    }
    std::unique_ptr<ProgressDialog> showProgress(QWidget* parent, const QString& title,
                                                 const QString& label) override {
        return script.showProgress(parent, title, label);
    }
};

} // namespace

// Runs the program's own start-up, the one main() runs, with only its dialogs
// scripted. Qt allows one application object per process at a time, so the
// program runs once here and everything is read off that run.
class TestProgram : public QObject {
    Q_OBJECT

  private slots:
    void namedFiles_addedInOrderAfterStartUp() {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QByteArray one = QFile::encodeName(dir.filePath("one.txt"));
        const QByteArray two = "tw\xFFo.txt"; // not UTF-8: the file must be found by its bytes
        Spit(one.toStdString(), "Bob\nAnn\n");
        Spit(two.toStdString(), "Cid\nBob\n");

        // Qt's own options and "--" are no files; the missing file sits between two that exist.
        std::vector<QByteArray> arguments = {"sortivo", "-platform",   "offscreen", one,
                                             "--",      "missing.txt", two};
        std::vector<char*> argv;
        for (QByteArray& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(arguments.size());

        StartUpDialogs dialogs;
        QList<QByteArray> competitors;
        bool windowShown = false;
        sortivo::ProgramSeams seams;
        seams.dialogs = &dialogs;
        seams.running = [&](QWidget& window) {
            windowShown = window.isVisible();
            const LinesView* box = Control<LinesView>(window, "MemoPlayers");
            for (size_t i = 0; i < box->lineCount(); ++i)
                competitors << QByteArray::fromStdString(box->line(i));
            Control<QPushButton>(window, "BitBtnClose")->click();
        };
        const int exitCode = sortivo::RunProgram(argc, argv.data(), seams);
        QDir::setCurrent(previous);

        QCOMPARE(exitCode, 0);
        QVERIFY(windowShown);
        QCOMPARE(competitors, (QList<QByteArray>{"1 Bob", "2 Ann", "3 Cid"}));
        QCOMPARE(dialogs.script.errors, QStringList{ReportText("File not found.\rFile: \"missing.txt\"")});
        QCOMPARE(dialogs.windowShownAtError, QList<bool>{true});
        QVERIFY(dialogs.script.asked.isEmpty());              // no file dialog was opened
        QVERIFY(QFile::exists(dir.filePath("Settings.ini"))); // closed the usual way
    }
};

QTEST_APPLESS_MAIN(TestProgram)
#include "tst_program.moc"
