#include "ui/lines_edit.h"

#include "ui/shown_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <utility>

namespace sortivo::ui {

namespace {

// The path of a file: URI on this machine, still percent-encoded: after
// "file:" and an empty or "localhost" host, up to any query or fragment.
// Empty for any other host.
QByteArray EncodedLocalPath(QByteArray uri) {
    uri.remove(0, 5); // "file:", in whatever case
    if (uri.startsWith("//")) {
        const qsizetype slash = uri.indexOf('/', 2);
        const QByteArray host = uri.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.toLower() != "localhost")
            return {};
        uri = slash < 0 ? QByteArray() : uri.mid(slash);
    }
    for (qsizetype i = 0; i < uri.size(); ++i)
        if (uri[i] == '?' || uri[i] == '#')
            return uri.left(i);
    return uri;
}

} // namespace

std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    // The list as the file manager sent it: QMimeData::urls() decodes each
    // path as UTF-8 and would lose any other byte; percent-decoding the URI
    // itself keeps them all.
    const QByteArray uriList = data->data(QStringLiteral("text/uri-list"));
    for (const QByteArray& line : uriList.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#') || !QUrl::fromEncoded(uri).isLocalFile())
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(EncodedLocalPath(uri));
        if (!path.isEmpty())
            paths.emplace_back(path.constData(), static_cast<size_t>(path.size()));
    }
    return paths;
}

namespace {

// Blank space around the text, as a plain text box leaves.
constexpr int kMargin = 4;
// How long a selection must stay unchanged before the X11 selection gets it.
constexpr int kSelectionSettleMs = 150;
// Up to this many new lines, each is measured for the horizontal scroll range;
// of more, only the longest in bytes.
constexpr size_t kMeasureEachLine = 5000;

// Typed or pasted text, split at line breaks: always at least one piece.
QStringList SplitAtBreaks(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator)
            continue;
        pieces << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    pieces << text.mid(start);
    return pieces;
}

// Editing keys and what each does.
struct CommandKey {
    QKeySequence::StandardKey key;
    LinesEdit::Command command;
};
constexpr CommandKey kCommandKeys[] = {
    {QKeySequence::Undo, LinesEdit::Command::Undo},
    {QKeySequence::Redo, LinesEdit::Command::Redo},
    {QKeySequence::Cut, LinesEdit::Command::Cut},
    {QKeySequence::Copy, LinesEdit::Command::Copy},
    {QKeySequence::Paste, LinesEdit::Command::Paste},
    {QKeySequence::SelectAll, LinesEdit::Command::SelectAll},
    {QKeySequence::Delete, LinesEdit::Command::DeleteNext},
    {QKeySequence::Backspace, LinesEdit::Command::DeletePrevious},
    {QKeySequence::DeleteEndOfWord, LinesEdit::Command::DeleteNextWord},
    {QKeySequence::DeleteStartOfWord, LinesEdit::Command::DeletePreviousWord},
    {QKeySequence::DeleteEndOfLine, LinesEdit::Command::DeleteToLineEnd},
    {QKeySequence::InsertParagraphSeparator, LinesEdit::Command::NewLine},
    {QKeySequence::InsertLineSeparator, LinesEdit::Command::NewLine},
};

// Movement keys, each with its selecting twin, and where they take the cursor.
struct MovementKey {
    QKeySequence::StandardKey move, select;
    LinesEdit::Target target;
};
constexpr MovementKey kMovementKeys[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, LinesEdit::Target::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, LinesEdit::Target::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, LinesEdit::Target::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, LinesEdit::Target::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, LinesEdit::Target::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, LinesEdit::Target::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, LinesEdit::Target::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, LinesEdit::Target::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, LinesEdit::Target::LineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, LinesEdit::Target::LineEnd},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, LinesEdit::Target::LineStart},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, LinesEdit::Target::LineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     LinesEdit::Target::DocumentStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, LinesEdit::Target::DocumentEnd},
};

const CommandKey* CommandKeyOf(const QKeyEvent* event) {
    for (const CommandKey& key : kCommandKeys)
        if (event->matches(key.key))
            return &key;
    return nullptr;
}

const MovementKey* MovementKeyOf(const QKeyEvent* event) {
    for (const MovementKey& key : kMovementKeys)
        if (event->matches(key.move) || event->matches(key.select))
            return &key;
    return nullptr;
}

// The editing keys the box takes before any shortcut of the window can.
bool IsEditingKey(const QKeyEvent* event) {
    return CommandKeyOf(event) || MovementKeyOf(event);
}

// Text a key press types, by the rule Qt's own text boxes follow: printable
// characters, format characters (ZWNJ, RLM) and private-use ones, and
// characters beyond the BMP; not with Ctrl alone (AltGr, Ctrl+Alt, still types).
bool TypesText(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate());
}

// A key the box takes before the window's shortcuts can: an editing key, or
// one that types with no modifier but Shift, so Alt+letter stays the window's.
bool TakesBeforeShortcuts(const QKeyEvent* event) {
    if (IsEditingKey(event))
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers();
    return (mods == Qt::NoModifier || mods == Qt::ShiftModifier || mods == Qt::KeypadModifier) &&
           event->key() < Qt::Key_Escape;
}

// The bytes the first `column` units of a line's shown text stand for, as
// BytesOfShown() would write them.
size_t BytesBefore(QStringView shown, qsizetype column) {
    size_t bytes = 0;
    for (qsizetype i = 0; i < column && i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < shown.size() &&
            QChar::isLowSurrogate(shown[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDCFF) {
            bytes += 1; // an escaped byte
        } else {
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return bytes;
}

// The column of a line's shown text at `offset` bytes, or just after it when
// the offset falls inside a character: bytes an edit brought together may
// now make one character, and the cursor must not split it.
int ColumnAtByte(const std::string& bytes, size_t offset) {
    const QString shown = ShownText(bytes);
    size_t at = 0;
    qsizetype column = 0;
    while (column < shown.size() && at < offset) {
        const qsizetype next = column + (shown[column].isHighSurrogate() && column + 1 < shown.size() &&
                                                 shown[column + 1].isLowSurrogate()
                                             ? 2
                                             : 1);
        at += BytesBefore(QStringView(shown).mid(column, next - column), next - column);
        column = next;
    }
    return static_cast<int>(column);
}

// The height of a line of text in `font`, in whole pixels.
int LineHeightOf(const QFont& font) {
    return std::max(1, static_cast<int>(std::ceil(QFontMetricsF(font).height())));
}

int ToInt(size_t n) {
    return static_cast<int>(std::min<size_t>(n, INT_MAX));
}

} // namespace

static QAccessibleInterface* AccessibleLinesEdit(const QString& className, QObject* object);

LinesEdit::LinesEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool accessible = (QAccessible::installFactory(AccessibleLinesEdit), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lineHeight_ = LineHeightOf(font());
    updateScrollBars();
}

LinesEdit::~LinesEdit() = default;

// ---- content ----------------------------------------------------------------

void LinesEdit::setLines(std::vector<std::string> lines) {
    if (lines.empty())
        lines.emplace_back();
    std::swap(lines_, lines);
    notifyTextChange(0, lines, lines_.size());
    lines = {};
    undo_.clear();
    redo_.clear();
    anchor_ = cursor_ = documentEnd();
    wantedX_ = -1;
    widest_ = 0;
    measureLines(0, lines_.size());
    updateScrollBars();
    ensureCursorVisible();
    viewport()->update();
}

void LinesEdit::appendLines(std::vector<std::string> lines) {
    if (lines.empty())
        return;
    Change change;
    change.first = lines_.size() - 1;
    change.count = 1;
    change.anchorBefore = anchor_;
    change.cursorBefore = cursor_;
    // The last line stays a line of its own unless it is the empty one after
    // a final line break; the new lines end with a line break too.
    if (!lines_.back().empty())
        lines.insert(lines.begin(), lines_.back());
    lines.emplace_back();
    change.other = std::move(lines);
    const size_t added = change.other.size();
    swapIn(change);
    anchor_ = cursor_ = change.cursorAfter = documentEnd();
    pushChange(std::move(change));
    afterChange(lines_.size() - added, added);
}

QString LinesEdit::shownLine(size_t line) const {
    return ShownText(lines_[line]);
}

QString LinesEdit::toPlainText() const {
    return textBetween({0, 0}, documentEnd());
}

void LinesEdit::setPlainText(const QString& text) {
    std::vector<std::string> lines;
    for (const QString& piece : SplitAtBreaks(text))
        lines.push_back(BytesOfShown(piece));
    setLines(std::move(lines));
}

void LinesEdit::clear() {
    setLines({});
}

QString LinesEdit::selectedText() const {
    const auto [start, end] = selection();
    return textBetween(start, end);
}

// The shown text from `start` to `end` (not before it), lines joined by LF.
QString LinesEdit::textBetween(Position start, Position end) const {
    QString text;
    for (size_t line = start.line; line <= end.line; ++line) {
        const QString shown = shownLine(line);
        const int from = line == start.line ? start.column : 0;
        const int to = line == end.line ? end.column : static_cast<int>(shown.size());
        text += QStringView(shown).mid(from, to - from);
        if (line < end.line)
            text += u'\n';
    }
    return text;
}

std::pair<LinesEdit::Position, LinesEdit::Position> LinesEdit::selection() const {
    return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
}

// ---- changes and their undo -------------------------------------------------

void LinesEdit::replace(Position from, Position to, const QString& text, bool typing) {
    from = clamped(from);
    to = clamped(to);
    const Position start = std::min(from, to), end = std::max(from, to);
    if (start == end && text.isEmpty())
        return;
    const QString head = shownLine(start.line).left(start.column);
    const QString tail = shownLine(end.line).mid(end.column);
    QStringList pieces = SplitAtBreaks(text);
    pieces.front().prepend(head);
    const size_t cursorByte = BytesBefore(pieces.back(), pieces.back().size());
    pieces.back().append(tail);

    Change change;
    change.first = start.line;
    change.count = end.line - start.line + 1;
    change.other.reserve(static_cast<size_t>(pieces.size()));
    for (const QString& piece : pieces)
        change.other.push_back(BytesOfShown(piece));
    change.anchorBefore = anchor_;
    change.cursorBefore = cursor_;
    change.typing = typing && start == end && pieces.size() == 1 && change.count == 1;
    const size_t added = change.other.size();
    swapIn(change);
    const size_t cursorLine = start.line + added - 1;
    anchor_ = cursor_ = change.cursorAfter = {cursorLine, ColumnAtByte(lines_[cursorLine], cursorByte)};
    wantedX_ = -1;
    pushChange(std::move(change));
    afterChange(start.line, added);
}

// Puts the change's other lines in place of the `count` lines it covers, and
// keeps those instead: the same call undoes and redoes. All memory is taken
// before the first line moves, so a failure changes nothing.
void LinesEdit::swapIn(Change& change) {
    const size_t out = change.count;
    const size_t in = change.other.size();
    // Room first, growing by half at least: a line added at a time to a
    // million must not move them all each time.
    if (in > out && lines_.capacity() - lines_.size() < in - out)
        lines_.reserve(std::max(lines_.size() + (in - out), lines_.size() + lines_.size() / 2));
    const auto begin = lines_.begin() + static_cast<std::ptrdiff_t>(change.first);
    const auto end = begin + static_cast<std::ptrdiff_t>(out);
    std::vector<std::string> taken(std::make_move_iterator(begin), std::make_move_iterator(end));
    if (in == out) {
        std::move(change.other.begin(), change.other.end(), begin);
    } else {
        const auto at = lines_.erase(begin, end);
        lines_.insert(at, std::make_move_iterator(change.other.begin()),
                      std::make_move_iterator(change.other.end()));
    }
    change.other = std::move(taken);
    change.count = in;
    notifyTextChange(change.first, change.other, in);
}

void LinesEdit::pushChange(Change change) {
    redo_.clear();
    if (change.typing && !undo_.empty()) {
        // More typing where the last typing left off: one step for undo.
        Change& last = undo_.back();
        if (last.typing && last.first == change.first && last.count == 1 &&
            last.cursorAfter == change.cursorBefore) {
            last.cursorAfter = change.cursorAfter;
            return;
        }
    }
    undo_.push_back(std::move(change));
}

void LinesEdit::undo() {
    if (undo_.empty())
        return;
    Change change = std::move(undo_.back());
    undo_.pop_back();
    swapIn(change);
    anchor_ = clamped(change.anchorBefore);
    cursor_ = clamped(change.cursorBefore);
    const size_t first = change.first, count = change.count;
    redo_.push_back(std::move(change));
    afterChange(first, count);
}

void LinesEdit::redo() {
    if (redo_.empty())
        return;
    Change change = std::move(redo_.back());
    redo_.pop_back();
    swapIn(change);
    anchor_ = cursor_ = clamped(change.cursorAfter);
    const size_t first = change.first, count = change.count;
    undo_.push_back(std::move(change));
    afterChange(first, count);
}

void LinesEdit::afterChange(size_t first, size_t count) {
    wantedX_ = -1;
    measureLines(first, count);
    updateScrollBars();
    ensureCursorVisible();
    restartBlink();
}

void LinesEdit::deleteOrBackspace(bool forward, bool words) {
    if (hasSelection()) {
        replace(anchor_, cursor_, {}, false);
        return;
    }
    const Position other = forward ? nextPosition(cursor_, words) : previousPosition(cursor_, words);
    replace(cursor_, other, {}, false);
}

void LinesEdit::insertPlainText(const QString& text) {
    replace(anchor_, cursor_, text, false);
}

void LinesEdit::cut() {
    if (!hasSelection())
        return;
    copy();
    replace(anchor_, cursor_, {}, false);
}

void LinesEdit::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LinesEdit::paste() {
    insertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void LinesEdit::selectAll() {
    anchor_ = {0, 0};
    cursor_ = documentEnd();
    ensureCursorVisible();
    copyToSelectionClipboard();
    viewport()->update();
}

bool LinesEdit::canInsertFromMimeData(const QMimeData* source) const {
    if (!source)
        return false;
    if (onFilesDropped && !LocalFiles(source).empty())
        return true;
    return source->hasText();
}

void LinesEdit::insertFromMimeData(const QMimeData* source) {
    if (!source)
        return;
    if (onFilesDropped) {
        if (const std::vector<std::string> files = LocalFiles(source); !files.empty()) {
            onFilesDropped(files);
            return;
        }
    }
    if (source->hasText())
        insertPlainText(source->text());
}

// The X11 selection gets the selected text once the selection settles: a
// selection of a million lines grown key by key is copied once, not per key.
void LinesEdit::copyToSelectionClipboard() {
    if (QGuiApplication::clipboard()->supportsSelection() && hasSelection())
        publishSelection_.start(kSelectionSettleMs, this);
}

// ---- positions --------------------------------------------------------------

std::unique_ptr<QTextLayout> LinesEdit::layoutOf(const QString& text) const {
    // U+2028 would end the layout's one line and hide the rest.
    QString drawn = text;
    drawn.replace(QChar::LineSeparator, QChar(0x21B5));
    auto layout = std::make_unique<QTextLayout>(drawn, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

std::unique_ptr<QTextLayout> LinesEdit::layoutOf(size_t line) const {
    return layoutOf(shownLine(line));
}

int LinesEdit::visibleLines() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

int LinesEdit::textLeft() const {
    return kMargin - horizontalScrollBar()->value();
}

int LinesEdit::cursorX(Position at) const {
    const auto layout = layoutOf(at.line);
    return static_cast<int>(std::lround(layout->lineAt(0).cursorToX(at.column)));
}

LinesEdit::Position LinesEdit::clamped(Position at) const {
    if (at.line >= lines_.size())
        return documentEnd();
    at.column = std::clamp(at.column, 0, static_cast<int>(shownLine(at.line).size()));
    return at;
}

LinesEdit::Position LinesEdit::positionAt(QPoint point) const {
    const int top = verticalScrollBar()->value();
    const int row = static_cast<int>(std::floor(double(point.y() - kMargin) / lineHeight_));
    const long long line = std::clamp<long long>(static_cast<long long>(top) + row, 0,
                                                 static_cast<long long>(lines_.size()) - 1);
    const auto layout = layoutOf(static_cast<size_t>(line));
    return {static_cast<size_t>(line), layout->lineAt(0).xToCursor(point.x() - textLeft())};
}

LinesEdit::Position LinesEdit::nextPosition(Position at, bool words) const {
    const auto layout = layoutOf(at.line);
    if (at.column < layout->text().size())
        return {at.line, layout->nextCursorPosition(at.column, words ? QTextLayout::SkipWords
                                                                     : QTextLayout::SkipCharacters)};
    if (at.line + 1 < lines_.size())
        return {at.line + 1, 0};
    return at;
}

LinesEdit::Position LinesEdit::previousPosition(Position at, bool words) const {
    if (at.column > 0) {
        const auto layout = layoutOf(at.line);
        return {at.line, layout->previousCursorPosition(at.column, words ? QTextLayout::SkipWords
                                                                         : QTextLayout::SkipCharacters)};
    }
    if (at.line > 0)
        return endOf(at.line - 1);
    return at;
}

// Up or down by `lines`, keeping to the column's x; past the first line is its
// start, past the last the end of the text.
LinesEdit::Position LinesEdit::verticalMove(int lines) const {
    const long long target = static_cast<long long>(cursor_.line) + lines;
    if (target < 0)
        return {0, 0};
    if (target >= static_cast<long long>(lines_.size()))
        return documentEnd();
    const int x = wantedX_ >= 0 ? wantedX_ : cursorX(cursor_);
    const auto layout = layoutOf(static_cast<size_t>(target));
    return {static_cast<size_t>(target), layout->lineAt(0).xToCursor(x)};
}

void LinesEdit::moveCursor(Position to, Move move, bool keepColumnX) {
    if (!keepColumnX)
        wantedX_ = -1;
    cursor_ = clamped(to);
    if (move == Move::Keep)
        anchor_ = cursor_;
    ensureCursorVisible();
    restartBlink();
}

// ---- scrolling --------------------------------------------------------------

void LinesEdit::measureLines(size_t first, size_t count) {
    if (count == 0 || first >= lines_.size())
        return;
    count = std::min(count, lines_.size() - first);
    const QFontMetrics metrics(font());
    auto measure = [&](size_t line) {
        widest_ = std::max(widest_, metrics.horizontalAdvance(shownLine(line)));
    };
    if (count <= kMeasureEachLine) {
        for (size_t i = first; i < first + count; ++i)
            measure(i);
        return;
    }
    size_t longest = first;
    for (size_t i = first; i < first + count; ++i)
        if (lines_[i].size() > lines_[longest].size())
            longest = i;
    measure(longest);
}

void LinesEdit::updateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    const int shown = visibleLines();
    shownLines_ = shown;
    vertical->setRange(0, std::max(0, ToInt(lines_.size()) - shown));
    vertical->setPageStep(shown);
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setRange(0, std::max(0, widest_ + 2 * kMargin + 1 - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth() * 2));
}

void LinesEdit::ensureCursorVisible() {
    QScrollBar* vertical = verticalScrollBar();
    const int line = ToInt(cursor_.line);
    const int top = vertical->value();
    const int shown = visibleLines();
    if (line < top)
        vertical->setValue(line);
    else if (line >= top + shown)
        vertical->setValue(line - shown + 1);

    const int x = cursorX(cursor_);
    if (x > widest_) {
        widest_ = x;
        updateScrollBars();
    }
    QScrollBar* horizontal = horizontalScrollBar();
    const int room = std::max(1, viewport()->width() - 2 * kMargin - 1);
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + room)
        horizontal->setValue(x - room);
    updateMicroFocus(); // an input method's window follows the cursor
    notifyCursor();
    viewport()->update();
}

void LinesEdit::scrollContentsBy(int, int) {
    viewport()->update();
}

void LinesEdit::resizeEvent(QResizeEvent* event) {
    // A cursor in view before stays in view: a box filled before its window
    // is first shown still shows where the cursor is.
    const long long top = verticalScrollBar()->value();
    const long long line = static_cast<long long>(cursor_.line);
    const bool cursorWasShown = line >= top && line < top + shownLines_;
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (cursorWasShown)
        ensureCursorVisible();
}

void LinesEdit::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        lineHeight_ = LineHeightOf(font());
        widest_ = 0;
        measureLines(0, lines_.size());
        updateScrollBars();
    }
}

// ---- painting ---------------------------------------------------------------

void LinesEdit::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.setPen(colors.color(QPalette::Text));
    const auto [start, end] = selection();
    const int left = textLeft();
    const int height = viewport()->height();
    const bool drawCursor = hasFocus() && cursorShown_;
    int widest = widest_;
    for (size_t line = static_cast<size_t>(verticalScrollBar()->value()); line < lines_.size(); ++line) {
        const int y = kMargin + ToInt(line - static_cast<size_t>(verticalScrollBar()->value())) * lineHeight_;
        if (y >= height)
            break;
        // Text an input method is composing shows underlined at the cursor.
        const bool composing = line == cursor_.line && !preedit_.isEmpty();
        const QString shown = shownLine(line);
        const auto layout = composing
                                ? layoutOf(shown.left(cursor_.column) + preedit_ + shown.mid(cursor_.column))
                                : layoutOf(shown);
        const QTextLine textLine = layout->lineAt(0);
        QList<QTextLayout::FormatRange> selected;
        if (composing) {
            QTextLayout::FormatRange range;
            range.start = cursor_.column;
            range.length = static_cast<int>(preedit_.size());
            range.format.setFontUnderline(true);
            selected << range;
        }
        if (start != end && line >= start.line && line <= end.line) {
            const int from = line == start.line ? start.column : 0;
            const int to = line == end.line ? end.column : static_cast<int>(layout->text().size());
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format.setBackground(colors.brush(QPalette::Highlight));
            range.format.setForeground(colors.brush(QPalette::HighlightedText));
            selected << range;
            if (line < end.line) // the line break is selected too: a space's width shows it
                painter.fillRect(QRectF(left + textLine.naturalTextWidth(), y,
                                        QFontMetricsF(font()).horizontalAdvance(u' '), lineHeight_),
                                 colors.brush(QPalette::Highlight));
        }
        layout->draw(&painter, QPointF(left, y), selected);
        if (drawCursor && line == cursor_.line)
            layout->drawCursor(&painter, QPointF(left, y), cursor_.column + preeditCursor_, 1);
        widest = std::max(widest, static_cast<int>(std::ceil(textLine.naturalTextWidth())));
    }
    if (widest > widest_) {
        // A line wider than any measured so far: the scroll range follows,
        // once this paint is done.
        widest_ = widest;
        QMetaObject::invokeMethod(this, &LinesEdit::updateScrollBars, Qt::QueuedConnection);
    }
}

void LinesEdit::restartBlink() {
    cursorShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    viewport()->update();
}

void LinesEdit::timerEvent(QTimerEvent* event) {
    if (event->timerId() == publishSelection_.timerId()) {
        publishSelection_.stop();
        if (hasSelection())
            QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
        return;
    }
    if (event->timerId() == autoScroll_.timerId()) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (dragAt_.y() < 0 ? -1 : dragAt_.y() >= viewport()->height() ? 1 : 0));
        moveCursor(positionAt(dragAt_), Move::Select);
        return;
    }
    if (event->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    cursorShown_ = !cursorShown_;
    viewport()->update();
}

void LinesEdit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void LinesEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

// ---- keyboard ---------------------------------------------------------------

bool LinesEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (TakesBeforeShortcuts(key)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LinesEdit::keyPressEvent(QKeyEvent* event) {
    if (const CommandKey* key = CommandKeyOf(event)) {
        run(key->command);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        run(Command::DeletePrevious); // Shift+Backspace too
    } else if (const MovementKey* key = MovementKeyOf(event)) {
        const Move how = event->matches(key->move) ? Move::Keep : Move::Select;
        moveTo(key->target, how);
        if (how == Move::Select)
            copyToSelectionClipboard();
    } else if (TypesText(event) && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        replace(anchor_, cursor_, event->text(), true);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void LinesEdit::run(Command command) {
    switch (command) {
    case Command::Undo:
        return undo();
    case Command::Redo:
        return redo();
    case Command::Cut:
        return cut();
    case Command::Copy:
        return copy();
    case Command::Paste:
        return paste();
    case Command::SelectAll:
        return selectAll();
    case Command::DeleteNext:
        return deleteOrBackspace(true, false);
    case Command::DeletePrevious:
        return deleteOrBackspace(false, false);
    case Command::DeleteNextWord:
        return deleteOrBackspace(true, true);
    case Command::DeletePreviousWord:
        return deleteOrBackspace(false, true);
    case Command::DeleteToLineEnd: // or the line break, at the line's end
        return replace(cursor_,
                       cursor_.column < shownLine(cursor_.line).size() ? endOf(cursor_.line)
                                                                       : nextPosition(cursor_, false),
                       {}, false);
    case Command::NewLine:
        return insertPlainText(QStringLiteral("\n"));
    }
}

// Moves the cursor as a movement key does, with the selection kept or
// extended. Up and down keep to the column's x; a page key turns a page of
// the view too, not just enough to show the cursor.
void LinesEdit::moveTo(Target target, Move how) {
    const int page = visibleLines();
    Position to = cursor_;
    int lines = 0; // up or down
    switch (target) {
    case Target::NextChar:
        to = nextPosition(cursor_, false);
        break;
    case Target::PreviousChar:
        to = previousPosition(cursor_, false);
        break;
    case Target::NextWord:
        to = nextPosition(cursor_, true);
        break;
    case Target::PreviousWord:
        to = previousPosition(cursor_, true);
        break;
    case Target::NextLine:
        lines = 1;
        break;
    case Target::PreviousLine:
        lines = -1;
        break;
    case Target::NextPage:
        lines = page;
        break;
    case Target::PreviousPage:
        lines = -page;
        break;
    case Target::LineStart:
        to = {cursor_.line, 0};
        break;
    case Target::LineEnd:
        to = endOf(cursor_.line);
        break;
    case Target::DocumentStart:
        to = {0, 0};
        break;
    case Target::DocumentEnd:
        to = documentEnd();
        break;
    }
    if (lines != 0) {
        if (wantedX_ < 0)
            wantedX_ = cursorX(cursor_);
        if (target == Target::NextPage || target == Target::PreviousPage)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
        to = verticalMove(lines);
    }
    moveCursor(to, how, lines != 0);
}

void LinesEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        const int from = std::max(0, cursor_.column + event->replacementStart());
        replace({cursor_.line, from}, {cursor_.line, from + event->replacementLength()},
                event->commitString(), false);
    } else if (!event->commitString().isEmpty())
        replace(anchor_, cursor_, event->commitString(), true);
    preedit_ = event->preeditString();
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor_ = std::clamp(attribute.start, 0, static_cast<int>(preedit_.size()));
    viewport()->update();
    event->accept();
}

QVariant LinesEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const int y = kMargin + (ToInt(cursor_.line) - verticalScrollBar()->value()) * lineHeight_;
        return QRect(viewport()->pos() + QPoint(textLeft() + cursorX(cursor_), y), QSize(1, lineHeight_));
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return cursor_.column;
    case Qt::ImAnchorPosition:
        return anchor_.line == cursor_.line ? anchor_.column : cursor_.column;
    case Qt::ImSurroundingText:
        return shownLine(cursor_.line);
    case Qt::ImCurrentSelection:
        return anchor_.line == cursor_.line ? selectedText() : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine | Qt::ImhNoAutoUppercase);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- mouse ------------------------------------------------------------------

void LinesEdit::mousePressEvent(QMouseEvent* event) {
    if (!preedit_.isEmpty())
        QGuiApplication::inputMethod()->commit(); // what was composed is typed where it was
    const Position at = positionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && tripleClick_.isActive() &&
        (event->position().toPoint() - tripleClickAt_).manhattanLength() <
            QApplication::startDragDistance()) {
        // A third click selects the whole line, its line break included.
        tripleClick_.stop();
        anchor_ = {at.line, 0};
        moveCursor(at.line + 1 < lines_.size() ? Position{at.line + 1, 0} : endOf(at.line), Move::Select);
        copyToSelectionClipboard();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        moveCursor(at, event->modifiers() & Qt::ShiftModifier ? Move::Select : Move::Keep);
        selecting_ = true;
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        moveCursor(at, Move::Keep);
        insertFromMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void LinesEdit::mouseMoveEvent(QMouseEvent* event) {
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        dragAt_ = event->position().toPoint();
        if (viewport()->rect().contains(dragAt_))
            autoScroll_.stop();
        else if (!autoScroll_.isActive())
            autoScroll_.start(50, this);
        moveCursor(positionAt(event->position().toPoint()), Move::Select);
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void LinesEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (selecting_)
            copyToSelectionClipboard();
        selecting_ = false;
        autoScroll_.stop();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// A double click selects the name under the pointer: the run of characters
// between blanks, so "Mario.Rossi" is one.
void LinesEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const Position at = positionAt(event->position().toPoint());
    const QString text = shownLine(at.line);
    int from = at.column, to = at.column;
    while (from > 0 && !text[from - 1].isSpace())
        --from;
    while (to < text.size() && !text[to].isSpace())
        ++to;
    anchor_ = {at.line, from};
    moveCursor({at.line, to}, Move::Select);
    copyToSelectionClipboard();
    selecting_ = false;
    tripleClickAt_ = event->position().toPoint();
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    event->accept();
}

QMenu* LinesEdit::createContextMenu() {
    auto* menu = new QMenu(this);
    auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction* action = menu->addAction(text, this, slot);
        action->setShortcut(key);
        action->setEnabled(enabled);
        return action;
    };
    add(tr("&Undo"), QKeySequence::Undo, !undo_.empty(), &LinesEdit::undo);
    add(tr("&Redo"), QKeySequence::Redo, !redo_.empty(), &LinesEdit::redo);
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, hasSelection(), &LinesEdit::cut);
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), &LinesEdit::copy);
    add(tr("&Paste"), QKeySequence::Paste, canInsertFromMimeData(QGuiApplication::clipboard()->mimeData()),
        &LinesEdit::paste);
    add(tr("Delete"), QKeySequence::Delete, hasSelection(), [this] { deleteOrBackspace(true, false); });
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, lines_.size() > 1 || !lines_.front().empty(),
        &LinesEdit::selectAll);
    return menu;
}

void LinesEdit::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

// ---- drag and drop ----------------------------------------------------------

void LinesEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (canInsertFromMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LinesEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (canInsertFromMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LinesEdit::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!canInsertFromMimeData(data)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (!(onFilesDropped && !LocalFiles(data).empty()))
        moveCursor(positionAt(event->position().toPoint()), Move::Keep);
    insertFromMimeData(data);
}

// ---- assistive technologies -------------------------------------------------

const std::vector<long long>& LinesEdit::lineStarts() const {
    if (lineStarts_.empty()) {
        lineStarts_.reserve(lines_.size() + 1);
        long long at = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            lineStarts_.push_back(at);
            at += shownLine(i).size() + 1;
        }
        lineStarts_.push_back(at); // one past the end, as if a break followed
    }
    return lineStarts_;
}

int LinesEdit::characterCount() const {
    return static_cast<int>(std::min<long long>(lineStarts().back() - 1, INT_MAX));
}

int LinesEdit::offsetOf(Position at) const {
    return static_cast<int>(std::min<long long>(lineStarts()[at.line] + at.column, INT_MAX));
}

LinesEdit::Position LinesEdit::positionOf(int offset) const {
    const std::vector<long long>& starts = lineStarts();
    const long long wanted = std::clamp<long long>(offset, 0, starts.back() - 1);
    const auto next = std::upper_bound(starts.begin(), starts.end(), wanted);
    const auto line = static_cast<size_t>(next - starts.begin() - 1);
    return clamped({line, static_cast<int>(wanted - starts[line])});
}

// Tells assistive technologies that `count` lines from `first` replaced
// `removed`; the offsets are worked out again when next asked for.
void LinesEdit::notifyTextChange(size_t first, const std::vector<std::string>& removed,
                                 size_t count) noexcept {
    try {
        // The lines before `first` did not change, nor where they start: only
        // the changed lines are measured again, and the starts after them move.
        if (!lineStarts_.empty()) {
            std::vector<long long> fresh;
            fresh.reserve(count);
            long long next = lineStarts_[first];
            for (size_t i = first; i < first + count; ++i) {
                fresh.push_back(next);
                next += shownLine(i).size() + 1;
            }
            const long long shift = next - lineStarts_[first + removed.size()];
            const auto from = lineStarts_.begin() + static_cast<std::ptrdiff_t>(first);
            const auto after = lineStarts_.insert(
                lineStarts_.erase(from, from + static_cast<std::ptrdiff_t>(removed.size())), fresh.begin(),
                fresh.end());
            for (auto it = after + static_cast<std::ptrdiff_t>(count); it != lineStarts_.end(); ++it)
                *it += shift;
        }
        if (!QAccessible::isActive())
            return;
        auto join = [](auto begin, auto end) {
            QString text;
            for (auto it = begin; it != end; ++it) {
                if (it != begin)
                    text += u'\n';
                text += ShownText(*it);
            }
            return text;
        };
        const auto begin = lines_.begin() + static_cast<std::ptrdiff_t>(first);
        QAccessibleTextUpdateEvent event(this, offsetOf({first, 0}), join(removed.begin(), removed.end()),
                                         join(begin, begin + static_cast<std::ptrdiff_t>(count)));
        QAccessible::updateAccessibility(&event);
    } catch (const std::bad_alloc&) {
        lineStarts_.clear(); // worked out afresh when next asked for; the change itself is done
    }
}

void LinesEdit::notifyCursor() const {
    if (!QAccessible::isActive())
        return;
    auto* self = const_cast<LinesEdit*>(this);
    if (hasSelection()) {
        const auto [start, end] = selection();
        QAccessibleTextSelectionEvent event(self, offsetOf(start), offsetOf(end));
        event.setCursorPosition(offsetOf(cursor_));
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextCursorEvent event(self, offsetOf(cursor_));
        QAccessible::updateAccessibility(&event);
    }
}

// What a screen reader reads and edits: the box's text as one string, lines
// joined by LF. Text is asked for by ranges, so a million lines are never
// turned into one string unless a reader asks for all of it.
class LinesEditAccessible final : public QAccessibleWidget,
                                  public QAccessibleTextInterface,
                                  public QAccessibleEditableTextInterface {
  public:
    explicit LinesEditAccessible(LinesEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // selection
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index != 0 || !edit()->hasSelection())
            return;
        const auto [start, end] = edit()->selection();
        *startOffset = edit()->offsetOf(start);
        *endOffset = edit()->offsetOf(end);
    }
    int selectionCount() const override { return edit()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override {
        if (index == 0)
            edit()->moveCursor(edit()->cursor_, LinesEdit::Move::Keep);
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0)
            return;
        edit()->anchor_ = edit()->positionOf(startOffset);
        edit()->moveCursor(edit()->positionOf(endOffset), LinesEdit::Move::Select);
    }

    // cursor
    int cursorPosition() const override { return edit()->offsetOf(edit()->cursor_); }
    void setCursorPosition(int position) override {
        edit()->moveCursor(edit()->positionOf(position), LinesEdit::Move::Keep);
    }

    // text
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return edit()->toPlainText();
        return QAccessibleWidget::text(kind);
    }
    QString text(int startOffset, int endOffset) const override {
        if (endOffset <= startOffset)
            return {};
        return edit()->textBetween(edit()->positionOf(startOffset), edit()->positionOf(endOffset));
    }
    // Boundaries are looked for within the line that holds the offset: words,
    // sentences and lines never run across a name's line break.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        const LinesEdit::Position at = edit()->positionOf(offset);
        const int lineStart = edit()->offsetOf({at.line, 0});
        const QString line = edit()->shownLine(at.line);
        if (boundary == QAccessible::NoBoundary) {
            *startOffset = 0;
            *endOffset = characterCount();
            return text(0, *endOffset);
        }
        if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary ||
            boundary == QAccessible::SentenceBoundary || line.isEmpty()) {
            *startOffset = lineStart;
            *endOffset = lineStart + static_cast<int>(line.size());
            return line;
        }
        const QTextBoundaryFinder::BoundaryType type =
            boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme;
        QTextBoundaryFinder finder(type, line);
        // At the line's end, the last word or character of the line.
        finder.setPosition(std::min(at.column, static_cast<int>(line.size()) - 1));
        int from = finder.isAtBoundary() ? static_cast<int>(finder.position())
                                         : static_cast<int>(finder.toPreviousBoundary());
        finder.setPosition(from);
        int to = static_cast<int>(finder.toNextBoundary());
        if (from < 0)
            from = 0;
        if (to < 0)
            to = static_cast<int>(line.size());
        *startOffset = lineStart + from;
        *endOffset = lineStart + to;
        return line.mid(from, to - from);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override {
        int start = 0, end = 0;
        textAtOffset(offset, boundary, &start, &end);
        if (start <= 0) {
            *startOffset = *endOffset = 0;
            return {};
        }
        return textAtOffset(start - 1, boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override {
        int start = 0, end = 0;
        textAtOffset(offset, boundary, &start, &end);
        // From a line's end, the next is on the next line, past the break.
        const LinesEdit::Position after = edit()->positionOf(end);
        const bool lineEnd = after == edit()->endOf(after.line);
        if (lineEnd && after.line + 1 >= edit()->lineCount()) {
            *startOffset = *endOffset = characterCount();
            return {};
        }
        return textAtOffset(lineEnd ? end + 1 : end, boundary, startOffset, endOffset);
    }
    int characterCount() const override { return edit()->characterCount(); }

    // geometry
    QRect characterRect(int offset) const override {
        const LinesEdit::Position at = edit()->positionOf(offset);
        const int y = kMargin + (ToInt(at.line) - edit()->verticalScrollBar()->value()) * edit()->lineHeight_;
        const int x = edit()->textLeft() + edit()->cursorX(at);
        const int next = edit()->textLeft() + edit()->cursorX(edit()->nextPosition(at, false));
        const QPoint topLeft = edit()->viewport()->mapToGlobal(QPoint(x, y));
        return {topLeft, QSize(std::max(1, next - x), edit()->lineHeight_)};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return edit()->offsetOf(edit()->positionAt(edit()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override {
        edit()->moveCursor(edit()->positionOf(startIndex), LinesEdit::Move::Keep);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

    // editing
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        edit()->replace(edit()->positionOf(startOffset), edit()->positionOf(endOffset), text, false);
    }

  private:
    LinesEdit* edit() const { return static_cast<LinesEdit*>(widget()); }
};

static QAccessibleInterface* AccessibleLinesEdit(const QString&, QObject* object) {
    if (auto* edit = qobject_cast<LinesEdit*>(object))
        return new LinesEditAccessible(edit);
    return nullptr;
}

} // namespace sortivo::ui
