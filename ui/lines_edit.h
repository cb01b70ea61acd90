#pragma once

#include "textio/editable_lines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>

#include <compare>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
// line breaks (CR LF, LF, CR, U+2029). The lines, the cursor and undo live in
// EditableLines; this is the screen, the keys and the mouse over it.
//
// A line of many thousand characters is laid out piece by piece, and only
// the pieces in view: a pasted line of a million characters scrolls and
// edits as quickly as a short one.
class LinesEdit final : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit LinesEdit(QWidget* parent = nullptr);
    ~LinesEdit() override;

    // Every line of the box, the last one included: a box that ends with a
    // line break ends with an empty line. Never empty: an empty box has one
    // empty line.
    const std::vector<std::string>& lines() const { return text_.Lines(); }
    size_t lineCount() const { return text_.LineCount(); }

    // Replaces everything with these lines (none: one empty line), forgets
    // the undo history and puts the cursor at the end.
    void setLines(std::vector<std::string> lines);
    // Adds lines after the last one, as one step that undo takes back; the
    // last line is never joined to the first new one.
    void appendLines(std::vector<std::string> lines);

    // The text as the screen shows it, lines joined by LF; bytes that are not
    // UTF-8 ride in it as in ShownText().
    QString toPlainText() const;
    QString selectedText() const;
    bool hasSelection() const { return text_.HasSelection(); }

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

    // A place between characters: a line and a byte offset in it.
    using Position = EditableLines::Position;
    // A piece of a line laid out on its own: bytes [from, to), drawn from x.
    struct Piece {
        size_t from = 0, to = 0;
        qreal x = 0;
    };
    enum class Move { Keep, Select };

    std::vector<Piece> piecesOf(size_t line) const;
    std::vector<Piece> measurePieces(std::string_view bytes) const;
    size_t pieceAt(const std::vector<Piece>& pieces, size_t byte) const;
    QString pieceText(size_t line, const Piece& piece) const;
    qreal widthOf(std::string_view bytes) const;
    std::unique_ptr<QTextLayout> layoutOf(const QString& text, bool piece) const;
    int visibleLines() const;
    int textLeft() const;
    int cursorX(Position at) const;
    Position positionAt(QPoint viewportPoint) const;
    Position nextPosition(Position at, bool words) const;
    Position previousPosition(Position at, bool words) const;
    Position verticalMove(int lines) const;
    QString textBetween(Position start, Position end) const;
    std::pair<size_t, QString> surroundingText() const;

    void moveCursor(Position to, Move move, bool keepColumnX = false);
    void select(Position anchor, Position cursor);
    void moveTo(Target target, Move how);
    void run(Command command);
    void replace(Position from, Position to, const QString& text, bool typing);
    void linesChanged(size_t first, const std::vector<std::string>& removed, size_t count) noexcept;
    void afterChange();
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
    void notifyTextChange(size_t first, const std::vector<std::string>& removed, size_t count);
    void notifyCursor() const;

    void ensureCursorVisible();
    void updateScrollBars();
    int widestOf(const std::vector<std::string>& lines, size_t first, size_t count, size_t keptAt = 0) const;
    void restartBlink();
    QMenu* createContextMenu();

    EditableLines text_;
    int wantedX_ = -1; // the x that up and down keep to, -1 when unset
    int lineHeight_ = 0;
    int widest_ = 0;       // the widest line measured so far, in pixels
    bool loading_ = false; // setLines measures the new lines itself
    int shownLines_ = 1;   // the whole lines the last scroll range was set for
    // The pieces of the long lines measured lately, by line; emptied by any change.
    mutable std::vector<std::pair<size_t, std::vector<Piece>>> pieces_;
    mutable QHash<char32_t, qreal> advances_;   // of each character, in the piece font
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
