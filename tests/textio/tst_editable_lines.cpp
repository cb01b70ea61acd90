// The lines of the excluded box, edited as the box edits them: bytes kept,
// characters never split, undo in the steps a user expects.
#include "textio/editable_lines.h"

#include <QtTest>

#include <string>
#include <vector>

using sortivo::EditableLines;
using Lines = std::vector<std::string>;
using Position = EditableLines::Position;
// QFETCH and addColumn carry values in a QVariant, which needs these types declared.
Q_DECLARE_METATYPE(Lines)
Q_DECLARE_METATYPE(std::vector<size_t>)

namespace {

// Reads "line:byte", both counted from 0: "1:3" is after the third byte of the second line. A
// missing part reads as 0.
Position ParsePosition(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(':');
    return {parts.value(0).toULongLong(), parts.value(1).toULongLong()};
}

QByteArray Format(Position at) {
    return QByteArray::number(qulonglong(at.line)) + ':' + QByteArray::number(qulonglong(at.byte));
}

// One step of a script, as a user's key would do it:
//   "at L:B" puts the cursor there, "sel L:B" extends the selection there,
//   "type TEXT" types, "put A|B" pastes lines, "bs" and "del" delete a
//   character or the selection, "next" and "prev" move by a character,
//   "undo", "redo".
void Run(EditableLines& box, const QByteArray& step) {
    // Only the first space parts verb from text, so typed text may hold spaces itself. A step
    // without a space is all verb.
    const qsizetype space = step.indexOf(' ');
    const QByteArray verb = space < 0 ? step : step.left(space);
    const QByteArray rest = space < 0 ? QByteArray() : step.mid(space + 1);
    if (verb == "at" || verb == "sel") {
        box.MoveCursor(ParsePosition(rest), verb == "sel");
    } else if (verb == "type") {
        // The true marks the text as typed, which lets keys that follow each other share one undo
        // step; "put" leaves it out, and a paste stays a step of its own.
        box.ReplaceSelection({rest.toStdString()}, true);
    } else if (verb == "put") {
        // Each '|' stands for a line break: "put |" gives two empty pieces and so only splits the
        // line, while "put c" stays within it.
        Lines pieces;
        for (const QByteArray& piece : rest.split('|'))
            pieces.push_back(piece.toStdString());
        box.ReplaceSelection(pieces);
    } else if (verb == "bs" || verb == "del") {
        // With a selection both keys delete just that. Otherwise the range runs from the cursor to
        // the neighbouring character, so for "bs" the second position lies before the first.
        if (box.HasSelection())
            box.ReplaceSelection({});
        else
            box.Replace(box.Cursor(),
                        verb == "del" ? box.NextCharacter(box.Cursor()) : box.PreviousCharacter(box.Cursor()),
                        {});
    } else if (verb == "next" || verb == "prev") {
        box.MoveCursor(verb == "next" ? box.NextCharacter(box.Cursor()) : box.PreviousCharacter(box.Cursor()),
                       false);
    } else if (verb == "undo") {
        // The result is not looked at, since some scripts undo or redo with nothing left on
        // purpose.
        box.Undo();
    } else if (verb == "redo") {
        box.Redo();
    } else {
        // A misspelt verb fails the test with the step's text, rather than passing as a step that
        // did nothing.
        QFAIL(step.constData());
    }
}

} // namespace

// Checks EditableLines through scripts of keys and through direct calls, then the free functions
// that cut a line's bytes into characters. Qt Test runs a slot once for each row of the slot named
// like it with _data added, and the QFETCH names must match the columns there.
class TestEditableLines : public QObject {
    Q_OBJECT
  private slots:
    void edits_data() {
        // SetLines leaves the cursor at the end of the text, so a script that does not begin with
        // "at" acts there.
        QTest::addColumn<Lines>("start");
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("cursor");
        QTest::newRow("typing goes where the cursor is")
            << Lines{"Ann", ""} << QByteArrayList{"type Bob"} << Lines{"Ann", "Bob"} << QByteArray("1:3");
        QTest::newRow("a new line splits one, bytes kept on both sides")
            << Lines{"J\xF6rg"} << QByteArrayList{"at 0:2", "put |"} << Lines{"J\xF6", "rg"}
            << QByteArray("1:0");
        // The character before 1:0 is the line break itself, so going back from there reaches 0:1
        // and the deletion joins the lines without touching their bytes.
        QTest::newRow("Backspace at a line's start joins two undecodable lines")
            << Lines{"\xFF", "\xFE", ""} << QByteArrayList{"at 1:0", "bs"} << Lines{"\xFF\xFE", ""}
            << QByteArray("0:1");
        QTest::newRow("Delete at a line's end joins the next")
            << Lines{"Ann", "Bob"} << QByteArrayList{"at 0:3", "del"} << Lines{"AnnBob"} << QByteArray("0:3");
        // "A" stays before the selection and "ob" after it, so typing x gives "Axob" with the
        // cursor after the x, at byte 2.
        QTest::newRow("typing replaces a selection across lines")
            << Lines{"Ann", "Bob", "Cid"} << QByteArrayList{"at 0:1", "sel 1:1", "type x"}
            << Lines{"Axob", "Cid"} << QByteArray("0:2");
        // The first piece joins the "A" left before the selection and the last joins the "b" left
        // after it; the middle piece becomes a line of its own. The cursor ends after the y, at
        // 2:1.
        QTest::newRow("pasted lines replace a selection; the last goes before the rest")
            << Lines{"Ann", "Bob"} << QByteArrayList{"at 0:1", "sel 1:2", "put x|\xFF|y"}
            << Lines{"Ax", "\xFF", "yb"} << QByteArray("2:1");
        // A selection up to 1:0 takes in the first line's break, so no empty line is left behind.
        QTest::newRow("deleting the first line leaves the others' bytes")
            << Lines{"\xFF", "\xFE", "Eve"} << QByteArrayList{"at 0:0", "sel 1:0", "del"}
            << Lines{"\xFE", "Eve"} << QByteArray("0:0");
        // The character fills bytes 1 to 4, so Backspace at 5 must go back to 1, not to 4.
        QTest::newRow("a character of four bytes is deleted whole")
            << Lines{"a\xF0\x9F\x98\x80z"} << QByteArrayList{"at 0:5", "bs"} << Lines{"az"}
            << QByteArray("0:1");
        // Byte 1 lies inside a character of three bytes, so the cursor moves on to 3 and the typed
        // y leaves it at 4.
        QTest::newRow("a cursor put inside a character goes after it") << Lines{"\xE2\x82\xAC"
                                                                                "z"}
                                                                       << QByteArrayList{"at 0:1", "type y"}
                                                                       << Lines{"\xE2\x82\xAC"
                                                                                "yz"}
                                                                       << QByteArray("0:4");
        // Bytes that stood apart make one character once an edit joins them:
        // the cursor lands beside it, so the next key leaves it whole.
        QTest::newRow("Backspace joins F0 to 9F 98 80")
            << Lines{"\xF0", "\x9F\x98\x80"} << QByteArrayList{"at 1:0", "bs", "type y"}
            << Lines{"\xF0\x9F\x98\x80"
                     "y"}
            << QByteArray("0:5");
        // Without the x, the three bytes form one character and byte 2 falls inside it. The cursor
        // has to move to 3, so that "prev" goes to 0 and the y lands in front.
        QTest::newRow("Delete of what stood between E2 82 and AC")
            << Lines{"\xE2\x82"
                     "x\xAC"}
            << QByteArrayList{"at 0:2", "del", "prev", "type y"} << Lines{"y\xE2\x82\xAC"}
            << QByteArray("0:1");
        // E2 80 A9 is U+2029, the paragraph separator. Two "next" steps pass the a and the E2
        // alone, and "del" then removes only the 80.
        QTest::newRow("a line break's bytes are characters of their own")
            << Lines{"a\xE2\x80\xA9"
                     "b"}
            << QByteArrayList{"at 0:0", "next", "next", "del"}
            << Lines{"a\xE2\xA9"
                     "b"}
            << QByteArray("0:2");
        QTest::newRow("a leading U+FEFF is a character like any other")
            << Lines{"\xEF\xBB\xBF"
                     "Ann"}
            << QByteArrayList{"at 0:0", "next", "type x"}
            << Lines{"\xEF\xBB\xBF"
                     "xAnn"}
            << QByteArray("0:4");
        QTest::newRow("undo takes typing back in one step")
            << Lines{"Ann", ""} << QByteArrayList{"type B", "type o", "type b", "undo"} << Lines{"Ann", ""}
            << QByteArray("1:0");
        // The undo takes back the y alone and returns the cursor to 0:0, where it stood before
        // that key.
        QTest::newRow("typing after a move is a step of its own")
            << Lines{"Ann"} << QByteArrayList{"type x", "at 0:0", "type y", "undo"} << Lines{"Annx"}
            << QByteArray("0:0");
        // The d does not join the paste before it either: the first undo removes d, the second c,
        // and "ab" is left.
        QTest::newRow("a paste is a step of its own after typing")
            << Lines{""} << QByteArrayList{"type ab", "put c", "type d", "undo", "undo"} << Lines{"ab"}
            << QByteArray("0:2");
        // The selection was drawn backwards from 1:3, so the cursor comes back to its moving end,
        // 0:0, and not to where it began.
        QTest::newRow("undo puts back the selection before the change")
            << Lines{"\xFF", "Bob"} << QByteArrayList{"at 1:3", "sel 0:0", "del", "type Zed", "undo", "undo"}
            << Lines{"\xFF", "Bob"} << QByteArray("0:0");
        // The undo alone would leave the cursor at 1:0, the end of the selection; redo must bring
        // it to 0:0, where the deletion left it.
        QTest::newRow("redo puts the cursor after the change")
            << Lines{"\xFF", "Bob"} << QByteArrayList{"at 0:0", "sel 1:0", "del", "undo", "redo"}
            << Lines{"Bob"} << QByteArray("0:0");
        QTest::newRow("an edit after undo drops the redo")
            << Lines{"Ann"} << QByteArrayList{"type x", "undo", "type y", "redo"} << Lines{"Anny"}
            << QByteArray("0:4");
        QTest::newRow("undo and redo with nothing to take back do nothing")
            << Lines{"Ann"} << QByteArrayList{"undo", "redo"} << Lines{"Ann"} << QByteArray("0:3");
        // A position past the text is brought to its end, 1:1, where "next" stays; "prev" at 0:0
        // stays too, so the x goes in front.
        QTest::newRow("moving stops at the text's ends")
            << Lines{"a", "b"} << QByteArrayList{"at 9:9", "next", "at 0:0", "prev", "type x"}
            << Lines{"xa", "b"} << QByteArray("0:1");
        // A line break counts as one step: "next" goes from 0:1 to 1:0. After the x, the first
        // "prev" returns to 1:0 and the second to 0:1.
        QTest::newRow("moving crosses line breaks")
            << Lines{"a", "b"} << QByteArrayList{"at 0:1", "next", "type x", "prev", "prev", "type y"}
            << Lines{"ay", "xb"} << QByteArray("0:2");
    }
    void edits() {
        QFETCH(Lines, start);
        QFETCH(QByteArrayList, steps);
        QFETCH(Lines, lines);
        QFETCH(QByteArray, cursor);
        EditableLines box;
        box.SetLines(start);
        for (const QByteArray& step : steps)
            Run(box, step);
        QCOMPARE(box.Lines(), lines);
        QCOMPARE(Format(box.Cursor()), cursor);
    }

    // Every step undone and redone again gives each state back, byte for byte.
    void undoAndRedo_walkBackAndForth() {
        EditableLines box;
        box.SetLines({"J\xF6rg", "\xFF", ""});
        std::vector<Lines> states{box.Lines()};
        for (const QByteArray& step : QByteArrayList{"at 0:2", "put |", "type ab", "at 2:0", "sel 0:1", "del",
                                                     "put x|\xFE|", "at 0:0", "bs", "del"}) {
            // Moves change no lines and add no state. The "bs" at 0:0 has nothing to delete, so it
            // must not leave an undo step either, or the walk back would fall out of step.
            Run(box, step);
            if (box.Lines() != states.back())
                states.push_back(box.Lines());
        }
        for (size_t i = states.size() - 1; i > 0; --i) {
            QVERIFY(box.Undo());
            QCOMPARE(box.Lines(), states[i - 1]);
        }
        // One undo for each recorded change must use up the history exactly.
        QVERIFY(!box.CanUndo());
        for (size_t i = 1; i < states.size(); ++i) {
            QVERIFY(box.Redo());
            QCOMPARE(box.Lines(), states[i]);
        }
        QVERIFY(!box.CanRedo());
    }

    void appendLines_followTheLastLine_data() {
        QTest::addColumn<Lines>("start");
        QTest::addColumn<Lines>("lines");
        // An empty last line means the text ends in a line break, so the first new line fills it
        // and no blank line is left between.
        QTest::newRow("after a final line break") << Lines{"Ann", ""} << Lines{"Ann", "B\xF6", "Cid", ""};
        QTest::newRow("after a last line without one") << Lines{"Ann"} << Lines{"Ann", "B\xF6", "Cid", ""};
        QTest::newRow("into an empty box") << Lines{""} << Lines{"B\xF6", "Cid", ""};
    }
    void appendLines_followTheLastLine() {
        QFETCH(Lines, start);
        QFETCH(Lines, lines);
        EditableLines box;
        box.SetLines(start);
        // The cursor is put away from the end, so the checks can tell that appending moves it
        // there and that undo brings it back.
        box.MoveCursor({0, 0}, false);
        box.AppendLines({"B\xF6", "Cid"});
        QCOMPARE(box.Lines(), lines);
        QCOMPARE(box.Cursor(), box.End());
        // One undo takes back the whole append, including a line break that had to be added after
        // the last line.
        QVERIFY(box.Undo());
        QCOMPARE(box.Lines(), start);
        QCOMPARE(box.Cursor(), (Position{0, 0}));
    }

    // A load starts afresh: nothing to undo, the cursor at the end.
    void setLines_forgetsTheHistory() {
        EditableLines box;
        // Typing first gives the box a history, without which the check for nothing to undo would
        // prove little.
        Run(box, "type Ann");
        box.SetLines({"Bob", "Cid"});
        QVERIFY(!box.CanUndo());
        QCOMPARE(box.Cursor(), (Position{1, 3}));
        // Even an empty list leaves one empty line, so the cursor has a line to stand on.
        box.SetLines({});
        QCOMPARE(box.Lines(), Lines{""});
    }

    // Whoever shows the lines hears of every change, with the lines it replaced.
    void changes_areReported() {
        EditableLines box;
        box.SetLines({"Ann", "Bob", "Cid"});
        QList<std::tuple<size_t, Lines, size_t>> heard;
        // The handler is set after SetLines, so only the edit and its undo are heard. It gets the
        // first line changed, the old lines from there and the number of lines now in their place.
        box.onChange = [&heard](size_t first, const Lines& removed, size_t count) {
            heard.append({first, removed, count});
        };
        box.Select({0, 1}, {1, 1});
        box.ReplaceSelection({"x", "y", "z"});
        box.Undo();
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard[0], std::make_tuple(size_t(0), Lines{"Ann", "Bob"}, size_t(3)));
        QCOMPARE(heard[1], std::make_tuple(size_t(0), Lines{"Ax", "y", "zob"}, size_t(2)));
    }

    // Where characters start, as a screen cuts a line's bytes into them.
    void characterStarts_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::vector<size_t>>("starts");
        QTest::newRow("ASCII") << QByteArray("ab") << std::vector<size_t>{0, 1, 2};
        // The lengths 2, 3 and 4 add up to the starts 2, 5 and 9. The line's end counts as a start
        // in each row, since a cursor may stand there.
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << std::vector<size_t>{0, 2, 5, 9};
        QTest::newRow("bytes that are not UTF-8 stand alone")
            << QByteArray("\xFF\xF6\x80") << std::vector<size_t>{0, 1, 2, 3};
        QTest::newRow("a cut-off sequence is single bytes")
            << QByteArray("\xE2\x82z") << std::vector<size_t>{0, 1, 2, 3};
        QTest::newRow("overlong forms are single bytes")
            << QByteArray("\xC0\x80\xE0\x80\x80") << std::vector<size_t>{0, 1, 2, 3, 4, 5};
        // ED A0 80 would be U+D800, the first surrogate, so its bytes stand alone; ED 9F BF is
        // U+D7FF, just below, and stays whole.
        QTest::newRow("a surrogate's bytes stand alone")
            << QByteArray("\xED\xA0\x80\xED\x9F\xBF") << std::vector<size_t>{0, 1, 2, 3, 6};
        // F4 90 80 80 would be U+110000, one past the last code point, while F4 8F BF BF is
        // U+10FFFF itself and keeps its four bytes.
        QTest::newRow("past U+10FFFF")
            << QByteArray("\xF4\x90\x80\x80\xF4\x8F\xBF\xBF") << std::vector<size_t>{0, 1, 2, 3, 4, 8};
        // The last two sequences are U+FDD0 and U+FDD1, valid UTF-8 that is still cut into single
        // bytes, like U+2029 before them.
        QTest::newRow("line breaks inside a line are shown byte by byte")
            << QByteArray("\r\n\xE2\x80\xA9\xEF\xB7\x90\xEF\xB7\x91")
            << std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("a sequence after a stray continuation byte")
            << QByteArray("\x80\xC3\xA9") << std::vector<size_t>{0, 1, 3};
    }
    void characterStarts() {
        QFETCH(QByteArray, line);
        QFETCH(std::vector<size_t>, starts);
        const std::string bytes = line.toStdString();
        std::vector<size_t> found;
        for (size_t at = 0; at <= bytes.size(); ++at)
            if (sortivo::IsCharacterStart(bytes, at))
                found.push_back(at);
        QCOMPARE(found, starts);
        // Walking forward by lengths and back from the end meet the same starts.
        std::vector<size_t> forward{0};
        // The walk ends only because each length is at least 1, even for a byte that is not UTF-8.
        while (forward.back() < bytes.size())
            forward.push_back(forward.back() + sortivo::CharacterLength(bytes, forward.back()));
        QCOMPARE(forward, starts);
        std::vector<size_t> backward{bytes.size()};
        // Starts are put in front as they are found, so the list comes out in rising order and
        // compares directly.
        while (backward.front() > 0)
            backward.insert(backward.begin(), sortivo::CharacterStartBefore(bytes, backward.front()));
        QCOMPARE(backward, starts);
        // The expected value is the first start not below the position: with starts 0, 2, 5 and 9,
        // position 3 gives 5. The line's end is in the list, so there is one for each position.
        for (size_t at = 0; at <= bytes.size(); ++at)
            QCOMPARE(sortivo::CharacterStartAtOrAfter(bytes, at),
                     *std::lower_bound(starts.begin(), starts.end(), at));
    }
};

QTEST_MAIN(TestEditableLines)
#include "tst_editable_lines.moc"
