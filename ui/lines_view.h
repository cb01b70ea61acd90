#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QListView>

#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLineEdit;

namespace sortivo::ui {

// Read-only lines drawn straight from the program's data: only the rows on
// screen are ever turned into text, so a million lines show at once. Lines are
// bytes and are decoded as UTF-8 for the screen only.
class LinesModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    // Line `row`, or its first `maxBytes` bytes when it is longer.
    using LineAt = std::function<std::string(size_t row, size_t maxBytes)>;

    using QAbstractListModel::QAbstractListModel;

    void setLines(size_t count, LineAt lineAt, QSize rowSize);
    void clear();
    size_t count() const { return count_; }
    std::string line(size_t row) const { return lineAt_(row, std::string::npos); }
    // Lines for which `struck` is true are drawn in `font`, struck through.
    void setStruck(std::function<bool(size_t row)> struck, const QFont& font);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    size_t count_ = 0;
    LineAt lineAt_;
    QSize rowSize_;
    std::function<bool(size_t row)> struck_;
    QFont struckFont_;
};

class LinesView final : public QListView {
    Q_OBJECT
  public:
    // Any name a person would type is shown whole: this is thousands of
    // letters in any script. Longer lines are shown cut, with an ellipsis:
    // laying out a line of millions of characters would freeze the window,
    // and nobody reads past the first screenfuls. Copying still takes the
    // whole line.
    static constexpr size_t kMaxShownBytes = 16384;
    // Up to this many lines, every one is measured for the scroll range.
    static constexpr size_t kMeasureEveryLine = 5000;

    explicit LinesView(QWidget* parent = nullptr);

    // Shows `count` lines; `widest`, the longest in bytes, sizes the
    // horizontal scroll range when there are too many to measure each.
    void setLines(size_t count, LinesModel::LineAt lineAt, const std::string& widest);
    void clear();
    size_t lineCount() const { return model_.count(); }
    std::string line(size_t row) const { return model_.line(row); }
    // Draws the lines for which `struck` is true struck through, until the
    // next call; an empty function strikes none.
    void setStruckLines(std::function<bool(size_t row)> struck);

    // The selected lines, in order, joined by LF, as the clipboard gets them.
    QString selectedText() const;
    void copySelection() const;
    // The rows of the selected lines, ascending.
    std::vector<size_t> selectedRows() const;
    // Makes `row` the current line, selected alone, and scrolls to it.
    void showRow(size_t row);

    // Finding a line by its text: the name of a numbered line ("12 Ann" is
    // found by "Ann", never by "12"), the whole of any other line. Letters
    // A to Z match either case; other bytes match exactly. The first match
    // from `from` on (or back from it), going round past the end; nothing
    // when no line matches.
    std::optional<size_t> findLine(const QString& text, size_t from, bool forward, bool prefixOnly) const;
    // Ctrl+F: the find bar at the foot of the box. Enter or F3 finds the next
    // line, Shift+Enter or Shift+F3 the one before, Esc closes it.
    void showFindBar();
    QLineEdit* findBar() const { return findBar_; }

    // Type-ahead: the letters typed in quick succession find the next line
    // whose name starts with them.
    void keyboardSearch(const QString& search) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void findFromBar(bool forward, bool includeCurrent);
    void placeFindBar();

    LinesModel model_;
    QLineEdit* findBar_ = nullptr;
    QString typedAhead_;
    QElapsedTimer sinceTyped_;
};

} // namespace sortivo::ui
