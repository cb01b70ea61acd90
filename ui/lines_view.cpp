/*
 * Shows a long list of byte-string lines in a read-only list, fetching each line through a
 * callback as it is drawn, searched or copied. The view measures a row size and hands it to the
 * model with the callback; painting then asks the model for text, size and font row by row. Typed
 * letters and the find bar both end in one wrapping search, which moves the current row, and that
 * row is where the next search starts. Drawing uses shortened text, while searching and copying
 * read whole lines.
 */
#include "ui/lines_view.h"

#include "ui/shown_text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <vector>

namespace sortivo::ui {

namespace {

constexpr size_t kMaxShownBytes = LinesView::kMaxShownBytes;

QString CutShownText(std::string_view bytes) {
    if (bytes.size() <= kMaxShownBytes)
        return DecodedText(bytes);
    // bytes[cut] is the first byte left out. While it is a continuation byte, the cut moves back
    // to the character's lead byte, so that character is dropped whole: with a three-byte
    // character at 16382 to 16384, cut goes from 16384 to 16382.
    size_t cut = kMaxShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    return DecodedText(bytes.substr(0, cut)) + QChar(0x2026);
}

// The part of a line that finding looks at: after "digits space" when the
// line is numbered, else all of it.
std::string_view SearchedPart(std::string_view line) {
    // "12 Ann" gives "Ann", and "12 " gives an empty part. "2024" and "12th" have no space right
    // after the digits, so they are searched whole.
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    if (digits > 0 && digits < line.size() && line[digits] == ' ')
        return line.substr(digits + 1);
    return line;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The needle must already be in lower case, since only the text is folded here, and at +
// needle.size() must not pass the end of text; Matches keeps to that range.
bool MatchesAt(std::string_view text, size_t at, std::string_view needle) {
    for (size_t i = 0; i < needle.size(); ++i)
        if (AsciiLower(text[at + i]) != needle[i])
            return false;
    return true;
}

bool Matches(std::string_view text, std::string_view needle, bool prefixOnly) {
    // Without this check the unsigned subtraction below would wrap round. With 5 bytes of text and
    // a needle of 3, last is 2, so starts 0, 1 and 2 are tried.
    if (needle.size() > text.size())
        return false;
    const size_t last = prefixOnly ? 0 : text.size() - needle.size();
    for (size_t at = 0; at <= last; ++at)
        if (MatchesAt(text, at, needle))
            return true;
    return false;
}

} // namespace

void LinesModel::setLines(size_t count, LineAt lineAt, QSize rowSize) {
    beginResetModel();
    // Qt counts rows in int, so rows beyond INT_MAX are left out and the casts of count_ elsewhere
    // stay in range.
    count_ = std::min<size_t>(count, INT_MAX);
    lineAt_ = std::move(lineAt);
    rowSize_ = rowSize;
    endResetModel();
}

void LinesModel::setStruck(std::function<bool(size_t row)> struck, const QFont& font) {
    struck_ = std::move(struck);
    struckFont_ = font;
    struckFont_.setStrikeOut(true);
    // An empty model has no last row to name, so nothing is announced then. Only the font role is
    // reported as changed, as text and size stay the same.
    if (count_)
        emit dataChanged(index(0), index(static_cast<int>(count_) - 1), {Qt::FontRole});
}

// The callback becomes empty here; with a count of 0, data() returns at its row check before it
// could call it.
void LinesModel::clear() {
    setLines(0, {}, rowSize_);
}

int LinesModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(count_);
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= count_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // One byte more than can be shown is requested, so that CutShownText can tell a longer
        // line, which gets the ellipsis, from one that fits exactly.
        return CutShownText(lineAt_(static_cast<size_t>(index.row()), kMaxShownBytes + 1));
    case Qt::SizeHintRole:
        return rowSize_;
    case Qt::FontRole:
        if (struck_ && struck_(static_cast<size_t>(index.row())))
            return struckFont_;
        return {};
    default:
        return {};
    }
}

LinesView::LinesView(QWidget* parent) : QListView(parent), model_(this) {
    setModel(&model_);
    // Lets the view take one size hint for all rows instead of asking for each; the model keeps to
    // this by returning the same rowSize_ every time.
    setUniformItemSizes(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);

    auto* copy = new QAction(tr("&Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    // Limited to the list itself, so that while the find bar has focus the copy key acts on the
    // text in the bar. The same holds for Select All below, whereas Find also works from inside
    // the bar.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &LinesView::copySelection);
    addAction(copy);

    auto* selectAllLines = new QAction(tr("Select &All"), this);
    selectAllLines->setShortcut(QKeySequence::SelectAll);
    selectAllLines->setShortcutContext(Qt::WidgetShortcut);
    connect(selectAllLines, &QAction::triggered, this, &QAbstractItemView::selectAll);
    addAction(selectAllLines);

    auto* find = new QAction(tr("&Find…"), this);
    find->setObjectName(QStringLiteral("ActionFind"));
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, &LinesView::showFindBar);
    addAction(find);

    findBar_ = new QLineEdit(this);
    findBar_->setObjectName(QStringLiteral("FindBar"));
    findBar_->setPlaceholderText(tr("Find"));
    findBar_->setAccessibleName(tr("Find"));
    findBar_->setToolTip(tr("Find a line by its text: Enter or F3 finds the next, Shift+Enter the one "
                            "before, Esc closes."));
    findBar_->setClearButtonEnabled(true);
    findBar_->hide();
    findBar_->installEventFilter(this);
    // textEdited comes only from the user's editing. The current row is included in the search, so
    // typing one more letter stays on a row that still matches.
    connect(findBar_, &QLineEdit::textEdited, this, [this] { findFromBar(true, true); });
}

std::vector<size_t> LinesView::selectedRows() const {
    std::vector<size_t> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(static_cast<size_t>(row));
    // Selection ranges come in no promised order and may overlap, so the rows are sorted and
    // repeats removed.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void LinesView::showRow(size_t row) {
    if (row >= lineCount())
        return;
    const QModelIndex index = model_.index(static_cast<int>(row), 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index, QAbstractItemView::PositionAtCenter);
}

std::optional<size_t> LinesView::findLine(const QString& text, size_t from, bool forward,
                                          bool prefixOnly) const {
    const size_t count = lineCount();
    if (text.isEmpty() || count == 0)
        return std::nullopt;
    std::string needle = text.toUtf8().toStdString();
    for (char& c : needle)
        c = AsciiLower(c);
    // A start past the end is taken as the last row. The loop then visits each row once, the start
    // first, so a lone match is found wherever it lies.
    from = std::min(from, count - 1);
    for (size_t step = 0; step < count; ++step) {
        // Going back, count is added before step is subtracted to keep the unsigned value from
        // wrapping: with 5 rows and a start of 1, the order is 1, 0, 4, 3, 2.
        const size_t row = forward ? (from + step) % count : (from + count - step) % count;
        if (Matches(SearchedPart(model_.line(row)), needle, prefixOnly))
            return row;
    }
    return std::nullopt;
}

void LinesView::keyboardSearch(const QString& search) {
    if (search.isEmpty() || lineCount() == 0)
        return;
    // Letters belong together when each follows the last within the system's keyboard input
    // interval. "a" then a quick "n" searches for "an" from the current row; after a pause, "n"
    // starts afresh from the row below.
    const bool goOn = sinceTyped_.isValid() && sinceTyped_.elapsed() < QApplication::keyboardInputInterval();
    sinceTyped_.start();
    typedAhead_ = goOn ? typedAhead_ + search : search;
    const QModelIndex current = currentIndex();
    size_t from = current.isValid() ? static_cast<size_t>(current.row()) : 0;
    // A first letter moves on from the current line; more letters refine it.
    if (!goOn && current.isValid())
        from = (from + 1) % lineCount();
    if (const auto row = findLine(typedAhead_, from, true, true))
        showRow(*row);
}

void LinesView::showFindBar() {
    placeFindBar();
    findBar_->show();
    findBar_->raise();
    findBar_->setFocus(Qt::ShortcutFocusReason);
    findBar_->selectAll();
}

void LinesView::placeFindBar() {
    const QRect area = viewport()->geometry();
    const int height = findBar_->sizeHint().height();
    // QRect::bottom() is the last row of pixels inside, hence the + 1: an area from 0 to 99 and a
    // bar 24 high give a top of 76. The bar lies over the lowest lines and takes no room from the
    // viewport.
    findBar_->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

// A box scrolled to its end stays at its end when it gets smaller, as when
// the summary under the competitors box appears: its last line stays in view.
void LinesView::resizeEvent(QResizeEvent* event) {
    const auto atEnd = [](const QScrollBar* bar) {
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    };
    // Both ends must be noted before the base class handles the resize, as that changes the scroll
    // ranges. A maximum of 0 means there is nothing to scroll and doesn't count as being at the
    // end.
    const bool bottom = atEnd(verticalScrollBar());
    const bool right = atEnd(horizontalScrollBar());
    QListView::resizeEvent(event);
    if (bottom)
        scrollToBottom();
    if (right)
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
    if (findBar_->isVisible())
        placeFindBar();
}

void LinesView::findFromBar(bool forward, bool includeCurrent) {
    const QModelIndex current = currentIndex();
    size_t from = 0;
    if (current.isValid()) {
        const size_t row = static_cast<size_t>(current.row());
        // Going back adds lineCount() - 1 instead of subtracting 1, so that row 0 of 5 leads to
        // row 4; going forward, row 4 leads to 5 and so to 0. The std::max below keeps the
        // remainder from dividing by zero.
        from = includeCurrent ? row : forward ? row + 1 : row + lineCount() - 1;
        from %= std::max<size_t>(lineCount(), 1);
    }
    const auto row = findLine(findBar_->text(), from, forward, false);
    if (row)
        showRow(*row);
    // A text that no line holds is shown on a tinted field.
    QPalette palette = findBar_->palette();
    // An empty field finds nothing either, but is not a miss and keeps the normal colours. Base
    // and text colours are set together so that the text stays readable on the tint under a dark
    // palette.
    const bool missed = !row && !findBar_->text().isEmpty();
    palette.setColor(QPalette::Base,
                     missed ? QColor(255, 200, 200) : QApplication::palette().color(QPalette::Base));
    palette.setColor(QPalette::Text,
                     missed ? QColor(Qt::black) : QApplication::palette().color(QPalette::Text));
    findBar_->setPalette(palette);
}

bool LinesView::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps a handled key from the field. Up and Down give the direction
    // themselves, whatever Shift says; other keys go on to the field through the base class.
    if (watched == findBar_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool back = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Escape:
            findBar_->hide();
            setFocus(Qt::OtherFocusReason);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            findFromBar(!back, false);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            findFromBar(key->key() == Qt::Key_Down, false);
            return true;
        default:
            break;
        }
    }
    return QListView::eventFilter(watched, event);
}

void LinesView::setLines(size_t count, LinesModel::LineAt lineAt, const std::string& widest) {
    const QFontMetrics metrics(font());
    int width = 0;
    if (count <= kMeasureEveryLine) {
        for (size_t i = 0; i < count; ++i)
            width = std::max(width, metrics.horizontalAdvance(CutShownText(lineAt(i, kMaxShownBytes + 1))));
    } else {
        // Too many lines to measure at once: the longest in bytes, with room
        // for wider letters than its own.
        width = metrics.horizontalAdvance(CutShownText(widest)) * 5 / 4;
    }
    // lineAt is moved away here, so the measuring above has to come first.
    model_.setLines(count, std::move(lineAt),
                    QSize(width + 2 * metrics.averageCharWidth(), metrics.height() + 2));
}

void LinesView::setStruckLines(std::function<bool(size_t row)> struck) {
    model_.setStruck(std::move(struck), font());
}

void LinesView::clear() {
    model_.clear();
}

QString LinesView::selectedText() const {
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    std::string bytes;
    // With ranges 2 to 5 and 4 to 7, the first leaves next at 6, so the second adds only rows 6
    // and 7. The separator depends on a flag and not on bytes being empty, so an empty first line
    // still gets its line break.
    int next = 0; // ranges may overlap; each row is copied once
    bool first = true;
    for (const auto& [top, bottom] : ranges) {
        for (int row = std::max(top, next); row <= bottom; ++row) {
            if (!first)
                bytes.push_back('\n');
            first = false;
            bytes += model_.line(static_cast<size_t>(row));
        }
        next = std::max(next, bottom + 1);
    }
    return DecodedText(bytes);
}

void LinesView::copySelection() const {
    // With nothing selected, the clipboard keeps what it holds.
    if (selectionModel()->hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

} // namespace sortivo::ui
