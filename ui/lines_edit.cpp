#include "ui/lines_edit.h"

#include "ui/shown_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QByteArrayView>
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
// A line longer than this, in bytes, is laid out in pieces of about
// kPieceBytes, and only the pieces in view are shaped: shaping a line of a
// million characters takes most of a second, and a repaint shapes again.
constexpr size_t kLongLine = 4096;
constexpr size_t kPieceBytes = 1024;
// The long lines whose pieces are kept between repaints.
constexpr size_t kKeptPieces = 32;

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

// The column of shown text at `offset` bytes of what it shows, or just after
// it when the offset falls inside a character.
int ColumnOf(QStringView shown, size_t offset) {
    size_t at = 0;
    qsizetype column = 0;
    while (column < shown.size() && at < offset) {
        const qsizetype next = column + (shown[column].isHighSurrogate() && column + 1 < shown.size() &&
                                                 shown[column + 1].isLowSurrogate()
                                             ? 2
                                             : 1);
        at += BytesBefore(shown.mid(column, next - column), next - column);
        column = next;
    }
    return static_cast<int>(column);
}

// Typed or pasted text as the lines it makes, in bytes.
std::vector<std::string> LinesOf(const QString& text) {
    std::vector<std::string> lines;
    for (const QString& piece : SplitAtBreaks(text))
        lines.push_back(BytesOfShown(piece));
    return lines;
}

// The character that starts at `at`, as a code point; 0 for a byte that is
// not one.
char32_t CodePointAt(std::string_view bytes, size_t at) {
    const size_t length = CharacterLength(bytes, at);
    const QString shown = DecodedText(bytes.substr(at, length));
    if (length == 0 || shown.isEmpty() || !QByteArrayView(bytes.data() + at, qsizetype(length)).isValidUtf8())
        return 0;
    return shown.size() > 1 ? QChar::surrogateToUcs4(shown[0], shown[1]) : shown[0].unicode();
}

// A character that belongs with the one before it on screen: a combining
// mark, a joiner, an emoji modifier or tag.
bool JoinsThePrevious(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

// Where a piece of a long line that should end near `offset` ends: at a
// character's start, not inside what shows as one character.
size_t PieceEnd(std::string_view bytes, size_t offset) {
    size_t at = CharacterStartAtOrAfter(bytes, offset);
    for (int i = 0; i < 64 && at < bytes.size(); ++i) {
        if (!JoinsThePrevious(CodePointAt(bytes, at)) &&
            CodePointAt(bytes, CharacterStartBefore(bytes, at)) != 0x200D)
            break;
        at += CharacterLength(bytes, at);
    }
    return at;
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
    text_.onChange = [this](size_t first, const std::vector<std::string>& removed, size_t count) {
        linesChanged(first, removed, count);
    };
    updateScrollBars();
}

LinesEdit::~LinesEdit() = default;

// ---- content ----------------------------------------------------------------

void LinesEdit::setLines(std::vector<std::string> lines) {
    loading_ = true;
    text_.SetLines(std::move(lines));
    loading_ = false;
    wantedX_ = -1;
    widest_ = widestOf(text_.Lines(), 0, text_.LineCount());
    updateScrollBars();
    ensureCursorVisible();
    viewport()->update();
}

void LinesEdit::appendLines(std::vector<std::string> lines) {
    if (lines.empty())
        return;
    text_.AppendLines(std::move(lines));
    afterChange();
}

QString LinesEdit::toPlainText() const {
    return textBetween({0, 0}, text_.End());
}

void LinesEdit::clear() {
    setLines({});
}

QString LinesEdit::selectedText() const {
    const auto [start, end] = text_.Selection();
    return textBetween(start, end);
}

// The shown text from `start` to `end` (not before it), lines joined by LF.
QString LinesEdit::textBetween(Position start, Position end) const {
    QString text;
    for (size_t line = start.line; line <= end.line; ++line) {
        const std::string_view bytes = lines()[line];
        const size_t from = line == start.line ? start.byte : 0;
        const size_t to = line == end.line ? end.byte : bytes.size();
        text += ShownText(bytes.substr(from, to - from));
        if (line < end.line)
            text += u'\n';
    }
    return text;
}

// ---- changes ----------------------------------------------------------------

void LinesEdit::replace(Position from, Position to, const QString& text, bool typing) {
    const Position start = std::min(from, to), end = std::max(from, to);
    if (start == end && text.isEmpty())
        return;
    text_.Replace(start, end, LinesOf(text), typing);
    afterChange();
}

// The lines changed, by an edit, an undo or a load: assistive technologies
// hear of it, and the horizontal scroll range follows the widest line, also
// when it was the widest that went.
void LinesEdit::linesChanged(size_t first, const std::vector<std::string>& removed, size_t count) noexcept {
    try {
        notifyTextChange(first, removed, count);
        if (loading_) {
            pieces_.clear();
            return;
        }
        // The lines that went are measured while their pieces are still kept.
        const int gone = widestOf(removed, 0, removed.size(), first);
        pieces_.clear();
        const int added = widestOf(lines(), first, count);
        if (gone >= widest_ && added < gone)
            widest_ = widestOf(lines(), 0, lineCount());
        else
            widest_ = std::max(widest_, added);
    } catch (const std::bad_alloc&) {
        pieces_.clear();
        lineStarts_.clear(); // worked out afresh when next asked for; the change itself is done
    }
}

void LinesEdit::afterChange() {
    wantedX_ = -1;
    updateScrollBars();
    ensureCursorVisible();
    restartBlink();
}

void LinesEdit::undo() {
    if (text_.Undo())
        afterChange();
}

void LinesEdit::redo() {
    if (text_.Redo())
        afterChange();
}

void LinesEdit::deleteOrBackspace(bool forward, bool words) {
    if (hasSelection()) {
        replace(text_.Anchor(), text_.Cursor(), {}, false);
        return;
    }
    const Position cursor = text_.Cursor();
    replace(cursor, forward ? nextPosition(cursor, words) : previousPosition(cursor, words), {}, false);
}

void LinesEdit::insertPlainText(const QString& text) {
    replace(text_.Anchor(), text_.Cursor(), text, false);
}

void LinesEdit::cut() {
    if (!hasSelection())
        return;
    copy();
    replace(text_.Anchor(), text_.Cursor(), {}, false);
}

void LinesEdit::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LinesEdit::paste() {
    insertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void LinesEdit::selectAll() {
    text_.Select({0, 0}, text_.End());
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

// ---- layout -----------------------------------------------------------------

std::unique_ptr<QTextLayout> LinesEdit::layoutOf(const QString& text, bool piece) const {
    // U+2028 would end the layout's one line and hide the rest.
    QString drawn = text;
    drawn.replace(QChar::LineSeparator, QChar(0x21B5));
    QFont shape = font();
    // A piece is as wide as its characters' advances, which is where the
    // next piece starts; kerning would make it narrower.
    if (piece)
        shape.setKerning(false);
    auto layout = std::make_unique<QTextLayout>(drawn, shape);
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

// A line's pieces, each laid out on its own; a line of up to kLongLine bytes
// is one piece. The pieces of a long line start where the advances of the
// characters before them add up to, so finding what is in view, or where a
// place on the line is, shapes no more than a piece or two.
std::vector<LinesEdit::Piece> LinesEdit::piecesOf(size_t line) const {
    const std::string& bytes = lines()[line];
    if (bytes.size() <= kLongLine)
        return {Piece{0, bytes.size(), 0}};
    for (const auto& [kept, pieces] : pieces_)
        if (kept == line)
            return pieces;
    if (pieces_.size() >= kKeptPieces)
        pieces_.clear();
    pieces_.emplace_back(line, measurePieces(bytes));
    return pieces_.back().second;
}

// The pieces of a long line, and after them one more, empty, at the line's
// width.
std::vector<LinesEdit::Piece> LinesEdit::measurePieces(std::string_view bytes) const {
    std::vector<Piece> pieces;
    pieces.reserve(bytes.size() / kPieceBytes + 2);
    qreal x = 0;
    for (size_t from = 0; from < bytes.size();) {
        const size_t to =
            bytes.size() - from <= kPieceBytes ? bytes.size() : PieceEnd(bytes, from + kPieceBytes);
        pieces.push_back({from, to, x});
        x += widthOf(bytes.substr(from, to - from));
        from = to;
    }
    pieces.push_back({bytes.size(), bytes.size(), x});
    return pieces;
}

// The width of a piece: its characters' advances, without kerning.
qreal LinesEdit::widthOf(std::string_view bytes) const {
    if (advances_.isEmpty())
        advances_.reserve(256);
    QFont shape = font();
    shape.setKerning(false);
    const QFontMetricsF metrics(shape);
    const QString shown = ShownText(bytes);
    qreal width = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        char32_t c = shown[i].unicode();
        qsizetype units = 1;
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(shown[i], shown[i + 1]);
            units = 2;
        }
        auto found = advances_.constFind(c);
        if (found == advances_.constEnd()) {
            const QString one = c == QChar::LineSeparator ? QString(QChar(0x21B5)) : shown.mid(i, units);
            found = advances_.insert(c, metrics.horizontalAdvance(one));
        }
        width += *found;
        i += units - 1;
    }
    return width;
}

// The piece that holds a byte; a byte where a piece starts is that piece's,
// and the line's end is the last piece's.
size_t LinesEdit::pieceAt(const std::vector<Piece>& pieces, size_t byte) const {
    if (pieces.size() == 1)
        return 0;
    const auto next = std::upper_bound(pieces.begin(), pieces.end() - 1, byte,
                                       [](size_t at, const Piece& piece) { return at < piece.from; });
    return static_cast<size_t>(next - pieces.begin()) - 1;
}

QString LinesEdit::pieceText(size_t line, const Piece& piece) const {
    return ShownText(std::string_view(lines()[line]).substr(piece.from, piece.to - piece.from));
}

int LinesEdit::visibleLines() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

int LinesEdit::textLeft() const {
    return kMargin - horizontalScrollBar()->value();
}

int LinesEdit::cursorX(Position at) const {
    const std::vector<Piece> pieces = piecesOf(at.line);
    const Piece& piece = pieces[pieceAt(pieces, at.byte)];
    const QString shown = pieceText(at.line, piece);
    const auto layout = layoutOf(shown, pieces.size() > 1);
    return static_cast<int>(
        std::lround(piece.x + layout->lineAt(0).cursorToX(ColumnOf(shown, at.byte - piece.from))));
}

LinesEdit::Position LinesEdit::positionAt(QPoint point) const {
    const int top = verticalScrollBar()->value();
    const int row = static_cast<int>(std::floor(double(point.y() - kMargin) / lineHeight_));
    const auto line = static_cast<size_t>(
        std::clamp<long long>(static_cast<long long>(top) + row, 0, static_cast<long long>(lineCount()) - 1));
    const qreal x = point.x() - textLeft();
    const std::vector<Piece> pieces = piecesOf(line);
    size_t index = 0;
    while (index + 1 < pieces.size() && pieces[index + 1].from < pieces[index + 1].to &&
           pieces[index + 1].x <= x)
        ++index;
    const Piece& piece = pieces[index];
    const QString shown = pieceText(line, piece);
    const auto layout = layoutOf(shown, pieces.size() > 1);
    const int column = layout->lineAt(0).xToCursor(x - piece.x);
    return text_.Clamped({line, piece.from + BytesBefore(shown, column)});
}

LinesEdit::Position LinesEdit::nextPosition(Position at, bool words) const {
    const std::vector<Piece> pieces = piecesOf(at.line);
    const Piece& piece = pieces[pieceAt(pieces, at.byte)];
    if (at.byte < piece.to) {
        const QString shown = pieceText(at.line, piece);
        const auto layout = layoutOf(shown, pieces.size() > 1);
        const int column =
            layout->nextCursorPosition(ColumnOf(shown, at.byte - piece.from),
                                       words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
        return text_.Clamped({at.line, piece.from + BytesBefore(shown, column)});
    }
    return text_.NextCharacter(at); // the next line's start, or the text's end
}

LinesEdit::Position LinesEdit::previousPosition(Position at, bool words) const {
    if (at.byte == 0)
        return text_.PreviousCharacter(at); // the previous line's end, or the text's start
    const std::vector<Piece> pieces = piecesOf(at.line);
    const Piece& piece = pieces[pieceAt(pieces, at.byte - 1)];
    const QString shown = pieceText(at.line, piece);
    const auto layout = layoutOf(shown, pieces.size() > 1);
    const int column = layout->previousCursorPosition(
        ColumnOf(shown, at.byte - piece.from), words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
    return text_.Clamped({at.line, piece.from + BytesBefore(shown, column)});
}

// Up or down by `lines`, keeping to the column's x; past the first line is its
// start, past the last the end of the text.
LinesEdit::Position LinesEdit::verticalMove(int lines) const {
    const Position cursor = text_.Cursor();
    const long long target = static_cast<long long>(cursor.line) + lines;
    if (target < 0)
        return {0, 0};
    if (target >= static_cast<long long>(lineCount()))
        return text_.End();
    const int x = wantedX_ >= 0 ? wantedX_ : cursorX(cursor);
    const int y = kMargin + static_cast<int>(target - verticalScrollBar()->value()) * lineHeight_;
    Position to = positionAt(QPoint(x + textLeft(), y));
    to.line = static_cast<size_t>(target);
    return to;
}

void LinesEdit::moveCursor(Position to, Move move, bool keepColumnX) {
    if (!keepColumnX)
        wantedX_ = -1;
    text_.MoveCursor(to, move == Move::Select);
    ensureCursorVisible();
    restartBlink();
}

void LinesEdit::select(Position anchor, Position cursor) {
    wantedX_ = -1;
    text_.Select(anchor, cursor);
    ensureCursorVisible();
    restartBlink();
}

// ---- scrolling --------------------------------------------------------------

// The widest of `count` lines from `first`, in pixels; of more than
// kMeasureEachLine lines, the longest in bytes. A long line that stood at
// `keptAt` + its index in the box may still have its pieces kept.
int LinesEdit::widestOf(const std::vector<std::string>& lines, size_t first, size_t count,
                        size_t keptAt) const {
    if (count == 0 || first >= lines.size())
        return 0;
    count = std::min(count, lines.size() - first);
    const QFontMetrics metrics(font());
    auto measure = [&](size_t line) {
        const std::string& bytes = lines[line];
        if (bytes.size() <= kLongLine)
            return metrics.horizontalAdvance(ShownText(bytes));
        for (const auto& [kept, pieces] : pieces_)
            if (kept == keptAt + line && pieces.back().to == bytes.size())
                return static_cast<int>(std::ceil(pieces.back().x));
        // The box's own long lines keep their pieces for the repaint to come.
        return static_cast<int>(
            std::ceil((&lines == &this->lines() ? piecesOf(line) : measurePieces(bytes)).back().x));
    };
    if (count <= kMeasureEachLine) {
        int widest = 0;
        for (size_t i = first; i < first + count; ++i)
            widest = std::max(widest, measure(i));
        return widest;
    }
    size_t longest = first;
    for (size_t i = first; i < first + count; ++i)
        if (lines[i].size() > lines[longest].size())
            longest = i;
    return measure(longest);
}

void LinesEdit::updateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    const int shown = visibleLines();
    shownLines_ = shown;
    vertical->setRange(0, std::max(0, ToInt(lineCount()) - shown));
    vertical->setPageStep(shown);
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setRange(0, std::max(0, widest_ + 2 * kMargin + 1 - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth() * 2));
}

void LinesEdit::ensureCursorVisible() {
    const Position cursor = text_.Cursor();
    QScrollBar* vertical = verticalScrollBar();
    const int line = ToInt(cursor.line);
    const int top = vertical->value();
    const int shown = visibleLines();
    if (line < top)
        vertical->setValue(line);
    else if (line >= top + shown)
        vertical->setValue(line - shown + 1);

    const int x = cursorX(cursor);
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
    // is first shown still shows where the cursor is. A box scrolled to its
    // end stays at its end.
    const long long top = verticalScrollBar()->value();
    const long long line = static_cast<long long>(text_.Cursor().line);
    const bool cursorWasShown = line >= top && line < top + shownLines_;
    const auto atEnd = [](const QScrollBar* bar) {
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    };
    const bool bottom = atEnd(verticalScrollBar());
    const bool right = atEnd(horizontalScrollBar());
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (bottom)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (right)
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
    if (cursorWasShown)
        ensureCursorVisible();
}

void LinesEdit::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        lineHeight_ = LineHeightOf(font());
        pieces_.clear();
        advances_.clear();
        widest_ = widestOf(lines(), 0, lineCount());
        updateScrollBars();
    }
}

// ---- painting ---------------------------------------------------------------

void LinesEdit::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.setPen(colors.color(QPalette::Text));
    const auto [start, end] = text_.Selection();
    const Position cursor = text_.Cursor();
    const int left = textLeft();
    const int height = viewport()->height();
    // What is in view across, in the lines' own x.
    const qreal viewLeft = -left, viewRight = viewport()->width() - left;
    const bool drawCursor = hasFocus() && cursorShown_;
    const qreal breakWidth = QFontMetricsF(font()).horizontalAdvance(u' ');
    int widest = widest_;
    const auto top = static_cast<size_t>(verticalScrollBar()->value());
    for (size_t line = top; line < lineCount(); ++line) {
        const int y = kMargin + ToInt(line - top) * lineHeight_;
        if (y >= height)
            break;
        const std::vector<Piece> pieces = piecesOf(line);
        const bool inPieces = pieces.size() > 1;
        qreal lineWidth = inPieces ? pieces.back().x : 0;
        // Text an input method is composing shows underlined at the cursor,
        // and pushes what follows it on the line to the right.
        const bool composing = line == cursor.line && !preedit_.isEmpty();
        const size_t cursorPiece = composing ? pieceAt(pieces, cursor.byte) : 0;
        qreal shift = 0;
        for (size_t index = 0; index < pieces.size(); ++index) {
            const Piece& piece = pieces[index];
            if (inPieces && piece.from == piece.to)
                break; // the mark of the line's end
            const qreal x = piece.x + shift;
            const bool withPreedit = composing && index == cursorPiece;
            if (inPieces && !withPreedit) {
                const qreal next = index + 1 < pieces.size() ? pieces[index + 1].x + shift : x;
                if (next < viewLeft)
                    continue;
                if (x > viewRight)
                    break;
            }
            QString shown = pieceText(line, piece);
            int cursorColumn = -1;
            if (line == cursor.line && cursor.byte >= piece.from &&
                (cursor.byte < piece.to || index + 2 >= pieces.size() || !inPieces))
                cursorColumn = ColumnOf(shown, cursor.byte - piece.from);
            if (withPreedit)
                shown.insert(cursorColumn, preedit_);
            const auto layout = layoutOf(shown, inPieces);
            const QTextLine textLine = layout->lineAt(0);
            QList<QTextLayout::FormatRange> selected;
            if (withPreedit) {
                QTextLayout::FormatRange range;
                range.start = cursorColumn;
                range.length = static_cast<int>(preedit_.size());
                range.format.setFontUnderline(true);
                selected << range;
            }
            const Position pieceStart{line, piece.from}, pieceEnd{line, piece.to};
            if (start != end && start <= pieceEnd && end >= pieceStart) {
                const QString plain = withPreedit ? pieceText(line, piece) : shown;
                auto columnOf = [&](Position at) {
                    if (at <= pieceStart)
                        return 0;
                    if (at >= pieceEnd)
                        return static_cast<int>(plain.size());
                    return ColumnOf(plain, at.byte - piece.from);
                };
                int from = columnOf(start), to = columnOf(end);
                if (withPreedit) { // the composed text sits between, unselected
                    from += from > cursorColumn ? static_cast<int>(preedit_.size()) : 0;
                    to += to > cursorColumn ? static_cast<int>(preedit_.size()) : 0;
                }
                QTextLayout::FormatRange range;
                range.start = from;
                range.length = to - from;
                range.format.setBackground(colors.brush(QPalette::Highlight));
                range.format.setForeground(colors.brush(QPalette::HighlightedText));
                selected << range;
            }
            layout->draw(&painter, QPointF(left + x, y), selected);
            if (drawCursor && cursorColumn >= 0)
                layout->drawCursor(&painter, QPointF(left + x, y), cursorColumn + preeditCursor_, 1);
            if (withPreedit)
                shift = textLine.naturalTextWidth() -
                        widthOf(std::string_view(lines()[line]).substr(piece.from, piece.to - piece.from));
            if (!inPieces)
                lineWidth = textLine.naturalTextWidth();
        }
        if (start != end && line >= start.line &&
            line < end.line) // the line break is selected too: a space's width shows it
            painter.fillRect(QRectF(left + lineWidth + shift, y, breakWidth, lineHeight_),
                             colors.brush(QPalette::Highlight));
        widest = std::max(widest, static_cast<int>(std::ceil(lineWidth)));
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
        replace(text_.Anchor(), text_.Cursor(), event->text(), true);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void LinesEdit::run(Command command) {
    const Position cursor = text_.Cursor();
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
        return replace(cursor,
                       cursor != text_.EndOf(cursor.line) ? text_.EndOf(cursor.line)
                                                          : text_.NextCharacter(cursor),
                       {}, false);
    case Command::NewLine:
        return insertPlainText(QStringLiteral("\n"));
    }
}

// Moves the cursor as a movement key does, with the selection kept or
// extended. Up and down keep to the column's x; a page key turns a page of
// the view too, not just enough to show the cursor.
void LinesEdit::moveTo(Target target, Move how) {
    const Position cursor = text_.Cursor();
    const int page = visibleLines();
    Position to = cursor;
    int lines = 0; // up or down
    switch (target) {
    case Target::NextChar:
        to = nextPosition(cursor, false);
        break;
    case Target::PreviousChar:
        to = previousPosition(cursor, false);
        break;
    case Target::NextWord:
        to = nextPosition(cursor, true);
        break;
    case Target::PreviousWord:
        to = previousPosition(cursor, true);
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
        to = {cursor.line, 0};
        break;
    case Target::LineEnd:
        to = text_.EndOf(cursor.line);
        break;
    case Target::DocumentStart:
        to = {0, 0};
        break;
    case Target::DocumentEnd:
        to = text_.End();
        break;
    }
    if (lines != 0) {
        if (wantedX_ < 0)
            wantedX_ = cursorX(cursor);
        if (target == Target::NextPage || target == Target::PreviousPage)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
        to = verticalMove(lines);
    }
    moveCursor(to, how, lines != 0);
}

// The text around the cursor an input method sees, and the byte it starts
// at: the cursor's line, or on a long line the piece that holds the cursor.
std::pair<size_t, QString> LinesEdit::surroundingText() const {
    const Position cursor = text_.Cursor();
    const std::vector<Piece> pieces = piecesOf(cursor.line);
    const Piece& piece = pieces[pieceAt(pieces, cursor.byte)];
    return {piece.from, pieceText(cursor.line, piece)};
}

void LinesEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        const Position cursor = text_.Cursor();
        const auto [first, around] = surroundingText();
        const int column = ColumnOf(around, cursor.byte - first);
        const int from = std::clamp(column + event->replacementStart(), 0, static_cast<int>(around.size()));
        const int to = std::clamp(from + event->replacementLength(), from, static_cast<int>(around.size()));
        replace({cursor.line, first + BytesBefore(around, from)},
                {cursor.line, first + BytesBefore(around, to)}, event->commitString(), false);
    } else if (!event->commitString().isEmpty()) {
        replace(text_.Anchor(), text_.Cursor(), event->commitString(), true);
    }
    preedit_ = event->preeditString();
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor_ = std::clamp(attribute.start, 0, static_cast<int>(preedit_.size()));
    viewport()->update();
    event->accept();
}

QVariant LinesEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    const Position cursor = text_.Cursor(), anchor = text_.Anchor();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const int y = kMargin + (ToInt(cursor.line) - verticalScrollBar()->value()) * lineHeight_;
        return QRect(viewport()->pos() + QPoint(textLeft() + cursorX(cursor), y), QSize(1, lineHeight_));
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition: {
        const auto [first, around] = surroundingText();
        return ColumnOf(around, cursor.byte - first);
    }
    case Qt::ImAnchorPosition: {
        const auto [first, around] = surroundingText();
        const bool near = anchor.line == cursor.line && anchor.byte >= first &&
                          anchor.byte - first <= static_cast<size_t>(BytesBefore(around, around.size()));
        return ColumnOf(around, (near ? anchor.byte : cursor.byte) - first);
    }
    case Qt::ImSurroundingText:
        return surroundingText().second;
    case Qt::ImCurrentSelection:
        return anchor.line == cursor.line ? selectedText() : QString();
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
        select({at.line, 0}, at.line + 1 < lineCount() ? Position{at.line + 1, 0} : text_.EndOf(at.line));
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
    const std::string_view bytes = lines()[at.line];
    auto blank = [&bytes](size_t byte) { return QChar::isSpace(CodePointAt(bytes, byte)); };
    size_t from = at.byte, to = at.byte;
    while (from > 0 && !blank(CharacterStartBefore(bytes, from)))
        from = CharacterStartBefore(bytes, from);
    while (to < bytes.size() && !blank(to))
        to += CharacterLength(bytes, to);
    select({at.line, from}, {at.line, to});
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
    add(tr("&Undo"), QKeySequence::Undo, text_.CanUndo(), &LinesEdit::undo);
    add(tr("&Redo"), QKeySequence::Redo, text_.CanRedo(), &LinesEdit::redo);
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, hasSelection(), &LinesEdit::cut);
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), &LinesEdit::copy);
    add(tr("&Paste"), QKeySequence::Paste, canInsertFromMimeData(QGuiApplication::clipboard()->mimeData()),
        &LinesEdit::paste);
    add(tr("Delete"), QKeySequence::Delete, hasSelection(), [this] { deleteOrBackspace(true, false); });
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, lineCount() > 1 || !lines().front().empty(),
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
        lineStarts_.reserve(lineCount() + 1);
        long long at = 0;
        for (const std::string& line : lines()) {
            lineStarts_.push_back(at);
            at += ShownText(line).size() + 1;
        }
        lineStarts_.push_back(at); // one past the end, as if a break followed
    }
    return lineStarts_;
}

int LinesEdit::characterCount() const {
    return static_cast<int>(std::min<long long>(lineStarts().back() - 1, INT_MAX));
}

int LinesEdit::offsetOf(Position at) const {
    const long long column = ShownText(std::string_view(lines()[at.line]).substr(0, at.byte)).size();
    return static_cast<int>(std::min<long long>(lineStarts()[at.line] + column, INT_MAX));
}

LinesEdit::Position LinesEdit::positionOf(int offset) const {
    const std::vector<long long>& starts = lineStarts();
    const long long wanted = std::clamp<long long>(offset, 0, starts.back() - 1);
    const auto next = std::upper_bound(starts.begin(), starts.end(), wanted);
    const auto line = static_cast<size_t>(next - starts.begin() - 1);
    const auto column = static_cast<qsizetype>(wanted - starts[line]);
    return text_.Clamped({line, BytesBefore(ShownText(lines()[line]), column)});
}

// Tells assistive technologies that `count` lines from `first` replaced
// `removed`.
void LinesEdit::notifyTextChange(size_t first, const std::vector<std::string>& removed, size_t count) {
    // The lines before `first` did not change, nor where they start: only
    // the changed lines are measured again, and the starts after them move.
    if (!lineStarts_.empty()) {
        std::vector<long long> fresh;
        fresh.reserve(count);
        long long next = lineStarts_[first];
        for (size_t i = first; i < first + count; ++i) {
            fresh.push_back(next);
            next += ShownText(lines()[i]).size() + 1;
        }
        const long long shift = next - lineStarts_[first + removed.size()];
        const auto from = lineStarts_.begin() + static_cast<std::ptrdiff_t>(first);
        const auto after =
            lineStarts_.insert(lineStarts_.erase(from, from + static_cast<std::ptrdiff_t>(removed.size())),
                               fresh.begin(), fresh.end());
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
    const auto begin = lines().begin() + static_cast<std::ptrdiff_t>(first);
    QAccessibleTextUpdateEvent event(this, offsetOf({first, 0}), join(removed.begin(), removed.end()),
                                     join(begin, begin + static_cast<std::ptrdiff_t>(count)));
    QAccessible::updateAccessibility(&event);
}

void LinesEdit::notifyCursor() const {
    if (!QAccessible::isActive())
        return;
    auto* self = const_cast<LinesEdit*>(this);
    if (hasSelection()) {
        const auto [start, end] = text_.Selection();
        QAccessibleTextSelectionEvent event(self, offsetOf(start), offsetOf(end));
        event.setCursorPosition(offsetOf(text_.Cursor()));
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextCursorEvent event(self, offsetOf(text_.Cursor()));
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
        const auto [start, end] = edit()->text_.Selection();
        *startOffset = edit()->offsetOf(start);
        *endOffset = edit()->offsetOf(end);
    }
    int selectionCount() const override { return edit()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override {
        if (index == 0)
            edit()->moveCursor(edit()->text_.Cursor(), LinesEdit::Move::Keep);
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0)
            return;
        edit()->select(edit()->positionOf(startOffset), edit()->positionOf(endOffset));
    }

    // cursor
    int cursorPosition() const override { return edit()->offsetOf(edit()->text_.Cursor()); }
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
        const QString line = ShownText(edit()->lines()[at.line]);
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
        const int column = edit()->offsetOf(at) - lineStart;
        finder.setPosition(std::min(column, static_cast<int>(line.size()) - 1));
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
        const bool lineEnd = after == edit()->text_.EndOf(after.line);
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
