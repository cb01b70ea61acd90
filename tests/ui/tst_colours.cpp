#include "support/qt_files.h"
#include "support/window_harness.h"
#include "ui/form_about.h"
#include "ui/form_main.h"
#include "ui/lines_edit.h"
#include "ui/lines_view.h"
#include "ui/program_style.h"
#include "ui/spin_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

using namespace sortivo;
using namespace sortivo::ui;

// The designed colours on the desktop's palette: kept on a light one, made
// readable (WCAG AA, 4.5:1) on a dark one, in the real windows, and followed
// when the desktop changes its palette while the program runs.

namespace {

QPalette Palette(const QColor& window, const QColor& base, const QColor& text) {
    QPalette palette = QApplication::style()->standardPalette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
    }
    return palette;
}

// What a desktop may hand the program.
QPalette Named(const QString& name) {
    if (name == "standard")
        return QApplication::style()->standardPalette();
    if (name == "light grey")
        return Palette(QColor(0xef, 0xf0, 0xf1), QColor(0xfc, 0xfc, 0xfc), QColor(0x23, 0x26, 0x29));
    if (name == "dark grey")
        return Palette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2a, 0x2a), QColor(0xef, 0xf0, 0xf1));
    if (name == "black")
        return Palette(Qt::black, Qt::black, Qt::white);
    return Palette(QColor(0x40, 0x40, 0x58), QColor(0x3a, 0x3a, 0x50), QColor(0xe0, 0xe0, 0xe0)); // navy
}

// The palette of the whole program for one test.
struct ProgramPalette {
    QPalette before = QApplication::palette();
    explicit ProgramPalette(const QPalette& palette) { QApplication::setPalette(palette); }
    ~ProgramPalette() { QApplication::setPalette(before); }
};

int Hue(const QColor& colour) {
    return colour.toHsl().hslHue();
}

// Text colour and background of what a user reads, each as the widget paints it.
struct Shown {
    QString what;
    QColor text, background;
};

QList<Shown> WhatTheUserReads(const TFormMain& form, const TFormAbout& about) {
    const QPalette winners = Control<LinesView>(form, "MemoWinners")->palette();
    const QPalette excluded = Control<LinesEdit>(form, "MemoExcludedCompetitors")->palette();
    const QPalette panel = Control<QWidget>(about, "ScrollBoxAboutContent")->palette();
    const QPalette aboutText = Control<QLabel>(about, "LabelAboutInfo")->palette();
    const QPalette link = Control<QLabel>(about, "LabelCompiler")->palette();
    return {{"winners", winners.color(QPalette::Text), winners.color(QPalette::Base)},
            {"excluded names", excluded.color(QPalette::Text), excluded.color(QPalette::Base)},
            {"About text", aboutText.color(QPalette::WindowText), panel.color(QPalette::Window)},
            {"About link", link.color(QPalette::WindowText), panel.color(QPalette::Window)}};
}

void CheckColours(const TFormMain& form, const TFormAbout& about, bool light) {
    for (const Shown& shown : WhatTheUserReads(form, about)) {
        const double ratio = ContrastRatio(shown.text, shown.background);
        QVERIFY2(ratio >= kReadableContrast,
                 qPrintable(QString("%1: %2 on %3, %4:1")
                                .arg(shown.what, shown.text.name(), shown.background.name())
                                .arg(ratio)));
    }
    const QList<Shown> shown = WhatTheUserReads(form, about);
    // Each designed colour keeps its hue.
    QCOMPARE(Hue(shown[0].text), 240); // blue
    QCOMPARE(Hue(shown[1].text), 0);   // red
    QCOMPARE(Hue(shown[3].text), 240); // blue
    if (light) {
        // As designed: blue on white, a white About panel with blue links.
        QCOMPARE(shown[0].text, QColor(Qt::blue));
        QCOMPARE(shown[0].background, QColor(Qt::white));
        QCOMPARE(shown[2].background, QColor(Qt::white));
        QCOMPARE(shown[3].text, QColor(Qt::blue));
        // Pure red on white is 4.0:1: the nearest red that reads, a shade darker.
        QVERIFY(ContrastRatio(shown[1].text, Qt::red) < 1.2);
    } else {
        // The dark desktop's own background, never a white box on it.
        QCOMPARE(shown[0].background, QApplication::palette().color(QPalette::Base));
        QCOMPARE(shown[2].background, QApplication::palette().color(QPalette::Base));
    }
}

} // namespace

class TestColours : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { sortivo::ui::setUpApplication(); }

    void contrastRatio_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x2a, 0x2a, 0x2a) << QColor(0x2a, 0x2a, 0x2a) << 1.0;
        QTest::newRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
        QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
        QTest::newRow("blue on dark grey") << QColor(Qt::blue) << QColor(0x2a, 0x2a, 0x2a) << 1.67;
    }
    void contrastRatio() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY(qAbs(ContrastRatio(a, b) - ratio) < 0.01);
        QVERIFY(qAbs(ContrastRatio(b, a) - ratio) < 0.01);
    }

    // Every designed colour, in the real windows, on light and dark palettes.
    void designedColours_readableOnEveryPalette_data() {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<bool>("light");
        QTest::newRow("standard (light)") << "standard" << true;
        QTest::newRow("light grey") << "light grey" << true;
        QTest::newRow("dark grey") << "dark grey" << false;
        QTest::newRow("black") << "black" << false;
        QTest::newRow("navy") << "navy" << false;
    }
    void designedColours_readableOnEveryPalette() {
        QFETCH(QString, palette);
        QFETCH(bool, light);
        ProgramPalette program(Named(palette));
        QCOMPARE(IsLightPalette(QApplication::palette()), light);
        WindowHarness h;
        TFormAbout about(nullptr, [](QWidget*, const QString&) {});
        CheckColours(*h.form, about, light);
    }

    // The desktop turns dark, then light again, while the windows are open.
    void paletteChangedWhileRunning_followed() {
        ProgramPalette program(Named("standard"));
        WindowHarness h;
        TFormAbout about(nullptr, [](QWidget*, const QString&) {});
        CheckColours(*h.form, about, true);
        QApplication::setPalette(Named("dark grey"));
        CheckColours(*h.form, about, false);
        QApplication::setPalette(Named("standard"));
        CheckColours(*h.form, about, true);
    }

    // The visual effect flashes red and returns to the box's own background,
    // the dark one on a dark desktop.
    void visualEffect_returnsToTheBoxBackground() {
        ProgramPalette program(Named("dark grey"));
        WindowHarness h;
        WriteRaw(h.dir.filePath("in.txt"), "Ann\nBob\n");
        h.dialogs.nextFiles << h.dir.filePath("in.txt");
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(1);
        Control<QCheckBox>(*h.form, "CheckBoxEnableVisualEffect")->setChecked(true);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        const QColor base = QApplication::palette().color(QPalette::Base);
        QCOMPARE(h.coloursAtPauses, (QList<QColor>{QColor(255, 0, 0), base, QColor(255, 0, 0)}));
        QCOMPARE(Control<LinesView>(*h.form, "MemoWinners")->palette().color(QPalette::Base), base);
    }
};

QTEST_MAIN(TestColours)
#include "tst_colours.moc"
