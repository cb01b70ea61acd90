/*
 * Draws marks over a line edit after the base class has painted it. paintEvent finds the run of
 * blanks at each end of the text, works out from the cursor where those characters lie on screen,
 * and paints a cell and a dot over each.
 */
#include "ui/pattern_edit.h"

#include <QPainter>

namespace sortivo::ui {

QColor PatternEdit::MarkColour() {
    return QColor(255, 140, 0, 150);
}

void PatternEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    const QString shown = text();
    // A masked edit shows other characters than text() holds, so widths measured from the text
    // would not fit the screen.
    if (shown.isEmpty() || echoMode() != Normal)
        return;
    qsizetype lead = 0;
    while (lead < shown.size() && shown[lead].isSpace())
        ++lead;
    qsizetype trail = shown.size();
    // Stopping at lead keeps a text of blanks only from being marked twice: with three blanks lead
    // and trail are both 3, and the second loop below has nothing to do.
    while (trail > lead && shown[trail - 1].isSpace())
        --trail;
    if (lead == 0 && trail == shown.size())
        return;
    // Where the text starts on screen, from where the cursor stands: the edit
    // may have scrolled a long text. The cursor's rectangle is centred on it.
    const QFontMetricsF metrics(font());
    const qreal origin =
        cursorRect().center().x() + 0.5 - metrics.horizontalAdvance(shown.left(cursorPosition()));
    const QRect area = cursorRect();
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    const auto mark = [&](qsizetype i) {
        const qreal left = origin + metrics.horizontalAdvance(shown.left(i));
        const qreal right = origin + metrics.horizontalAdvance(shown.left(i + 1));
        // A blank narrower than 3 px still gets a cell wide enough to see.
        const QRectF cell(left, area.top() + 2, std::max<qreal>(right - left, 3), area.height() - 3);
        painter.fillRect(cell, MarkColour());
        const QPointF centre = cell.center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(160, 60, 0));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(centre, 1.5, 1.5);
    };
    for (qsizetype i = 0; i < lead; ++i)
        mark(i);
    for (qsizetype i = trail; i < shown.size(); ++i)
        mark(i);
}

} // namespace sortivo::ui
