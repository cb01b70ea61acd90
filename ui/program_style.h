#pragma once

#include <QColor>
#include <QMargins>
#include <QPalette>
#include <QProxyStyle>

#include <functional>
#include <initializer_list>
#include <utility>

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
    // A group box is at least as wide as its title needs, indented on both
    // sides, so a layout makes room for a long one.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
};

// ---- colours ------------------------------------------------------------------
// The windows' designed colours (the winners box's blue on white, the excluded
// names' red, the About window's white panel and blue links) are for a light
// desktop. On a dark one each is replaced by one of its own hue that can be
// read on the palette's background; on a light one it is kept, unless it
// falls short of the contrast itself.

// WCAG AA's least contrast for body text.
inline constexpr double kReadableContrast = 4.5;

// The WCAG 2 contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// True when the palette shows dark text on a light background.
bool IsLightPalette(const QPalette& palette);
// `designed` when it reaches kReadableContrast on `background`; otherwise the
// nearest colour of its hue that does, darker on a light background and
// lighter on a dark one.
QColor ReadableOn(const QColor& designed, const QColor& background);

// The background and text of a box, or of a panel with its links.
struct BoxColours {
    QColor background, text;
};
// The winners box: blue on white, or a light blue on a dark palette's base.
BoxColours WinnersColours(const QPalette& palette);
// The excluded box's red names, on the palette's base.
QColor ExcludedTextColour(const QPalette& palette);
// The About window's panel: white with the palette's text, or the dark
// palette's own base and text.
BoxColours AboutPanelColours(const QPalette& palette);
// The About window's links, blue on the panel.
QColor LinkColour(const QPalette& palette);

// Calls `apply` now and whenever the desktop's palette changes while the
// program runs, for as long as `widget` lives.
void FollowPalette(QWidget* widget, std::function<void()> apply);
// The desktop's palette with these roles changed, for a widget's own: every
// role is set, because Qt does not bring a widget with a palette of its own
// up to date when the desktop's palette changes (FollowPalette does).
QPalette DesktopPaletteWith(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles);

// What every run shares, tests included: the application's name and icon, and
// ProgramStyle. Call once, after the QApplication exists.
void setUpApplication();

} // namespace sortivo::ui
