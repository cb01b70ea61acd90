// The excluded box's editor, driven as a user drives it: keys, the mouse, the
// clipboard and drops. What it must never do is change the bytes of a line
// the user did not edit.
#include "ui/lines_edit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::vector<std::string>)

using sortivo::ui::LinesEdit;
using Lines = std::vector<std::string>;

namespace {

// "<C-S-Home>" style key names, or text to type.
void Press(QWidget* widget, const QString& step) {
    if (!step.startsWith('<') || !step.endsWith('>') || step.size() < 3) {
        QTest::keyClicks(widget, step);
        return;
    }
    QStringList parts = step.mid(1, step.size() - 2).split('-');
    const QString name = parts.takeLast();
    Qt::KeyboardModifiers modifiers;
    for (const QString& m : parts)
        modifiers |= m == "C" ? Qt::ControlModifier : m == "S" ? Qt::ShiftModifier : Qt::AltModifier;
    static const QHash<QString, Qt::Key> kKeys{
        {"Return", Qt::Key_Return}, {"Backspace", Qt::Key_Backspace},
        {"Delete", Qt::Key_Delete}, {"Home", Qt::Key_Home},
        {"End", Qt::Key_End},       {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down},     {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},   {"a", Qt::Key_A},
        {"x", Qt::Key_X},           {"c", Qt::Key_C},
        {"v", Qt::Key_V},           {"z", Qt::Key_Z},
    };
    QVERIFY2(kKeys.contains(name), qPrintable(step));
    QTest::keyClick(widget, kKeys.value(name), modifiers);
}

// The box shown and focused, holding `lines`, the cursor at the end.
struct Box {
    explicit Box(Lines lines) {
        edit.resize(300, 120);
        edit.setLines(std::move(lines));
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
    }
    QPoint pointAt(int line, int x) const {
        const int height = QFontMetrics(edit.font()).height();
        return {x, 4 + line * height + height / 2};
    }
    LinesEdit edit;
};

void SendDrop(QWidget* target, QPoint at, QMimeData* data) {
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

class TestLinesEdit : public QObject {
    Q_OBJECT
  private slots:
    void keys_editLinesAndKeepBytes_data() {
        QTest::addColumn<Lines>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("typing goes where the cursor is")
            << Lines{"Ann", ""} << QStringList{"Bob"} << Lines{"Ann", "Bob"};
        QTest::newRow("Enter splits a line, bytes kept on both sides")
            << Lines{"J\xF6rg", ""} << QStringList{"<C-Home>", "<Right>", "<Right>", "<Return>"}
            << Lines{"J\xF6", "rg", ""};
        QTest::newRow("Backspace at a line's start joins two undecodable lines")
            << Lines{"\xFF", "\xFE", ""} << QStringList{"<C-Home>", "<Down>", "<Backspace>"}
            << Lines{"\xFF\xFE", ""};
        QTest::newRow("Delete at a line's end joins the next")
            << Lines{"Ann", "Bob", ""} << QStringList{"<C-Home>", "<End>", "<Delete>"} << Lines{"AnnBob", ""};
        QTest::newRow("typing replaces a selection across lines")
            << Lines{"Ann", "Bob", "Cid", ""} << QStringList{"<C-Home>", "<Right>", "<S-Down>", "x"}
            << Lines{"Axob", "Cid", ""};
        QTest::newRow("deleting the first line leaves the others' bytes")
            << Lines{"\xFF", "\xFE", "Eve", ""} << QStringList{"<C-Home>", "<S-Down>", "<Delete>"}
            << Lines{"\xFE", "Eve", ""};
        QTest::newRow("select all and type")
            << Lines{"Ann", "\xFF", ""} << QStringList{"<C-a>", "Zed"} << Lines{"Zed"};
        QTest::newRow("a line cut and pasted elsewhere keeps its bytes")
            << Lines{"\xFF", "Eve", ""} << QStringList{"<C-Home>", "<S-Down>", "<C-x>", "<C-End>", "<C-v>"}
            << Lines{"Eve", "\xFF", ""};
        QTest::newRow("copy leaves the text; paste twice")
            << Lines{"Ann"} << QStringList{"<C-a>", "<C-c>", "<End>", "<C-v>", "<C-v>"} << Lines{"AnnAnnAnn"};
        QTest::newRow("up on the first line goes to its start")
            << Lines{"Ann"} << QStringList{"<Up>", "x"} << Lines{"xAnn"};
        QTest::newRow("down on the last line goes to its end")
            << Lines{"Ann"} << QStringList{"<Home>", "<Down>", "x"} << Lines{"Annx"};
        QTest::newRow("up and down keep the column")
            << Lines{"Anna", "B", "Anna2"} << QStringList{"<C-Home>", "<End>", "<Down>", "<Down>", "x"}
            << Lines{"Anna", "B", "Annax2"};
        QTest::newRow("undo takes typing back in one step")
            << Lines{"Ann", ""} << QStringList{"Bob", "<C-z>"} << Lines{"Ann", ""};
        QTest::newRow("undo restores a deleted undecodable line")
            << Lines{"\xFF", "Bob", ""}
            << QStringList{"<C-Home>", "<S-Down>", "<Delete>", "Zed", "<C-z>", "<C-z>"}
            << Lines{"\xFF", "Bob", ""};
        QTest::newRow("redo puts it back")
            << Lines{"\xFF", "Bob", ""} << QStringList{"<C-Home>", "<S-Down>", "<Delete>", "<C-z>", "<C-S-z>"}
            << Lines{"Bob", ""};
        QTest::newRow("an edit after undo drops the redo")
            << Lines{"Ann"} << QStringList{"x", "<C-z>", "y", "<C-S-z>"} << Lines{"Anny"};
    }
    void keys_editLinesAndKeepBytes() {
        QFETCH(Lines, start);
        QFETCH(QStringList, steps);
        QFETCH(Lines, lines);
        Box box(start);
        for (const QString& step : steps)
            Press(&box.edit, step);
        QCOMPARE(box.edit.lines(), lines);
    }

    // Pasted text is split at every kind of line break.
    void paste_splitsAtLineBreaks() {
        Box box({""});
        QGuiApplication::clipboard()->setText(QString("a\r\nb\rc") + QChar(0x2029) + "d\ne");
        Press(&box.edit, "<C-v>");
        QCOMPARE(box.edit.lines(), (Lines{"a", "b", "c", "d", "e"}));
    }

    // What an input method composes is shown, not typed, until it commits.
    void inputMethod_typesWhatItCommits() {
        Box box({"Ann", ""});
        QInputMethodEvent composing(QStringLiteral("ni"), {});
        QApplication::sendEvent(&box.edit, &composing);
        QCOMPARE(box.edit.lines(), (Lines{"Ann", ""}));
        QInputMethodEvent committed;
        committed.setCommitString(QString::fromUtf8("\u4F60"));
        QApplication::sendEvent(&box.edit, &committed);
        QCOMPARE(box.edit.lines(), (Lines{"Ann", "\xE4\xBD\xA0"}));
        QCOMPARE(box.edit.inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("\u4F60"));
    }

    // A screen reader reads the box as one text, lines joined by LF, and can
    // move the cursor, select and edit; bytes that are not UTF-8 stay as they are.
    void accessibility_readsAndEditsTheText() {
        Box box({"Ann", "J\xF6rg", ""});
        QAccessibleInterface* box11y = QAccessible::queryAccessibleInterface(&box.edit);
        QVERIFY(box11y);
        QCOMPARE(box11y->role(), QAccessible::EditableText);
        QVERIFY(box11y->state().multiLine);
        QAccessibleTextInterface* text = box11y->textInterface();
        QVERIFY(text);
        const QString jorg = QString("J") + QChar(0xDCF6) + "rg";
        QCOMPARE(text->characterCount(), 9);
        QCOMPARE(text->text(0, 9), "Ann\n" + jorg + "\n");
        QCOMPARE(text->cursorPosition(), 9);
        int start = -1, end = -1;
        QCOMPARE(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end), jorg);
        QCOMPARE(std::pair(start, end), std::pair(4, 8));
        QCOMPARE(text->textAfterOffset(1, QAccessible::LineBoundary, &start, &end), jorg);
        QCOMPARE(text->textBeforeOffset(5, QAccessible::LineBoundary, &start, &end), QString("Ann"));
        QCOMPARE(text->textAtOffset(3, QAccessible::WordBoundary, &start, &end), QString("Ann"));
        // A byte that does not decode ends a word.
        QCOMPARE(text->textAfterOffset(0, QAccessible::WordBoundary, &start, &end), QString("J"));

        text->setSelection(0, 1, 6);
        QCOMPARE(box.edit.selectedText(), "nn\n" + jorg.left(2));
        text->setCursorPosition(2);
        QCOMPARE(text->selectionCount(), 0);
        box11y->editableTextInterface()->replaceText(0, 3, "Bob");
        QCOMPARE(box.edit.lines(), (Lines{"Bob", "J\xF6rg", ""}));
        QCOMPARE(text->characterCount(), 9);
    }

    // Lines from a file come after the last line, never joined to it, and
    // one undo takes them all back.
    void appendLines_followTheLastLine_data() {
        QTest::addColumn<Lines>("start");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("after a final line break") << Lines{"Ann", ""} << Lines{"Ann", "B\xF6", "Cid", ""};
        QTest::newRow("after a last line without one") << Lines{"Ann"} << Lines{"Ann", "B\xF6", "Cid", ""};
        QTest::newRow("into an empty box") << Lines{""} << Lines{"B\xF6", "Cid", ""};
    }
    void appendLines_followTheLastLine() {
        QFETCH(Lines, start);
        QFETCH(Lines, lines);
        Box box(start);
        box.edit.appendLines({"B\xF6", "Cid"});
        QCOMPARE(box.edit.lines(), lines);
        Press(&box.edit, "<C-z>");
        QCOMPARE(box.edit.lines(), start);
    }

    void mouse_clickDragAndDoubleClick() {
        Box box({"Ann", "Mario.Rossi Lee", "Cid"});
        QWidget* view = box.edit.viewport();
        // A click puts the cursor on the line under it.
        QTest::mouseClick(view, Qt::LeftButton, {}, box.pointAt(2, 1));
        QTest::keyClicks(&box.edit, "x");
        QCOMPARE(box.edit.lines(), (Lines{"Ann", "Mario.Rossi Lee", "xCid"}));
        // A drag selects from where it started to where it ends.
        QTest::mousePress(view, Qt::LeftButton, {}, box.pointAt(0, 1));
        QTest::mouseMove(view, box.pointAt(1, 1));
        QTest::mouseMove(view, box.pointAt(2, 1));
        QTest::mouseRelease(view, Qt::LeftButton, {}, box.pointAt(2, 1));
        QCOMPARE(box.edit.selectedText(), QString("Ann\nMario.Rossi Lee\n"));
        // A double click selects the whole name under it.
        QTest::mouseDClick(view, Qt::LeftButton, {}, box.pointAt(1, 20));
        QCOMPARE(box.edit.selectedText(), QString("Mario.Rossi"));
    }

    // Dropped text goes where it is dropped; dropped files go to the handler.
    void drop_textAndFiles() {
        Box box({"Ann", "Bob"});
        std::vector<std::string> dropped;
        box.edit.onFilesDropped = [&dropped](const std::vector<std::string>& paths) { dropped = paths; };
        QMimeData text;
        text.setText("Zed\n");
        SendDrop(box.edit.viewport(), box.pointAt(1, 1), &text);
        QCOMPARE(box.edit.lines(), (Lines{"Ann", "Zed", "Bob"}));
        // A file's name that is not UTF-8 arrives as its bytes.
        QMimeData files;
        files.setData("text/uri-list", "# dropped\r\nfile:///tmp/a%20b.txt\r\nfile:///tmp/J%F6rg.txt?x\r\n"
                                       "https://example.org/c.txt\r\nfile://localhost/tmp/d.txt\r\n"
                                       "file://server/e.txt\r\n");
        SendDrop(box.edit.viewport(), box.pointAt(0, 1), &files);
        QCOMPARE(dropped, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/J\xF6rg.txt", "/tmp/d.txt"}));
        QCOMPARE(box.edit.lines(), (Lines{"Ann", "Zed", "Bob"}));
    }

    // The cursor stays in view: loading puts it at the end, scrolled there.
    void scrolling_followsTheCursor() {
        Lines many(1000, "name");
        Box box(many);
        QScrollBar* bar = box.edit.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        Press(&box.edit, "<C-Home>");
        QCOMPARE(bar->value(), 0);
        for (int i = 0; i < 20; ++i)
            Press(&box.edit, "<Down>");
        QVERIFY(bar->value() > 0);
    }
};

QTEST_MAIN(TestLinesEdit)
#include "tst_lines_edit.moc"
