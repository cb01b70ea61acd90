#pragma once

#include <QMargins>
#include <QProxyStyle>

namespace sortivo::ui {

// The look the windows are designed for: Qt's Fusion style on every desktop,
// with group boxes drawn the designed way. A group box's children are placed
// from a client area 2 px inside its left, right and bottom edges and 16 px
// below its top; the title sits in that top band, on the frame's top line.
// Fusion alone puts the title above the frame and the frame lower down, where
// it runs through the designed children.
class ProgramStyle final : public QProxyStyle {
    Q_OBJECT
  public:
    static constexpr QMargins kGroupBoxClient{2, 16, 2, 2};

    ProgramStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

// What every run shares, tests included: the application's name and icon, and
// ProgramStyle. Call once, after the QApplication exists.
void setUpApplication();

} // namespace sortivo::ui
