#pragma once

#include <QLineEdit>

namespace sortivo::ui {

// A pattern's single-line edit. Blanks count in a pattern, and one at either
// end is easy to miss ("by" typed for "by "): those are marked on screen, each
// with a tinted cell and a dot, without changing the text.
class PatternEdit final : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;

    // The colour of the marks' cells, readable on light and dark palettes.
    static QColor MarkColour();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sortivo::ui
