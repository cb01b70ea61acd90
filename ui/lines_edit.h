#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <compare>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QMimeData;
class QTextLayout;

namespace sortivo::ui {

// The local files a drag or the clipboard carries, as the bytes of their
// paths: a name that is not UTF-8 is still found.
std::vector<std::string> LocalFiles(const QMimeData* data);

// An editable box of lines, one name per line, that keeps every line as the
// bytes it was given: a line read from a file is saved back byte for byte,
// whatever happens to the lines around it (edits, inserts, lines cut and
// pasted elsewhere). The screen decodes a line as UTF-8 only to draw it, and
// only the lines on screen are ever decoded or laid out, so a million lines
// load in a moment and take little more memory than their bytes.
//
// It behaves as a plain text box without wrapping: the usual keys, mouse
// selection, the clipboard (the X11 selection too), drag and drop of text, undo
// and redo, a context menu and input methods. Text typed or pasted is split at
// line breaks (CR LF, LF, CR, U+2029).
class LinesEdit final : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit LinesEdit(QWidget* parent = nullptr);
    ~LinesEdit() override;

    // Every line of the box, the last one included: a box that ends with a
    // line break ends with an empty line. Never empty: an empty box has one
    // empty line.
    const std::vector<std::string>& lines() const { return lines_; }
    size_t lineCount() const { return lines_.size(); }

    // Replaces everything with these lines (none: one empty line), forgets
    // the undo history and puts the cursor at the end.
    void setLines(std::vector<std::string> lines);
    // Adds lines after the last one, as one step that undo takes back; the
    // last line is never joined to the first new one.
    void appendLines(std::vector<std::string> lines);

    // The text as the screen shows it, lines joined by LF; bytes that are not
    // UTF-8 ride in it as in ShownText().
    QString toPlainText() const;
    void setPlainText(const QString& text);
    QString selectedText() const;
    bool hasSelection() const { return anchor_ != cursor_; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Files dropped on the box are handed here instead of being inserted.
    std::function<void(const std::vector<std::string>& paths)> onFilesDropped;

    // What the editing keys do, and where the movement keys take the cursor.
    enum class Command {
        Undo,
        Redo,
        Cut,
        Copy,
        Paste,
        SelectAll,
        DeleteNext,
        DeletePrevious,
        DeleteNextWord,
        DeletePreviousWord,
        DeleteToLineEnd,
        NewLine
    };
    enum class Target {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        LineStart,
        LineEnd,
        DocumentStart,
        DocumentEnd
    };

  public slots:
    void clear();
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void selectAll();
    // Replaces the selection, or inserts at the cursor, as typing does.
    void insertPlainText(const QString& text);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    friend class LinesEditAccessible;

    // A place between characters: a line and a position in its shown text
    // (UTF-16 units, always on a character boundary).
    struct Position {
        size_t line = 0;
        int column = 0;
        auto operator<=>(const Position&) const = default;
    };
    // One undoable change: `count` lines from `first` are in the box, and
    // `other` holds the lines they replaced (or, once undone, replace).
    struct Change {
        size_t first = 0;
        size_t count = 0;
        std::vector<std::string> other;
        Position anchorBefore, cursorBefore, cursorAfter;
        bool typing = false; // typed characters on one line merge into one step
    };
    enum class Move { Keep, Select };

    QString shownLine(size_t line) const;
    std::unique_ptr<QTextLayout> layoutOf(size_t line) const;
    std::unique_ptr<QTextLayout> layoutOf(const QString& text) const;
    int visibleLines() const;
    int textLeft() const;
    int cursorX(Position at) const;
    Position positionAt(QPoint viewportPoint) const;
    Position clamped(Position at) const;
    Position nextPosition(Position at, bool words) const;
    Position previousPosition(Position at, bool words) const;
    Position endOf(size_t line) const { return {line, static_cast<int>(shownLine(line).size())}; }
    Position documentEnd() const { return endOf(lines_.size() - 1); }
    Position verticalMove(int lines) const;
    std::pair<Position, Position> selection() const;
    QString textBetween(Position start, Position end) const;

    void moveCursor(Position to, Move move, bool keepColumnX = false);
    void moveTo(Target target, Move how);
    void run(Command command);
    void replace(Position from, Position to, const QString& text, bool typing);
    void swapIn(Change& change);
    void pushChange(Change change);
    void afterChange(size_t first, size_t count);
    void deleteOrBackspace(bool forward, bool words);
    void insertFromMimeData(const QMimeData* source);
    bool canInsertFromMimeData(const QMimeData* source) const;
    void copyToSelectionClipboard();

    // Offsets into the text as one string, lines joined by LF, for assistive
    // technologies; worked out only when one asks.
    int offsetOf(Position at) const;
    Position positionOf(int offset) const;
    int characterCount() const;
    const std::vector<long long>& lineStarts() const;
    void notifyTextChange(size_t first, const std::vector<std::string>& removed, size_t count) noexcept;
    void notifyCursor() const;

    void ensureCursorVisible();
    void updateScrollBars();
    void measureLines(size_t first, size_t count);
    void restartBlink();
    QMenu* createContextMenu();

    std::vector<std::string> lines_{std::string()};
    Position anchor_, cursor_;
    int wantedX_ = -1; // the x that up and down keep to, -1 when unset
    std::vector<Change> undo_, redo_;
    int lineHeight_ = 0;
    int widest_ = 0;                            // the widest line measured so far, in pixels
    int shownLines_ = 1;                        // the whole lines the last scroll range was set for
    mutable std::vector<long long> lineStarts_; // empty: to be worked out
    QString preedit_;                           // what an input method is composing, not yet typed
    int preeditCursor_ = 0;                     // the cursor's place in it
    QBasicTimer blink_;
    bool cursorShown_ = true;
    bool selecting_ = false; // a mouse drag is selecting
    QBasicTimer autoScroll_; // a drag held outside the box scrolls on
    QPoint dragAt_;
    QBasicTimer tripleClick_; // running just after a double click
    QPoint tripleClickAt_;
    QBasicTimer publishSelection_;
};

} // namespace sortivo::ui
