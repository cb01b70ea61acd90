#include "ui/lines_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>

#include <algorithm>
#include <climits>
#include <vector>

void LinesModel::setLines(size_t count, LineAt lineAt, QSize rowSize) {
    beginResetModel();
    count_ = std::min<size_t>(count, INT_MAX);
    lineAt_ = std::move(lineAt);
    rowSize_ = rowSize;
    endResetModel();
}

void LinesModel::clear() { setLines(0, {}, rowSize_); }

int LinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(count_);
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= count_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const std::string bytes = lineAt_(static_cast<size_t>(index.row()));
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    case Qt::SizeHintRole:
        return rowSize_;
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
    const int width = metrics.horizontalAdvance(
                          QString::fromUtf8(widest.data(), static_cast<qsizetype>(widest.size()))) +
                      2 * metrics.averageCharWidth();
    model_.setLines(count, std::move(lineAt), QSize(width, metrics.height() + 2));
}

void LinesView::clear() { model_.clear(); }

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
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void LinesView::copySelection() const {
    if (selectionModel()->hasSelection())
        QApplication::clipboard()->setText(selectedText());
}
