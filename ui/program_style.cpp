/*
 * Draws group boxes with their title set into the frame's top line, and works out colours that can
 * be read on the palette in use. The painting takes its frame and title from subControlRect, which
 * also gives the contents area, so the three agree. The colour functions test a designed colour
 * with ContrastRatio and let ReadableOn shift it where it falls short. FollowPalette runs a
 * widget's colour setup again on a palette change, and setUpApplication installs the style for the
 * whole program.
 */
#include "ui/program_style.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

#include <cmath>

namespace sortivo::ui {

namespace {

constexpr int kTitleIndent = 8; // from the box's left edge to its title
constexpr int kTitleGap = 2;    // clear frame line on each side of the title

} // namespace

// The proxy style takes ownership of the Fusion style it is given.
ProgramStyle::ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QRect ProgramStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl subControl, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    // The cast gives null for an option of another type, and such a call goes on to Fusion.
    if (control != CC_GroupBox || !box)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect rect = box->rect;
    const int band = kGroupBoxClient.top();
    switch (subControl) {
    case SC_GroupBoxContents:
        return rect.marginsRemoved(kGroupBoxClient);
    case SC_GroupBoxLabel: {
        // The title is cut to leave the indent on both sides: in a box 80 px wide it gets at most
        // 64. Below 16 px the result would be negative, so it is held at 0 in the returned
        // rectangle.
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
    // A box with a check box is left to the base style, because the drawing below has no step for
    // the indicator.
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
        // Without this test an untitled box would show a hole in its line: an empty text still
        // gives a label 1 px wide, which the gaps widen to 5.
        if (!box->text.isEmpty())
            clip -= title.adjusted(-kTitleGap, 0, kTitleGap, 0);
        painter->setClipRegion(clip);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(box->palette.window().color().darker(140));
        painter->setBrush(Qt::NoBrush);
        // The half pixel puts the 1 px pen on pixel centres, so the straight lines stay sharp and
        // inside the frame.
        painter->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        // The title's own area was cut out of the clip, so the clip must go before the title is
        // drawn.
        painter->setClipping(false);
    }
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty())
        drawItemText(painter, title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic, box->palette,
                     box->state & State_Enabled, box->text, QPalette::WindowText);
    painter->restore();
}

QSize ProgramStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                     const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    // Uses the same indent as the label in subControlRect, so a contents width of 100 asks for a
    // box of at least 116.
    if (type == CT_GroupBox)
        size.setWidth(std::max(size.width(), contents.width() + 2 * kTitleIndent));
    return size;
}

namespace {

// Turns an sRGB channel from 0 to 1 into linear light, which is what the luminance weights apply
// to.
double Channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Gives 0 for black and 1 for white. Transparency plays no part in it.
double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) + 0.0722 * Channel(rgb.blueF());
}

// Calls a function whenever the application's palette changes, for as long
// as the widget it belongs to lives. The application itself is told of the
// change; a widget with a palette of its own is not.
class PaletteFollower final : public QObject {
  public:
    PaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        // As a child of the widget the follower is deleted with it, and Qt then drops the filter
        // too.
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object sees the events of other objects as well, so the
        // receiver is tested. Returning false lets the event go on to it.
        if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp)
            apply_();
        return false;
    }

  private:
    std::function<void()> apply_;
};

} // namespace

// The order of the two colours does not matter. Black and white give 1.05 / 0.05 = 21.
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsLightPalette(const QPalette& palette) {
    return RelativeLuminance(palette.color(QPalette::Base)) >
           RelativeLuminance(palette.color(QPalette::Text));
}

// At a background luminance of 0.18 both directions can still succeed: black gives 0.23 / 0.05 =
// 4.6 and white 1.05 / 0.23, about 4.57. Above it black gains contrast, below it white does, so a
// walk towards the chosen end meets a colour that reads.
QColor ReadableOn(const QColor& designed, const QColor& background) {
    if (ContrastRatio(designed, background) >= kReadableContrast)
        return designed;
    // The same hue and saturation, lightness moved away from the background's
    // one step at a time: the first that reads is the nearest.
    const bool darken = RelativeLuminance(background) > 0.18;
    const QColor hsl = designed.toHsl();
    // A grey has hue -1, which fromHsl accepts, so it stays grey at each step.
    const int hue = hsl.hslHue();
    const int saturation = hsl.hslSaturation();
    for (int lightness = hsl.lightness(); lightness >= 0 && lightness <= 255; lightness += darken ? -1 : 1) {
        const QColor candidate = QColor::fromHsl(hue, saturation, lightness).toRgb();
        if (ContrastRatio(candidate, background) >= kReadableContrast)
            return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

// Pure blue on white has a contrast of 1.05 / 0.1222, about 8.6, and is kept.
BoxColours WinnersColours(const QPalette& palette) {
    const QColor background = IsLightPalette(palette) ? QColor(Qt::white) : palette.color(QPalette::Base);
    return {background, ReadableOn(QColor(Qt::blue), background)};
}

// Red falls short even on white, with 1.05 / 0.2626 or about 4.0, so it comes out somewhat darker
// there.
QColor ExcludedTextColour(const QPalette& palette) {
    return ReadableOn(QColor(Qt::red), palette.color(QPalette::Base));
}

// A light palette's text was chosen for its own base, not for white, so it is tested again here.
BoxColours AboutPanelColours(const QPalette& palette) {
    if (IsLightPalette(palette))
        return {QColor(Qt::white), ReadableOn(palette.color(QPalette::Text), Qt::white)};
    return {palette.color(QPalette::Base), palette.color(QPalette::Text)};
}

QColor LinkColour(const QPalette& palette) {
    return ReadableOn(QColor(Qt::blue), AboutPanelColours(palette).background);
}

// Starts from a copy of the palette at the time of the call, so call it from the function given to
// FollowPalette, or the colours stay as they were.
QPalette DesktopPaletteWith(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles) {
    QPalette palette = QApplication::palette();
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    palette.setResolveMask(~QPalette::ResolveMask(0));
    return palette;
}

void FollowPalette(QWidget* widget, std::function<void()> apply) {
    // Must come before the move below, which takes the function away from this parameter.
    apply();
    new PaletteFollower(widget, std::move(apply));
}

void setUpApplication() {
    // The title every message box carries.
    QApplication::setApplicationName(QStringLiteral("Sortivo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app_icon.svg")));
    QApplication::setStyle(new ProgramStyle);
}

} // namespace sortivo::ui
