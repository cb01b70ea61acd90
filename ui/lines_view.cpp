#include "ui/lines_view.h"

#include "ui/shown_text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>

#include <algorithm>
#include <climits>
#include <vector>

namespace sortivo::ui {

namespace {

constexpr size_t kMaxShownBytes = LinesView::kMaxShownBytes;

QString CutShownText(std::string_view bytes) {
    if (bytes.size() <= kMaxShownBytes)
        return DecodedText(bytes);
    size_t cut = kMaxShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    return DecodedText(bytes.substr(0, cut)) + QChar(0x2026);
}

} // namespace

void LinesModel::setLines(size_t count, LineAt lineAt, QSize rowSize) {
    beginResetModel();
    count_ = std::min<size_t>(count, INT_MAX);
    lineAt_ = std::move(lineAt);
    rowSize_ = rowSize;
    endResetModel();
}

void LinesModel::setStruck(std::function<bool(size_t row)> struck, const QFont& font) {
    struck_ = std::move(struck);
    struckFont_ = font;
    struckFont_.setStrikeOut(true);
    if (count_)
        emit dataChanged(index(0), index(static_cast<int>(count_) - 1), {Qt::FontRole});
}

void LinesModel::clear() {
    setLines(0, {}, rowSize_);
}

int LinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(count_);
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= count_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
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
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &LinesView::copySelection);
    addAction(copy);

    auto* selectAllLines = new QAction(tr("Select &All"), this);
    selectAllLines->setShortcut(QKeySequence::SelectAll);
    selectAllLines->setShortcutContext(Qt::WidgetShortcut);
    connect(selectAllLines, &QAction::triggered, this, &QAbstractItemView::selectAll);
    addAction(selectAllLines);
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
    if (selectionModel()->hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

} // namespace sortivo::ui
