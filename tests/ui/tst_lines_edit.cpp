// The excluded box's editor, driven as a user drives it: keys, the mouse, the
// clipboard and drops. What it must never do is change the bytes of a line
// the user did not edit.
#include "ui/lines_edit.h"
#include "ui/shown_text.h"

#include <QAccessible>
#include <QAction>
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

// A line of `count` characters of names, in pieces of one to four bytes.
QString LongText(int count) {
    const QString names = QString::fromUtf8("Mario.Rossi J\u00F6rg \u20AC \U0001F600 Ann ");
    QString text;
    while (text.size() < count)
        text += names;
    text.truncate(count);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

// Where the place `offset` units into the text shows, in the text's own x.
int XAt(LinesEdit& edit, int offset) {
    QAccessible::queryAccessibleInterface(&edit)->textInterface()->setCursorPosition(offset);
    return edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().x() - edit.viewport()->pos().x() +
           edit.horizontalScrollBar()->value() - 4;
}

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
        // U+FEFF is a character like any other inside a name: an edit of its
        // line, or moving the line, keeps its three bytes.
        QTest::newRow("typing on a line that starts with U+FEFF keeps it")
            << Lines{"\xEF\xBB\xBF"
                     "Ann",
                     ""}
            << QStringList{"<C-Home>", "<End>", "x"}
            << Lines{"\xEF\xBB\xBF"
                     "Annx",
                     ""};
        QTest::newRow("U+FEFF after an undecodable byte survives an edit of its line")
            << Lines{"\xFF\xEF\xBB\xBF"
                     "Ann"}
            << QStringList{"x"}
            << Lines{"\xFF\xEF\xBB\xBF"
                     "Annx"};
        QTest::newRow("a line that starts with U+FEFF keeps it when cut and pasted")
            << Lines{"\xEF\xBB\xBF"
                     "Ann",
                     "Eve", ""}
            << QStringList{"<C-Home>", "<S-Down>", "<C-x>", "<C-End>", "<C-v>"}
            << Lines{"Eve",
                     "\xEF\xBB\xBF"
                     "Ann",
                     ""};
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

    // Bytes that stood apart can make one character once an edit joins them
    // (the line break or a character between them removed). The cursor must
    // land beside that character, never inside it, so what is typed next
    // leaves the character's bytes whole.
    void keys_joinedBytesStayOneCharacter_data() {
        QTest::addColumn<Lines>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArrayList>("allowed"); // the typed y on either side
        QTest::newRow("Backspace joins F0 to 9F 98 80")
            << Lines{"\xF0", "\x9F\x98\x80", ""} << QStringList{"<C-Home>", "<Down>", "<Backspace>", "y"}
            << QByteArrayList{"\xF0\x9F\x98\x80"
                              "y",
                              "y\xF0\x9F\x98\x80"};
        QTest::newRow("Delete removes what stood between F0 and 9F 98 80")
            << Lines{"\xF0"
                     "x\x9F\x98\x80",
                     ""}
            << QStringList{"<C-Home>", "<Right>", "<Delete>", "y"}
            << QByteArrayList{"\xF0\x9F\x98\x80"
                              "y",
                              "y\xF0\x9F\x98\x80"};
        QTest::newRow("Delete joins E2 82 to AC z") << Lines{"\xE2\x82",
                                                             "\xAC"
                                                             "z",
                                                             ""}
                                                    << QStringList{"<C-Home>", "<End>", "<Delete>", "y"}
                                                    << QByteArrayList{"\xE2\x82\xAC"
                                                                      "yz",
                                                                      "y\xE2\x82\xAC"
                                                                      "z"};
    }
    void keys_joinedBytesStayOneCharacter() {
        QFETCH(Lines, start);
        QFETCH(QStringList, steps);
        QFETCH(QByteArrayList, allowed);
        Box box(start);
        for (const QString& step : steps)
            Press(&box.edit, step);
        QCOMPARE(box.edit.lineCount(), size_t(2));
        const QByteArray line = QByteArray::fromStdString(box.edit.lines().front());
        QVERIFY2(allowed.contains(line), line.toHex(' ').constData());
    }

    // A key press can carry any character, as Qt's own text boxes accept:
    // one outside the BMP (two UTF-16 units), a format character such as
    // ZWNJ (Shift+Space on a Persian layout) or RLM, a private-use one.
    void keys_typeEveryCharacterAKeyCarries_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("an emoji") << int(Qt::Key_unknown) << int(Qt::NoModifier)
                                  << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("ZWNJ") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << QString(QChar(0x200C))
                              << QByteArray("\xE2\x80\x8C");
        QTest::newRow("RLM") << int(Qt::Key_unknown) << int(Qt::NoModifier) << QString(QChar(0x200F))
                             << QByteArray("\xE2\x80\x8F");
        QTest::newRow("private use") << int(Qt::Key_unknown) << int(Qt::NoModifier) << QString(QChar(0xE000))
                                     << QByteArray("\xEE\x80\x80");
    }
    void keys_typeEveryCharacterAKeyCarries() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        Box box({"Ann"});
        QTest::sendKeyEvent(QTest::Click, &box.edit, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QByteArray::fromStdString(box.edit.lines().front()), "Ann" + bytes);
    }

    // U+2028 inside a name (it splits no line here) must not hide the rest of
    // the line: the line is drawn whole, and a click right of it puts the
    // cursor at its end.
    void lineSeparatorInsideALine_isShownWhole() {
        Box box({"Ann\xE2\x80\xA8"
                 "Lee"});
        QWidget* widget = &box.edit;
        const int endX = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
        QVERIFY2(endX > QFontMetrics(box.edit.font()).horizontalAdvance("AnnLe"), QByteArray::number(endX));
        QTest::mouseClick(box.edit.viewport(), Qt::LeftButton, {}, box.pointAt(0, 280));
        QTest::keyClicks(&box.edit, "x");
        QCOMPARE(box.edit.lines(), (Lines{"Ann\xE2\x80\xA8"
                                          "Leex"}));
    }

    // An input method may replace text before the cursor as it commits
    // (replacementStart/Length, relative to the cursor), as Qt's text boxes
    // honour: "e" becomes "\u00E9".
    void inputMethod_replacesAroundTheCursor() {
        Box box({"Cafe"});
        QInputMethodEvent event;
        event.setCommitString(QString(QChar(0xE9)), -1, 1);
        QApplication::sendEvent(&box.edit, &event);
        QCOMPARE(box.edit.lines(), (Lines{"Caf\xC3\xA9"}));
    }

    // A drag held below the box keeps scrolling and selecting, as in any
    // text box, without the mouse having to move.
    void mouse_dragHeldBelowTheBoxKeepsScrolling() {
        Box box(Lines(300, "name"));
        Press(&box.edit, "<C-Home>");
        QWidget* view = box.edit.viewport();
        QScrollBar* bar = box.edit.verticalScrollBar();
        QTest::mousePress(view, Qt::LeftButton, {}, box.pointAt(0, 5));
        QTest::mouseMove(view, QPoint(5, view->height() + 10));
        const int reached = bar->value();
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > reached + 2, 2000);
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(5, view->height() + 10));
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

        // Offsets stay right through edits that add, join and remove lines.
        for (const char* step : {"<C-End>", "Zoe", "<Return>", "x", "<C-Home>", "<Down>", "<Backspace>",
                                 "<Return>", "<Return>", "<C-z>", "<S-Down>", "<Delete>"}) {
            Press(&box.edit, step);
            const QString all = box.edit.toPlainText();
            QCOMPARE(text->characterCount(), int(all.size()));
            QCOMPARE(text->text(0, text->characterCount()), all);
            QCOMPARE(text->text(text->cursorPosition(), int(all.size())).size(),
                     all.size() - text->cursorPosition());
        }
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

    void mouse_tripleClickSelectsTheLine() {
        Box box({"Ann", "Mario.Rossi Lee", "Cid"});
        QWidget* view = box.edit.viewport();
        const QPoint at = box.pointAt(1, 20);
        QTest::mouseDClick(view, Qt::LeftButton, {}, at);
        QTest::mousePress(view, Qt::LeftButton, {}, at);
        QTest::mouseRelease(view, Qt::LeftButton, {}, at);
        QCOMPARE(box.edit.selectedText(), QString("Mario.Rossi Lee\n"));
    }

    // Page Down turns a page of the view, not just enough to show the cursor.
    void keys_pageDownTurnsAPage() {
        Box box(Lines(300, "name"));
        Press(&box.edit, "<C-Home>");
        QScrollBar* bar = box.edit.verticalScrollBar();
        QTest::keyClick(&box.edit, Qt::Key_PageDown);
        QCOMPARE(bar->value(), bar->pageStep());
        QTest::keyClick(&box.edit, Qt::Key_PageUp);
        QCOMPARE(bar->value(), 0);
    }

    // The window's own shortcuts still work from the box, except for the
    // editing keys the box needs.
    void keys_windowShortcutsOtherThanEditingKeys() {
        QWidget window;
        auto* edit = new LinesEdit(&window);
        int altA = 0, undoAction = 0;
        QAction alt(&window), undo(&window);
        alt.setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
        undo.setShortcut(QKeySequence::Undo);
        connect(&alt, &QAction::triggered, [&altA] { ++altA; });
        connect(&undo, &QAction::triggered, [&undoAction] { ++undoAction; });
        window.addAction(&alt);
        window.addAction(&undo);
        window.show();
        edit->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClicks(edit, "Ann");
        QTest::keyClick(edit, Qt::Key_A, Qt::AltModifier);
        QCOMPARE(altA, 1);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(undoAction, 0);
        QCOMPARE(edit->lines(), (Lines{""}));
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

    // A line of many thousand characters is laid out piece by piece; at every
    // place, and across the pieces' seams, the keys move by one character as
    // on a short line.
    void longLine_keysMoveByOneCharacter() {
        const QString text = LongText(3000) + QChar(0xDCFF) + LongText(3000);
        Box box({sortivo::ui::BytesOfShown(text)});
        QAccessibleTextInterface* a11y = QAccessible::queryAccessibleInterface(&box.edit)->textInterface();
        const std::string bytes = box.edit.lines().front();
        for (int at = 0; at < int(text.size()); ++at) {
            // A sample of places, and all of them around each seam.
            const int byte = int(sortivo::ui::BytesOfShown(text.left(at)).size());
            if ((at % 101 != 0 && std::abs(byte % 1024 - 512) < 500) || text[at].isLowSurrogate())
                continue;
            const int next = at + (text[at].isHighSurrogate() ? 2 : 1);
            a11y->setCursorPosition(at);
            Press(&box.edit, "<Right>");
            QCOMPARE(a11y->cursorPosition(), next);
            Press(&box.edit, "<Left>");
            QCOMPARE(a11y->cursorPosition(), at);
        }
        Press(&box.edit, "<End>");
        QCOMPARE(a11y->cursorPosition(), int(text.size()));
        Press(&box.edit, "<Backspace>");
        Press(&box.edit, "<Home>");
        Press(&box.edit, "<Delete>");
        QCOMPARE(box.edit.lines().front(), bytes.substr(1, bytes.size() - 2));
    }

    // Where each place of a long line shows is where one layout of the
    // whole line puts it, and a click there puts the cursor there.
    void longLine_placesAndClicksAgreeWithTheWholeLine() {
        const QString text = LongText(20000);
        Box box({sortivo::ui::BytesOfShown(text)});
        QFont font = box.edit.font();
        font.setKerning(false);
        const QFontMetricsF metrics(font);
        QAccessibleTextInterface* a11y = QAccessible::queryAccessibleInterface(&box.edit)->textInterface();
        for (int at : {0, 1, 700, 1019, 1020, 1021, 1022, 5000, 12345, 19990, int(text.size())}) {
            if (at < text.size() && text[at].isLowSurrogate())
                ++at;
            const int x = XAt(box.edit, at);
            QVERIFY2(std::abs(x - metrics.horizontalAdvance(text.left(at))) <= 1,
                     qPrintable(QString::number(at)));
            // The cursor is in view, and a click just right of it finds it.
            const QRect cursor = box.edit.inputMethodQuery(Qt::ImCursorRectangle).toRect();
            QVERIFY(box.edit.viewport()->rect().contains(cursor.center() - box.edit.viewport()->pos()));
            Press(&box.edit, "<Left>");
            QTest::mouseClick(box.edit.viewport(), Qt::LeftButton, {},
                              cursor.center() - box.edit.viewport()->pos() + QPoint(1, 0));
            QCOMPARE(a11y->cursorPosition(), at);
        }
        // The scroll range reaches the line's end.
        QScrollBar* bar = box.edit.horizontalScrollBar();
        QVERIFY(bar->maximum() + bar->pageStep() >= metrics.horizontalAdvance(text));
    }

    // A long line is drawn as one: the text across a seam of its pieces, and
    // a selection across it, look as on a short line holding the same text.
    void longLine_drawnAsOneLine() {
        const QString digits = QString("0123456789").repeated(1000);
        QFont font;
        font.setKerning(false);
        const QFontMetricsF metrics(font);
        // A start just before the first seam, at a whole pixel.
        int start = 1000;
        while (start < 1024 && metrics.horizontalAdvance(digits.left(start)) !=
                                   std::floor(metrics.horizontalAdvance(digits.left(start))))
            ++start;
        if (start == 1024)
            QSKIP("no place before the seam at a whole pixel in this font");
        LinesEdit whole, part;
        for (LinesEdit* edit : {&whole, &part}) {
            edit->resize(300, 60);
            edit->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&part));
        whole.setLines({digits.toStdString()});
        part.setLines({digits.mid(start, 100).toStdString()});
        auto* wholeText = QAccessible::queryAccessibleInterface(&whole)->textInterface();
        auto* partText = QAccessible::queryAccessibleInterface(&part)->textInterface();
        wholeText->setSelection(0, start + 5, start + 40);
        partText->setSelection(0, 5, 40);
        whole.horizontalScrollBar()->setValue(int(metrics.horizontalAdvance(digits.left(start))));
        part.horizontalScrollBar()->setValue(0);
        // Right of the margin, where the box with the whole line also shows
        // what comes before.
        const QRect text = whole.viewport()->rect().adjusted(4, 0, 0, 0);
        const QImage drawn = whole.viewport()->grab(text).toImage();
        QCOMPARE(drawn, part.viewport()->grab(text).toImage());
        int inked = 0; // something was drawn
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += drawn.pixel(x, y) != drawn.pixel(0, drawn.height() - 1);
        QVERIFY(inked > 100);
    }

    // The horizontal scroll range follows the widest line, also down when the
    // widest goes.
    void scrolling_horizontalRangeFollowsTheWidestLine() {
        Box box({"Ann", std::string(300, 'W'), std::string(6000, 'W'), ""});
        QScrollBar* bar = box.edit.horizontalScrollBar();
        const int widest = bar->maximum();
        QVERIFY(widest > 0);
        Press(&box.edit, "<C-Home>");
        Press(&box.edit, "<Down>");
        Press(&box.edit, "<Down>");
        Press(&box.edit, "<S-Down>");
        Press(&box.edit, "<Delete>");
        QVERIFY2(bar->maximum() < widest / 10, QByteArray::number(bar->maximum()));
        QVERIFY(bar->maximum() > 0);
        Press(&box.edit, "<C-z>");
        QCOMPARE(bar->maximum(), widest);
        Press(&box.edit, "<C-a>");
        Press(&box.edit, "<Delete>");
        QCOMPARE(bar->maximum(), 0);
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

    // Scrolled to its end, the box stays at its end as it gets smaller, down
    // and right, with the cursor elsewhere; scrolled elsewhere, it stays put.
    void scrolling_atTheEndStaysThereWhenSmaller() {
        Lines many(1000, "name");
        many[500] = std::string(400, 'W');
        Box box(many);
        Press(&box.edit, "<C-Home>");
        QScrollBar* down = box.edit.verticalScrollBar();
        QScrollBar* right = box.edit.horizontalScrollBar();
        down->setValue(down->maximum());
        right->setValue(right->maximum());
        box.edit.resize(200, 80);
        QCOMPARE(down->value(), down->maximum());
        QCOMPARE(right->value(), right->maximum());
        down->setValue(down->maximum() - 10);
        right->setValue(right->maximum() - 10);
        const int top = down->value(), left = right->value();
        box.edit.resize(180, 60);
        QCOMPARE(down->value(), top);
        QCOMPARE(right->value(), left);
    }
};

QTEST_MAIN(TestLinesEdit)
#include "tst_lines_edit.moc"
