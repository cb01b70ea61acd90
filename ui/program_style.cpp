#include "ui/program_style.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

namespace sortivo::ui {

namespace {

constexpr int kTitleIndent = 8; // from the box's left edge to its title
constexpr int kTitleGap = 2;    // clear frame line on each side of the title

} // namespace

ProgramStyle::ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QRect ProgramStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl subControl, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect rect = box->rect;
    const int band = kGroupBoxClient.top();
    switch (subControl) {
    case SC_GroupBoxContents:
        return rect.marginsRemoved(kGroupBoxClient);
    case SC_GroupBoxLabel: {
        const int width =
            std::min(box->fontMetrics.horizontalAdvance(box->text) + 1, rect.width() - 2 * kTitleIndent);
        return QRect(rect.left() + kTitleIndent, rect.top(), std::max(width, 0), band);
    }
    case SC_GroupBoxFrame:
        return rect.adjusted(0, band / 2, 0, 0);
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect frame = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    const QRect title = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    painter->save();
    if (box->subControls & SC_GroupBoxFrame) {
        // Fusion's outline colour, with the line left open behind the title.
        QRegion clip(box->rect);
        if (!box->text.isEmpty())
            clip -= title.adjusted(-kTitleGap, 0, kTitleGap, 0);
        painter->setClipRegion(clip);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(box->palette.window().color().darker(140));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->setClipping(false);
    }
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty())
        drawItemText(painter, title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic, box->palette,
                     box->state & State_Enabled, box->text, QPalette::WindowText);
    painter->restore();
}

void setUpApplication() {
    // The title every message box carries.
    QApplication::setApplicationName(QStringLiteral("Sortivo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app_icon.svg")));
    QApplication::setStyle(new ProgramStyle);
}

} // namespace sortivo::ui
