/*
 * Drives the main window through its named controls and checks what a user would meet: the text of
 * the boxes, the messages, the dialogs asked for and the bytes on disk. A test builds a window,
 * usually through Harness, queues the answers that the fake dialogs will give, then clicks, types
 * or drops. Those answers must be in place before the action, because the command runs to its end
 * inside the click. Afterwards the test reads back what the harness recorded, such as errors,
 * questions and pauses. Names are compared as raw bytes from loading to saving, since a name need
 * not be valid UTF-8.
 */
#include "extraction/draw.h"
#include "extraction/random_source.h"
#include "extraction/winners_list.h"
#include "support/files.h"
#include "support/qt_files.h"
#include "support/refusal_cases.h"
#include "support/resource_limit.h"
#include "support/window_harness.h"
#include "textio/process_setup.h"
#include "textio/text_lines.h"
#include "ui/form_main.h"
#include "ui/lines_edit.h"
#include "ui/lines_view.h"
#include "ui/program_style.h"
#include "ui/spin_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace sortivo;
using namespace sortivo::ui;

namespace {

// Copies the shown lines as bytes, number included, with no decoding on the way. A name such as
// J\xF6rg, which is not valid UTF-8, would not survive a trip through QString and could then not
// be told from another damaged name.
QList<QByteArray> Lines(const LinesView* view) {
    QList<QByteArray> lines;
    for (size_t i = 0; i < view->lineCount(); ++i)
        lines << QByteArray::fromStdString(view->line(i));
    return lines;
}

// Drags local files over `target` and drops them, routed as Qt routes a real
// drop: to the first widget from `target` up that takes them. True when taken.
bool Drop(QWidget* target, const QStringList& paths) {
    // The events hold a pointer to this object and do not own it, so it has to live until the drop
    // has been handled.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    // The enter event has to come first. QApplication passes it up from the target until a widget
    // accepts it, remembers that widget, and sends the later move and drop there. Without an
    // accepted enter there is no receiver, which is why a refusal ends the function at once.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Adds to the shared window harness what these tests repeat most: a start with or without a
// profile, paths in the temporary directory, and adding a competitor file the way a user does.
struct Harness : WindowHarness {
    // The flag decides whether there is a profile at start-up, not whether the bytes are empty:
    // with withSettings left false the first argument is ignored and the window starts as on a
    // first run. A test that passes profile bytes has to pass true as well.
    explicit Harness(const QByteArray& settings = {}, bool withSettings = false)
        : WindowHarness(1, withSettings ? std::optional<QByteArray>(settings) : std::nullopt) {}

    QString path(const QString& name) const { return dir.filePath(name); }

    // Goes through the real button and the queued dialog answer, so patterns and exclusions set
    // beforehand apply to the file. The click returns when the add is over, and callers read the
    // competitors box right after it. The name goes to the end of the answer queue, so an answer
    // left over from an earlier step would be used first.
    void addFile(const QString& name, const QByteArray& bytes) {
        WriteRaw(path(name), bytes);
        dialogs.nextFiles << path(name);
        Control<QPushButton>(*form, "BitBtnAddCompetitors")->click();
    }
};

} // namespace

// Qt Test runs the private slots in the order of declaration, after initTestCase. A slot with the
// suffix _data fills the table for the slot of the same name, which then runs once for each row;
// the names and types in QFETCH must match the columns. Tests build their own window but share the
// process, so what they change there, such as the application font or the current directory,
// reaches the next test unless it is put back.
class TestFormMain : public QObject {
    Q_OBJECT

  private slots:
    // The program's own set-up, as its start-up runs it: its style, and a file
    // size limit that must not end the process.
    void initTestCase() {
        sortivo::ui::setUpApplication();
        // failedSave_keepsOldFile depends on this. A write past the process's file size limit
        // raises SIGXFSZ, whose default action ends the process, while that test needs the write
        // to fail with an error that the window can report.
        sortivo::SetUpProcess();
    }

    // Under the program's own style, every group box keeps its frame and title
    // out of its client area, where all its children lie, and every caption
    // shows its whole text without a neighbour over it: at the default font,
    // with a larger application font (the designed fonts grow with it) and
    // with longer captions (as a translation would have), where the window
    // grows to make room.
    void window_framesAndCaptionsClearTheControls_data() {
        QTest::addColumn<int>("pointSize"); // of the application font; 0: the default
        QTest::addColumn<bool>("longCaptions");
        QTest::addColumn<bool>("whileShown"); // the font changes while the window shows
        QTest::newRow("default font") << 0 << false << false;
        QTest::newRow("14 pt application font") << 14 << false << false;
        // Here the font changes after the window has been laid out and exposed, so the window has
        // to react to the change. In the other 14 pt rows the font is already in place when the
        // window is built.
        QTest::newRow("14 pt application font, while shown") << 14 << false << true;
        QTest::newRow("longer captions") << 0 << true << false;
        QTest::newRow("both") << 14 << true << false;
    }
    void window_framesAndCaptionsClearTheControls() {
        QFETCH(int, pointSize);
        QFETCH(bool, longCaptions);
        QFETCH(bool, whileShown);
        // Puts the application font back when the test function is left, also when a failed check
        // returns early. Otherwise the 14 pt font would reach later tests, and window_layout
        // expects exact sizes at the default font. It is declared before the harness and therefore
        // destroyed after it, so the window is gone when the font changes back.
        struct FontKept {
            QFont font = QApplication::font();
            ~FontKept() { QApplication::setFont(font); }
        } kept;
        const auto setFont = [pointSize] {
            QFont font = QApplication::font();
            font.setPointSize(pointSize);
            QApplication::setFont(font);
        };
        // Has to run before the harness builds the window, so that the designed fonts are worked
        // out from the larger font from the start.
        if (pointSize && !whileShown)
            setFont();
        Harness h;
        TFormMain& f = *h.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        if (whileShown) {
            setFont();
            QTest::qWait(50); // the layouts' requests are posted
        }
        if (longCaptions) {
            // The captions change after the window is up, so they test that the layout asks for
            // more room and that the window follows, not merely that it starts wide enough.
            Control<QGroupBox>(f, "GroupBoxPlayers")->setTitle("Competitors (1,234,567, 12,345,678 tickets)");
            Control<QPushButton>(f, "BitBtnAddCompetitors")->setText("Add competitors from a file");
            Control<QPushButton>(f, "BitBtnClose")->setText("Close the program");
            Control<QLabel>(f, "LabelParseFrom")->setText("Parse the names from :");
            Control<QLabel>(f, "LabelHowManyWinners")->setText("How many winners to draw :");
            Control<QCheckBox>(f, "CheckBoxRepeatsAreTickets")
                ->setText("Repeats are extra tickets for the same competitor");
            Control<QPushButton>(f, "BitBtnProfileLoad")->setText("Load a profile");
            QTest::qWait(50); // the layouts' requests are posted
        }
        // The window has a fixed size, so when it grows both limits must move together. If one
        // stayed behind, the window could be resized by hand or could not reach the size its
        // layout needs.
        QVERIFY(f.minimumSize() == f.maximumSize());
        const QSize minimum = f.layout()->totalMinimumSize();
        QVERIFY2(f.width() >= minimum.width() && f.height() >= minimum.height(),
                 qPrintable(QString("%1x%2 for a layout of at least %3x%4")
                                .arg(f.width())
                                .arg(f.height())
                                .arg(minimum.width())
                                .arg(minimum.height())));
        if (pointSize || longCaptions) {
            QVERIFY2(f.width() > 618, qPrintable(QString::number(f.width())));
            // Longer captions need width, and only a larger font needs height. The row "longer
            // captions" has pointSize 0, so the height must stay within 549; the row "both" has
            // 14, so it must exceed 549.
            QCOMPARE(f.height() > 549, bool(pointSize));
        }
        // 13 is the pixel size the competitors box has at the default font. pixelSize() gives -1
        // for a font set in points, so this also requires that the box's font is still set in
        // pixels after it has grown.
        if (pointSize)
            QVERIFY(Control<QGroupBox>(f, "GroupBoxPlayers")->font().pixelSize() > 13);
        // The cast gives null if another style is in force. The checks below measure frames and
        // titles as this style draws them, so they mean nothing under a different one.
        auto* style = qobject_cast<sortivo::ui::ProgramStyle*>(f.style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle()->name(), QString("fusion"));

        const QList<QGroupBox*> boxes = f.findChildren<QGroupBox*>();
        // The boxes for competitors, winners, settings and profiles. A new group box has to be
        // counted here, and it then gets the same checks as these.
        QCOMPARE(boxes.size(), 4);
        for (QGroupBox* box : boxes) {
            const QRect client = box->contentsRect();
            // The frame takes 2 px at the left, right and bottom, and the title takes 16 px at the
            // top. A box of 300 by 312 thus leaves a client area of 296 by 294 starting at (2,
            // 16). window_layout uses the same offset to turn geometry into designed positions.
            QCOMPARE(client, box->rect().marginsRemoved(QMargins(2, 16, 2, 2)));
            for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                QVERIFY2(client.contains(child->geometry()),
                         qPrintable(child->objectName() + " leaves the client area of " + box->objectName()));

            // The box alone, as the style paints it: nothing inside the client
            // area, and a frame and a title outside it.
            QImage image(box->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // The flags leave out DrawChildren, so the box is rendered without its controls. A
            // pixel that differs inside the client area therefore comes from the style and not
            // from a button or a list.
            box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            // The middle of the client area supplies the reference colour, and a pixel counts as
            // drawn when it differs from it.
            const QRgb background = image.pixel(client.center());
            int drawnOutside = 0, titleInk = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const bool inside = client.contains(x, y);
                    const bool drawn = image.pixel(x, y) != background;
                    if (inside && drawn)
                        QFAIL(qPrintable(QString("%1 paints into its client area at %2,%3")
                                             .arg(box->objectName())
                                             .arg(x)
                                             .arg(y)));
                    drawnOutside += !inside && drawn;
                    // Counts ink above the client area in the strip where the first letter of the
                    // title belongs. With an average character width of 7 these are the columns 9
                    // to 14.
                    titleInk +=
                        drawn && y < client.top() && x > 8 && x < 8 + box->fontMetrics().averageCharWidth();
                }
            }
            // A frame one pixel thick on a box of 300 by 312 covers 1220 pixels, and the check
            // asks for more than 1224. A single thin line without a title is therefore not enough.
            QVERIFY2(drawnOutside > 2 * (box->width() + box->height()), qPrintable(box->objectName()));
            QVERIFY2(titleInk > 0, qPrintable(box->objectName() + ": no title"));
            // The option is filled by hand because QGroupBox::initStyleOption is protected. The
            // style reads the text and the listed parts from it, so leaving out the label part or
            // the title would give a rectangle that says nothing about the caption.
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect title =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            // Strictly wider than the text, so that the title is not cut and has some clear space
            // beside it.
            QVERIFY2(title.width() > box->fontMetrics().horizontalAdvance(box->title()),
                     qPrintable(box->title()));
        }

        // Labels, check boxes and buttons with text.
        for (QWidget* w : f.findChildren<QWidget*>()) {
            QString text;
            // For a label this is the bare width of its text, to be held by the contents
            // rectangle. For check boxes and buttons it is the width of the size hint, which also
            // counts the indicator, the icon and the padding.
            int needed = 0;
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                text = label->text();
                needed = label->fontMetrics().horizontalAdvance(text);
                QVERIFY2(label->fontMetrics().height() <= label->contentsRect().height(), qPrintable(text));
                QVERIFY2(needed <= label->contentsRect().width(), qPrintable(text));
            } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
                text = box->text();
                needed = box->sizeHint().width();
            } else if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().isEmpty()) {
                text = button->text();
                needed = button->sizeHint().width();
            } else {
                // Skips widgets without a caption of their own, among them picture labels and the
                // buttons that show just an icon.
                continue;
            }
            QVERIFY2(needed <= w->width(),
                     qPrintable(QString("\"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(w->width())));
            // expandedTo takes the larger value in each direction, so equality means that the
            // widget is no smaller than its hint in width or in height.
            QVERIFY2(w->size().expandedTo(w->sizeHint()) == w->size(), qPrintable(text));
        }

        // No control over another, nor over the edge of the window.
        for (QWidget* parent : QList<QWidget*>{&f} + f.findChildren<QWidget*>()) {
            // Only the window and the group boxes lay out controls side by side. Other widgets,
            // such as scrolling boxes, have inner parts that may lie over one another by design.
            if (parent != &f && !qobject_cast<QGroupBox*>(parent))
                continue;
            const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* w : children) {
                // Hidden controls, such as the status label before the first add, keep no
                // meaningful place, and a child window is not part of the layout. isVisible() is
                // true here only because the window was shown above; without that the loop would
                // skip everything and check nothing.
                if (!w->isVisible() || w->isWindow())
                    continue;
                QVERIFY2(parent->rect().contains(w->geometry()), qPrintable(w->objectName()));
                for (QWidget* other : children)
                    QVERIFY2(other == w || !other->isVisible() || other->isWindow() ||
                                 !other->geometry().intersects(w->geometry()),
                             qPrintable(other->objectName() + " covers " + w->objectName()));
            }
        }
    }

    void window_layout() {
        // The window is not shown in this test, so its size and the places of its controls have to
        // be settled by the time it has been built.
        Harness h;
        TFormMain& f = *h.form;
        QCOMPARE(f.windowTitle(), QString("Sortivo By Zentrova"));
        QCOMPARE(f.size(), QSize(618, 549));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        // The window has one fixed size, so a maximise button would have nothing to do.
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);

        // At the default font every control is where the design puts it, in
        // its designed size or, without one, its natural size, in the font it
        // was given: nothing condensed to fit. "Repeats are extra tickets" has
        // a row of its own under the designed ones; the Settings box is one
        // row taller than designed, and what is under it one row lower.
        struct Designed {
            // One row of the expected design. The rows do not depend on their order, because a
            // control that follows a label names that label and its real place is looked up.
            const char* name;
            QRect geometry; // in the parent's client area; no size: its natural one
            // nullptr means that there is no caption to compare. An empty string is a check of its
            // own: the button must have no caption and show its icon alone.
            const char* text;
            // The label in front of it: where that label needs more than the
            // designed room in the default font, the control follows it, 3 px
            // clear of it.
            const char* label = nullptr;
        };
        const Designed controls[] = {
            {"GroupBoxPlayers", {8, 8, 300, 312}, "Competitors"},
            {"Image1", {6, 12, 26, 28}, nullptr},
            {"BitBtnAddCompetitors", {38, 4, 172, 37}, "Add competitors"},
            {"BitBtnSaveCompetitors", {214, 4, 37, 37}, ""},
            {"BitBtnClearAllCompetitors", {254, 4, 37, 37}, ""},
            {"MemoPlayers", {0, 48, 296, 246}, nullptr},
            {"GroupBoxWinners", {312, 8, 300, 312}, "Winners"},
            {"Image2", {6, 13, 26, 28}, nullptr},
            {"BitBtnMakeExtractions", {38, 4, 172, 37}, "Make extractions"},
            {"BitBtnSaveWinners", {214, 4, 37, 37}, ""},
            {"BitBtnClearAllWinners", {254, 3, 37, 37}, ""},
            {"MemoWinners", {0, 48, 296, 246}, nullptr},
            {"GroupBoxSettings", {8, 320, 604, 156}, "Settings"},
            {"LabelParseFrom", {14, 7, 0, 0}, "Parse from :"},
            {"EditParseFrom", {94, 0, 80, 25}, nullptr, "LabelParseFrom"},
            {"LabelParseTo", {184, 7, 0, 0}, "to"},
            {"EditParseTo", {205, 0, 80, 25}, nullptr, "LabelParseTo"},
            {"LabelHowManyWinners", {14, 39, 0, 0}, "How many winners :"},
            {"SpinEditHowManyWinners", {158, 32, 65, 25}, nullptr, "LabelHowManyWinners"},
            {"CheckBoxAllowDuplicateWinners", {14, 60, 0, 0}, "Allow duplicate winners"},
            {"CheckBoxEnableVisualEffect", {14, 88, 0, 0}, "Enable visual effect"},
            {"CheckBoxRepeatsAreTickets", {14, 116, 0, 0}, "Repeats are extra tickets"},
            {"LabelExcludedCompetitors", {304, 0, 0, 0}, "Excluded competitors (one per line) :"},
            {"MemoExcludedCompetitors", {304, 24, 296, 108}, nullptr},
            {"BitBtnClose", {8, 494, 101, 37}, "Close"},
            {"BitBtnInfo", {512, 494, 101, 37}, "Info"},
            {"GroupBoxProfiles", {184, 478, 256, 64}, "Profiles"},
            {"BitBtnProfileLoad", {8, 0, 101, 37}, "Load"},
            {"BitBtnProfileSave", {142, 0, 101, 37}, "Save"},
        };
        for (const Designed& c : controls) {
            auto* w = f.findChild<QWidget*>(c.name);
            QVERIFY2(w, c.name);
            // geometry() counts from the corner of the parent, while the table counts from the
            // client area of a group box, which begins at (2, 16). MemoPlayers at (0, 48) in the
            // table is thus at (2, 64) in its box. Controls placed directly in the window need no
            // offset.
            QPoint offset;
            if (qobject_cast<QGroupBox*>(w->parentWidget()))
                offset = QPoint(2, 16);
            QRect designed = c.geometry;
            // The rows written with 0, 0 as their size take the size hint, which depends on the
            // font in use and so cannot stand in the table as a number.
            if (designed.isEmpty())
                designed.setSize(w->sizeHint());
            if (c.label) {
                const QWidget* label = f.findChild<QWidget*>(c.label);
                // right() is the last column of the label, hence the 1 before the gap of 3. For
                // EditParseFrom, designed at 94: a label at x 16 and 90 wide ends at column 105,
                // so the control is expected at 105 + 1 + 3 - 2 = 107. Were the label 70 wide, the
                // sum would be 87 and the control would stay at 94.
                designed.moveLeft(std::max(designed.left(), label->geometry().right() + 1 + 3 - offset.x()));
            }
            QCOMPARE(w->geometry().translated(-offset), designed);
            QCOMPARE(w->font().stretch(), int(QFont::AnyStretch));
            if (auto* label = qobject_cast<QLabel*>(w); label && c.text)
                QCOMPARE(label->text(), QString(c.text));
            if (auto* box = qobject_cast<QCheckBox*>(w))
                QCOMPARE(box->text(), QString(c.text));
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                QCOMPARE(b->text(), QString(c.text));
                QVERIFY2(!b->toolTip().isEmpty(), c.name);
                QVERIFY2(!b->icon().isNull(), c.name);
                // A button without a caption gives a screen reader nothing to read, so its tool
                // tip has to serve as the name: BitBtnSaveWinners must answer to "Save all
                // winners".
                QCOMPARE(b->accessibleName(), b->text().isEmpty() ? b->toolTip() : b->text());
            } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                QCOMPARE(g->title(), QString(c.text));
            }
        }
        QCOMPARE(Control<QPushButton>(f, "BitBtnSaveWinners")->toolTip(), QString("Save all winners"));
        QCOMPARE(Control<QPushButton>(f, "BitBtnAddCompetitors")->toolTip(),
                 QString("Load a competitor file"));
        QCOMPARE(Control<LinesView>(f, "MemoPlayers")->font().pixelSize(), 13);
        QVERIFY(Control<LinesView>(f, "MemoPlayers")->font().bold());
        QCOMPARE(Control<LinesView>(f, "MemoWinners")->palette().color(QPalette::Text), QColor(Qt::blue));
        // The designed red, a shade darker: pure red on white falls short of
        // 4.5:1 (tst_colours checks every designed colour on every palette).
        QCOMPARE(Control<LinesEdit>(f, "MemoExcludedCompetitors")->palette().color(QPalette::Text),
                 QColor(0xee, 0, 0));
        // The bounds that spinBox_followsTypedNumberWithinBounds relies on when it expects 0 to
        // become 1 and 123456 to become 99999.
        QCOMPARE(Control<TSpinEdit>(f, "SpinEditHowManyWinners")->minimum(), 1);
        QCOMPARE(Control<TSpinEdit>(f, "SpinEditHowManyWinners")->maximum(), 99999);
    }

    // A first run in a directory without a profile starts from the defaults
    // and creates the profile when the window closes, by either way of closing.
    void firstRun_defaultsAndProfileAtClose_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Close button") << true;
        QTest::newRow("title bar") << false;
    }
    void firstRun_defaultsAndProfileAtClose() {
        QFETCH(bool, byButton);
        Harness h;
        TFormMain& f = *h.form;
        QCOMPARE(Control<QLineEdit>(f, "EditParseFrom")->text(), QString());
        QCOMPARE(Control<QLineEdit>(f, "EditParseTo")->text(), QString());
        QCOMPARE(Control<TSpinEdit>(f, "SpinEditHowManyWinners")->value(), 1);
        QVERIFY(!Control<QCheckBox>(f, "CheckBoxAllowDuplicateWinners")->isChecked());
        QVERIFY(!Control<QCheckBox>(f, "CheckBoxEnableVisualEffect")->isChecked());
        QCOMPARE(Control<LinesEdit>(f, "MemoExcludedCompetitors")->toPlainText(), QString());
        QVERIFY(h.dialogs.errors.isEmpty());

        f.show();
        // Blanks at the ends are part of a pattern. These two values show further down whether
        // they survive being written to the profile.
        Control<QLineEdit>(f, "EditParseFrom")->setText(" by ");
        Control<QLineEdit>(f, "EditParseTo")->setText(" ");
        if (byButton)
            Control<QPushButton>(f, "BitBtnClose")->click();
        else
            QVERIFY(f.close());
        QVERIFY(!f.isVisible());
        // The whole file is compared, so the order of the keys and the CRLF line ends count too.
        // Patterns stand between # marks, which keeps blanks at their ends: " by " becomes "# by
        // #". With no excluded names the count is 0 and no line entries follow. The check box for
        // repeats, untouched here, leaves no entry.
        QCOMPARE(ReadAll(h.path("Settings.ini")),
                 QByteArray("[Settings]\r\nParseFrom=# by #\r\nParseTo=# #\r\nHowManyWinners=1\r\n"
                            "AllowDuplicateWinners=0\r\nEnableVisualEffect=0\r\n"
                            "ExcludedCompetitorsTotalLines=0\r\n"));
    }

    void profileAtStart_appliedAndRoundTrips() {
        // A pattern may start with U+FEFF (some editors put one before any text).
        const QByteArray profile =
            "[Settings]\r\nParseFrom=#\xEF\xBB\xBF by #\r\nParseTo=# on#\r\nHowManyWinners=3\r\n"
            "AllowDuplicateWinners=0\r\nEnableVisualEffect=-1\r\n"
            "ExcludedCompetitorsTotalLines=3\r\nExcludedCompetitorsLine0=Ann\r\n"
            "ExcludedCompetitorsLine1=\r\nExcludedCompetitorsLine2=J\xF6rg\r\n";
        Harness h(profile, true);
        TFormMain& f = *h.form;
        QCOMPARE(Control<QLineEdit>(f, "EditParseFrom")->text(), QChar(0xFEFF) + QString(" by "));
        QCOMPARE(Control<QLineEdit>(f, "EditParseTo")->text(), QString(" on"));
        QCOMPARE(Control<TSpinEdit>(f, "SpinEditHowManyWinners")->value(), 3);
        // A ticked box is stored as -1 and a clear one as 0. The comparison of the whole file at
        // the end shows that -1 is also what gets written back.
        QVERIFY(Control<QCheckBox>(f, "CheckBoxEnableVisualEffect")->isChecked());
        // The empty entry in the middle is a line of its own and has to keep its place. Dropping
        // it would change the count and shift the entries after it.
        QCOMPARE(f.ExcludedLines(), (std::vector<std::string>{"Ann", "", "J\xF6rg"}));
        f.show();
        QVERIFY(f.close());
        // The undecodable byte of the excluded name is written back as it was.
        QCOMPARE(ReadAll(h.path("Settings.ini")), profile);
    }

    // A start-up folder whose name is not UTF-8: its profile is found, loaded
    // and saved at close under the folder's own name.
    void profileAtStart_folderNameNotUtf8() {
        Harness h;
        // Built and used as raw bytes from here on. A QString cannot be relied on to carry
        // \xFF\xFE back to the same file name, so the folder is made, entered and removed with the
        // POSIX calls.
        const std::string folder = QFile::encodeName(h.dir.path()).toStdString() + "/r8_\xFF\xFE";
        QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
        const std::string profile = folder + "/Settings.ini";
        Spit(profile, "[Settings]\r\nParseFrom=#by #\r\nHowManyWinners=7\r\n");
        // The window takes its start-up folder from the current directory, so this has to happen
        // before the second window is built.
        QCOMPARE(::chdir(folder.c_str()), 0);
        {
            // A second window beside the harness's own, which was built earlier in the other
            // folder. It shares the harness's fake dialogs, so errors raised here show up in
            // h.dialogs.errors below.
            FormMainServices services;
            services.dialogs = &h.dialogs;
            TFormMain f(std::move(services));
            QCOMPARE(f.SettingsPath(), profile);
            QCOMPARE(Control<QLineEdit>(f, "EditParseFrom")->text(), QString("by "));
            QCOMPARE(Control<TSpinEdit>(f, "SpinEditHowManyWinners")->value(), 7);
            Control<TSpinEdit>(f, "SpinEditHowManyWinners")->setValue(9);
            f.show();
            QVERIFY(f.close());
        }
        // The process has to leave the odd folder before that folder is removed, or the tests
        // after this one would start in a directory that no longer exists.
        QVERIFY(QDir::setCurrent(h.dir.path()));
        QCOMPARE(h.dialogs.errors, QStringList{});
        QVERIFY(QByteArray::fromStdString(Slurp(profile)).contains("\r\nHowManyWinners=9\r\n"));
        // Nothing else was written there, nor under a mangled name beside it.
        QCOMPARE(std::remove(profile.c_str()), 0);
        // rmdir succeeds only on an empty directory, so its result is itself the check that the
        // profile was the one file in there. The profile therefore has to be removed first.
        QCOMPARE(::rmdir(folder.c_str()), 0);
        // The harness's own window was never closed, so it wrote no profile here either. Whatever
        // turned up in this listing would have come from the second window.
        QCOMPARE(QDir(h.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    // A start-up profile whose load stops at a bad value: the window opens
    // with what was applied, and nothing of the file is lost when the close
    // rewrites it: the file as it was is kept beside it, and the report says
    // where. A later failure with other bytes keeps the first copy.
    void profileAtStart_badValueKeepsTheFileAside() {
        // The order of the entries matters. ParseFrom comes before the bad number and is applied;
        // AllowDuplicateWinners comes after it and is not.
        const QByteArray profile = "[Settings]\r\nParseFrom=#x#\r\nHowManyWinners=abc\r\n"
                                   "AllowDuplicateWinners=-1\r\nExcludedCompetitorsTotalLines=1\r\n"
                                   "ExcludedCompetitorsLine0=Ann\r\n";
        Harness h(profile, true);
        const QString copy = h.path("Settings.ini.bak");
        // The error is already recorded when the harness is ready, because the profile is loaded
        // while the window is being built.
        QCOMPARE(h.dialogs.errors,
                 QStringList{ReportText("\"abc\" is an invalid integer.\rFile: \"" + h.path("Settings.ini") +
                                        "\"\rThe profile as it was is kept in \"" + copy + "\".")});
        QCOMPARE(Control<QLineEdit>(*h.form, "EditParseFrom")->text(), QString("x"));
        QVERIFY(!Control<QCheckBox>(*h.form, "CheckBoxAllowDuplicateWinners")->isChecked()); // not applied
        QCOMPARE(h.terminated, 0);
        QCOMPARE(ReadAll(copy), profile);
        h.form->show();
        QVERIFY(h.form->close());
        QVERIFY(ReadAll(h.path("Settings.ini")).contains("ParseFrom=#x#\r\n")); // the close wrote the window
        // The copy must still hold the original after the close, which has just replaced
        // Settings.ini with the shorter set of values that were applied.
        QCOMPARE(ReadAll(copy), profile);

        // Bad in a different way and with different bytes, so that the first copy cannot stand in
        // for this file. That is what makes the second window choose a new name for its copy.
        const QByteArray other = "[Settings]\r\nEnableVisualEffect=maybe\r\n";
        WriteRaw(h.path("Settings.ini"), other);
        // Drops the first report, so that the comparison below sees what the second window
        // reported and nothing else.
        h.dialogs.errors.clear();
        FormMainServices services;
        services.dialogs = &h.dialogs;
        services.terminate = [&h] { ++h.terminated; };
        TFormMain again(std::move(services));
        QCOMPARE(h.dialogs.errors,
                 QStringList{ReportText("\"maybe\" is not a valid boolean.\rFile: \"" +
                                        h.path("Settings.ini") + "\"\rThe profile as it was is kept in \"" +
                                        h.path("Settings.ini.bak2") + "\".")});
        QCOMPARE(ReadAll(copy), profile);
        QCOMPARE(ReadAll(h.path("Settings.ini.bak2")), other);
    }

    // A save at close that fails: OK keeps the window open, Cancel ends the
    // program and the profile on disk stays as it was.
    void closeWithFailingSave_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("OK keeps the window") << false;
        QTest::newRow("Cancel kills the program") << true;
    }
    void closeWithFailingSave() {
        QFETCH(bool, cancel);
        Harness h;
        const QString profile = h.path("Settings.ini");
        QVERIFY(QDir(h.dir.path()).removeRecursively()); // the start-up directory is gone
        // Set before the close, because the close runs the failing save and asks for the answer
        // before it returns.
        h.dialogs.nextErrorAnswer = cancel ? UserDialogs::ErrorAnswer::Cancel : UserDialogs::ErrorAnswer::Ok;
        h.form->show();
        h.form->close();
        QCOMPARE(h.dialogs.errors, QStringList{ReportText("Unable to create file \"" + profile + "\".")});
        // The harness counts the request to end the program instead of carrying it out. The test
        // thus runs on after Cancel, and the window is still visible in both rows.
        QCOMPARE(h.terminated, cancel ? 1 : 0);
        QVERIFY(h.form->isVisible());
        QVERIFY(!QFile::exists(profile));
    }

    // A profile in the way that cannot be read is not replaced.
    void closeWithUnreadableProfile_keepsIt() {
        Harness h;
        // Made after the window was built, so the start-up found no profile and the close is the
        // first to meet the obstacle. The message speaks of opening and not of creating: the save
        // looks at what is there before it replaces it.
        QVERIFY(QDir(h.dir.path()).mkdir("Settings.ini"));
        h.form->show();
        h.form->close();
        QCOMPARE(h.dialogs.errors,
                 QStringList{ReportText("Unable to open file \"" + h.path("Settings.ini") + "\".")});
        QVERIFY(h.form->isVisible());
        QVERIFY(QFileInfo(h.path("Settings.ini")).isDir());
    }

    void addCompetitors_scansWithPatternsAndExclusions() {
        Harness h;
        TFormMain& f = *h.form;
        Control<QLineEdit>(f, "EditParseFrom")->setText("by ");
        Control<QLineEdit>(f, "EditParseTo")->setText(" on");
        Control<LinesEdit>(f, "MemoExcludedCompetitors")->setFocus();
        QTest::keyClicks(Control<LinesEdit>(f, "MemoExcludedCompetitors"), "Bob");
        // With "by " and " on" the lines give Ann, Bob, no name, Ann again and an empty name. Bob
        // is excluded and the second Ann is a repeat, which leaves Ann and "". The empty text
        // between two patterns that meet is a name like another, while a line without the pattern
        // gives none.
        h.addFile("a.txt",
                  "posted by Ann on Mon\r\nposted by Bob on Tue\r\nno name\r\nposted by Ann on Wed\r\n"
                  "posted by  on Thu\n");
        // A lone CR also ends a line, and the last line counts without a break after it. Only Cid
        // is new, because Ann is already there from the first file.
        h.addFile("b.txt", "posted by Cid on Fri\rposted by Ann on Sat");
        QCOMPARE(Lines(Control<LinesView>(f, "MemoPlayers")), (QList<QByteArray>{"1 Ann", "2 ", "3 Cid"}));
        QCOMPARE(h.dialogs.asked.size(), 2);
        QCOMPARE(h.dialogs.asked[0].title, QString("Open competitors text file"));
        QCOMPARE(h.dialogs.asked[0].filter, QString());
        QCOMPARE(h.dialogs.asked[1].directory, h.dir.path()); // remembers where the last file was
        QVERIFY(h.dialogs.errors.isEmpty());

        Control<QPushButton>(f, "BitBtnClearAllCompetitors")->click();
        QCOMPARE(Control<LinesView>(f, "MemoPlayers")->lineCount(), size_t(0));
        // The box and the list behind it are separate things to check: an emptied box over a full
        // list would make the next add number its names wrongly.
        QCOMPARE(f.Competitors().size(), size_t(0));
        h.addFile("b.txt", "posted by Cid on Fri");
        // The number in front of a name is its place in the list, so it starts again at 1 after a
        // clear.
        QCOMPARE(Lines(Control<LinesView>(f, "MemoPlayers")), QList<QByteArray>{"1 Cid"});
    }

    void excludedBox_enterMakesLines_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<std::vector<std::string>>("lines");
        QTest::newRow("Ann Enter Bob Enter")
            << QStringList{"Ann", "\n", "Bob", "\n"} << std::vector<std::string>{"Ann", "Bob"};
        QTest::newRow("Ann Enter Enter Bob")
            << QStringList{"Ann", "\n", "\n", "Bob"} << std::vector<std::string>{"Ann", "", "Bob"};
        // 200 wide letters do not fit across the box. A break that exists merely on screen must
        // not be taken for the end of a line.
        QTest::newRow("long name stays one line")
            << QStringList{QString(200, 'w')} << std::vector<std::string>{std::string(200, 'w')};
    }
    void excludedBox_enterMakesLines() {
        QFETCH(QStringList, keys);
        QFETCH(std::vector<std::string>, lines);
        Harness h;
        h.form->show();
        Control<LinesEdit>(*h.form, "MemoExcludedCompetitors")->setFocus();
        for (const QString& k : keys) {
            // A break is sent as the Return key, since it is the box's handling of that key that
            // is under test. The names are typed as plain characters.
            if (k == "\n")
                QTest::keyClick(Control<LinesEdit>(*h.form, "MemoExcludedCompetitors"), Qt::Key_Return);
            else
                QTest::keyClicks(Control<LinesEdit>(*h.form, "MemoExcludedCompetitors"), k);
        }
        QCOMPARE(h.form->ExcludedLines(), lines);
    }

    // The lines of the box: its text split at line breaks, one empty line at
    // the very end not counted.
    void excludedBox_linesOfTheBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<std::string>>("lines");
        QTest::newRow("empty box") << "" << std::vector<std::string>{};
        QTest::newRow("one line") << "Ann" << std::vector<std::string>{"Ann"};
        QTest::newRow("final break adds no line") << "Ann\nBob\n" << std::vector<std::string>{"Ann", "Bob"};
        QTest::newRow("inner empty line counts")
            << "Ann\n\nBob" << std::vector<std::string>{"Ann", "", "Bob"};
        // The text splits into "Ann", "" and "", and just the last piece is dropped, which leaves
        // two lines. In the same way a lone break splits into two empty pieces and leaves one.
        QTest::newRow("only one final empty line dropped") << "Ann\n\n"
                                                           << std::vector<std::string>{"Ann", ""};
        QTest::newRow("single break is one empty line") << "\n" << std::vector<std::string>{""};
    }
    void excludedBox_linesOfTheBox() {
        QFETCH(QString, text);
        QFETCH(std::vector<std::string>, lines);
        Harness h;
        // Takes the place of whatever the box held, so the text of the row is the whole content.
        PasteOver(Control<LinesEdit>(*h.form, "MemoExcludedCompetitors"), text);
        QCOMPARE(h.form->ExcludedLines(), lines);
        // Saved as exactly those lines.
        h.dialogs.nextFiles << h.path("p.ini");
        Control<QPushButton>(*h.form, "BitBtnProfileSave")->click();
        // The count written to the profile has to agree with ExcludedLines(). For "Ann\n\n" it is
        // 2, although the text splits into three pieces.
        QVERIFY(ReadAll(h.path("p.ini"))
                    .contains("ExcludedCompetitorsTotalLines=" + QByteArray::number(qsizetype(lines.size())) +
                              "\r\n"));
    }

    // A line of a million characters pasted into the excluded box is kept byte
    // for byte, and can be edited at both ends and in the middle.
    void excludedBox_keepsALongPastedLine() {
        Harness h;
        TFormMain& f = *h.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QString line;
        while (line.size() < 1'000'000)
            line += QString::fromUtf8("Mario.Rossi J\u00F6rg \u20AC \U0001F600 Ann ");
        line.truncate(1'000'000);
        const std::string bytes = line.toUtf8().toStdString();
        auto* memo = Control<LinesEdit>(f, "MemoExcludedCompetitors");
        PasteOver(memo, line);
        QCOMPARE(f.ExcludedLines().size(), size_t(1));
        QVERIFY(f.ExcludedLines().front() == bytes);
        // Forces the long line through painting at once, so that a failure there shows up at this
        // step and not in a later one.
        f.repaint();
        // The paste leaves the cursor at the end of the line, so this character is the edit at the
        // far end. Home then leads to the edit at the front.
        QTest::keyClicks(memo, "<");
        QTest::keyClick(memo, Qt::Key_Home);
        QTest::keyClicks(memo, ">");
        for (int i = 0; i < 19; ++i) // past "Mario.Rossi J\u00F6rg \u20AC "
            QTest::keyClick(memo, Qt::Key_Right);
        QTest::keyClick(memo, Qt::Key_Delete); // the emoji, whole
        f.repaint();
        QVERIFY(f.ExcludedLines().front() ==
                ">Mario.Rossi J\xC3\xB6rg \xE2\x82\xAC " + bytes.substr(26) + "<");
        // One undo for each edit, the latest first: the deleted emoji, the ">" and the "<". After
        // the third the line must equal the pasted bytes again.
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(f.ExcludedLines().front() == bytes);
    }

    // What the excluded box holds is excluded byte for byte: a no-break space
    // stays one, and a line loaded from a profile keeps its undecodable bytes
    // while the user edits another line.
    void excludedBox_keepsExactBytes() {
        Harness h("[Settings]\r\nExcludedCompetitorsTotalLines=2\r\nExcludedCompetitorsLine0=Jos\xE9\r\n"
                  "ExcludedCompetitorsLine1=Bob\r\n",
                  true);
        TFormMain& f = *h.form;
        f.show();
        auto* memo = Control<LinesEdit>(f, "MemoExcludedCompetitors");
        memo->setFocus();
        // The box ends in an empty line after the last break, so the typed name becomes a third
        // line and does not extend Bob.
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(memo, QString::fromUtf8("Ann\u00A0Lee"));
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Down);
        QTest::keyClick(memo, Qt::Key_End);
        QTest::keyClicks(memo, "by");
        QCOMPARE(f.ExcludedLines(), (std::vector<std::string>{"Jos\xE9", "Bobby", "Ann\xC2\xA0Lee"}));
        // No patterns are set, so a whole line is a name. "Ann Lee" with an ordinary space differs
        // in its bytes from the excluded name with the no-break space, and is therefore the one
        // that gets in.
        h.addFile("a.txt", "Jos\xE9\nAnn\xC2\xA0Lee\nAnn Lee\nBobby\n");
        QCOMPARE(Lines(Control<LinesView>(f, "MemoPlayers")), QList<QByteArray>{"1 Ann Lee"});
    }

    void patterns_dropLineBreaks() {
        Harness h;
        // Files are scanned line by line, so a pattern that holds a break could not match
        // anything.
        Control<QLineEdit>(*h.form, "EditParseFrom")->setText("by\n");
        Control<QLineEdit>(*h.form, "EditParseTo")->setText("\r\non");
        QCOMPARE(Control<QLineEdit>(*h.form, "EditParseFrom")->text(), QString("by"));
        QCOMPARE(Control<QLineEdit>(*h.form, "EditParseTo")->text(), QString("on"));
    }

    void addCompetitors_errorsReported_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("message"); // then the file, %1
        QTest::newRow("missing file") << "none.txt"
                                      << "File not found.\rFile: \"%1\"";
        QTest::newRow("missing directory") << "nodir/none.txt"
                                           << "Invalid filename.\rFile: \"%1\"";
        QTest::newRow("directory") << "."
                                   << "Access denied.\rFolder: \"%1\"";
        // This device supplies zero bytes without end and without a line break. Only the limit on
        // the length of a line stops the read, and no name has been completed by then.
        QTest::newRow("a line that never ends") << "/dev/zero"
                                                << "Line longer than 128 MiB in \"/dev/zero\".";
    }
    void addCompetitors_errorsReported() {
        QFETCH(QString, relativePath);
        QFETCH(QString, message);
        Harness h;
        // Puts a name in the list first, so that the check below can show that a failed add leaves
        // the list alone.
        h.addFile("a.txt", "Ann\n");
        // A path that starts with a slash is used as it stands and the others are taken inside the
        // temporary directory. The message for /dev/zero has no place for the file, and arg() then
        // returns it unchanged.
        h.dialogs.nextFiles << (relativePath.startsWith('/') ? relativePath : h.path(relativePath));
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        QCOMPARE(h.dialogs.errors, QStringList{ReportText(message.arg(h.path(relativePath)))});
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")), QList<QByteArray>{"1 Ann"});
        QCOMPARE(h.terminated, 0);
        // The summary is this add's, not the one before.
        QCOMPARE(Control<QLabel>(*h.form, "LabelCompetitorsStatus")->text(),
                 QFileInfo(relativePath).fileName() +
                     ": an error stopped the add\n0 names added before the error");
    }

    // An add that an error stops part-way keeps the names read before it,
    // and its summary says so.
    void addCompetitors_stoppedPartWay_summarySaysSo() {
        Harness h;
        h.addFile("first.txt", "Ann\n");
        const QByteArray head = "Bob\nCid\n";
        WriteRaw(h.path("long.txt"), head);
        // truncate makes the file longer and fills the new part with zero bytes, without writing
        // them out. After the two names this gives one line without a break that is one byte
        // longer than kMaxLineBytes, the smallest length that must be refused.
        QVERIFY(::truncate(QFile::encodeName(h.path("long.txt")).constData(),
                           off_t(head.size() + sortivo::kMaxLineBytes + 1)) == 0);
        h.dialogs.nextFiles << h.path("long.txt");
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        QCOMPARE(h.dialogs.errors.size(), 1);
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")),
                 (QList<QByteArray>{"1 Ann", "2 Bob", "3 Cid"}));
        QCOMPARE(Control<QLabel>(*h.form, "LabelCompetitorsStatus")->text(),
                 QString("long.txt: an error stopped the add\n2 names added before the error"));
    }

    void cancelledDialogs_doNothing() {
        Harness h;
        h.addFile("a.txt", "Ann\n");
        const QByteArray before = ReadAll(h.path("a.txt"));
        // The answer queue is empty here, because addFile has used up its one entry, and a dialog
        // without a queued answer counts as cancelled. With the one that addFile caused, the five
        // clicks make the six questions counted below.
        for (QPushButton* b : {Control<QPushButton>(*h.form, "BitBtnAddCompetitors"),
                               Control<QPushButton>(*h.form, "BitBtnSaveCompetitors"),
                               Control<QPushButton>(*h.form, "BitBtnSaveWinners"),
                               Control<QPushButton>(*h.form, "BitBtnProfileLoad"),
                               Control<QPushButton>(*h.form, "BitBtnProfileSave")})
            b->click();
        QCOMPARE(h.dialogs.asked.size(), 6);
        QVERIFY(h.dialogs.errors.isEmpty());
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")), QList<QByteArray>{"1 Ann"});
        QCOMPARE(QDir(h.dir.path()).entryList(QDir::Files), QStringList{"a.txt"});
        QCOMPARE(ReadAll(h.path("a.txt")), before);
    }

    void saveCompetitors_bytesAndDefaultExtension() {
        Harness h;
        Control<QLineEdit>(*h.form, "EditParseFrom")->setText("[");
        Control<QLineEdit>(*h.form, "EditParseTo")->setText("]");
        // The literal is split after \xF6 because a hex escape takes in all the hex digits that
        // follow it, and b is one. Joined up, it would be a single escape with too large a value.
        h.addFile("in.txt", "[Ann]\n[B\xF6"
                            "b]\n[Ann]\n");
        WriteRaw(h.path("plain"), "old");
        // Used in this order by the three saves: a new name without an extension, an existing name
        // without one, and the very file the competitors came from.
        h.dialogs.nextFiles << h.path("list") << h.path("plain") << h.path("in.txt");
        for (int i = 0; i < 3; ++i)
            Control<QPushButton>(*h.form, "BitBtnSaveCompetitors")->click();
        // Names are written back between the patterns, so the saved file can be loaded again with
        // the same settings. The second Ann was dropped by the add, and the line ends are CRLF
        // although the input had plain LF.
        const QByteArray expected = "[Ann]\r\n[B\xF6"
                                    "b]\r\n";
        QCOMPARE(ReadAll(h.path("list.txt")), expected); // extension added to a new name
        QCOMPARE(ReadAll(h.path("plain")), expected);    // an existing name is used as it is
        QCOMPARE(ReadAll(h.path("in.txt")), expected);
        // The two existing files were replaced once the user said so.
        QCOMPARE(h.dialogs.replaceQuestions, (QStringList{h.path("plain"), h.path("in.txt")}));
        QCOMPARE(h.dialogs.asked.last().title, QString("Save competitors as"));
        QCOMPARE(h.dialogs.asked.last().filter, QString("txt (*.txt)"));
        QVERIFY(h.dialogs.errors.isEmpty());
    }

    // A save that fails part-way (here: the file size limit, as a full disk
    // would) is reported, and the earlier file survives byte for byte.
    void failedSave_keepsOldFile() {
        Harness h;
        QByteArray many;
        for (int i = 0; i < 20000; ++i)
            many += "name" + QByteArray::number(i) + "\n";
        // Has to be written before the limit below is set, since this input is itself far longer
        // than 4096 bytes.
        h.addFile("in.txt", many);
        WriteRaw(h.path("out.txt"), "precious\r\n");
        h.dialogs.nextFiles << h.path("out.txt");
        {
            // The limit holds for the whole process, so the block keeps it to this one click. The
            // saved list is much longer than 4096 bytes, which means that the write fails after
            // part of it has gone out.
            ResourceLimit limit(RLIMIT_FSIZE, 4096);
            Control<QPushButton>(*h.form, "BitBtnSaveCompetitors")->click();
        }
        QCOMPARE(h.dialogs.errors,
                 QStringList{ReportText("Disk Full.\rFile: \"" + h.path("out.txt") + "\"")});
        QCOMPARE(ReadAll(h.path("out.txt")), QByteArray("precious\r\n"));
        // Hidden files are listed too, because a half-written temporary file would count as a
        // leftover of the failed save.
        QCOMPARE(QDir(h.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"in.txt", "out.txt"}));

        // Saving the winners reports a missing folder in the same manner, with a message of its
        // own that differs from the one for a full disk.
        h.dialogs.nextFiles << h.path("nodir/out.txt");
        Control<QPushButton>(*h.form, "BitBtnSaveWinners")->click();
        QCOMPARE(h.dialogs.errors.last(),
                 ReportText("Invalid filename.\rFile: \"" + h.path("nodir/out.txt") + "\""));
    }

    void dialogs_keepCurrentDirectory() {
        Harness h;
        QTemporaryDir elsewhere;
        // The fake changes the current directory while the dialog is open. The window has to put
        // it back afterwards, and the chosen file must still land where the dialog said.
        h.dialogs.currentDirectoryDuringDialog = elsewhere.path();
        h.dialogs.nextFiles << h.path("x.txt");
        Control<QPushButton>(*h.form, "BitBtnSaveCompetitors")->click();
        QCOMPARE(QDir::currentPath(), h.dir.path());
        QVERIFY(QFile::exists(h.path("x.txt")));
    }

    void droppedFiles_addedInOrder() {
        Harness h;
        WriteRaw(h.path("one.txt"), "Bob\nAnn\n");
        WriteRaw(h.path("two.txt"), "Cid\nBob\n");
        // A name in Latin-1, as an old archive unpacks it: its URL carries the byte.
        QByteArray latin1Name = QFile::encodeName(h.dir.path());
        latin1Name.append(QByteArrayView("/J\xF6rg.txt"));
        {
            QFile file(QFile::decodeName(latin1Name)); // not the same file: the byte is lost here
            QVERIFY(!file.exists());
            // Opened through the C library with the raw bytes, because the QFile above shows that
            // the name does not survive becoming a QString.
            std::FILE* raw = std::fopen(latin1Name.constData(), "wb");
            QVERIFY(raw);
            std::fputs("Dan\nAnn\n", raw);
            std::fclose(raw);
        }
        // The list as a file manager sends it.
        QMimeData mime;
        QByteArray uriList;
        // The order of the list decides the numbers. two.txt gives Cid and Bob, the missing file
        // gives an error but does not stop the rest, one.txt adds just Ann, and the last file adds
        // Dan.
        for (const char* name : {"two.txt", "missing.txt", "one.txt"})
            uriList += QUrl::fromLocalFile(h.path(name)).toEncoded() + "\r\n";
        // The slash is left out of the encoding so that the path keeps its parts, while the byte
        // \xF6 becomes %F6. The directory starts with a slash, which completes the three of a file
        // URL.
        uriList += "file://" + latin1Name.toPercentEncoding("/") + "\r\n";
        // Set as raw data and not through setUrls, so that the list arrives with exactly these
        // bytes.
        mime.setData("text/uri-list", uriList);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h.form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h.form.get(), &drop);
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")),
                 (QList<QByteArray>{"1 Cid", "2 Bob", "3 Ann", "4 Dan"}));
        QCOMPARE(h.dialogs.errors,
                 QStringList{ReportText("File not found.\rFile: \"" + h.path("missing.txt") + "\"")});
        QCOMPARE(std::remove(latin1Name.constData()), 0); // the temporary folder can go
    }

    void competitorsBox_copiesSelectedLines() {
        Harness h;
        h.addFile("a.txt", "Ann\nBob\nCid\n");
        LinesView* view = Control<LinesView>(*h.form, "MemoPlayers");
        // Row 2 is selected before row 0, yet the text must come in the order of the list and not
        // in that of the clicks.
        view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::Select);
        view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::Select);
        QCOMPARE(view->selectedText(), QString("1 Ann\n3 Cid"));
        view->selectAll();
        view->copySelection();
        QCOMPARE(QApplication::clipboard()->text(), QString("1 Ann\n2 Bob\n3 Cid"));
    }

    // Any name a person would type is shown whole in both boxes, even in
    // letters of several bytes; only a line no one types is shown cut, with
    // an ellipsis, and is still copied whole.
    void linesBoxes_showLongNamesWhole() {
        Harness h;
        QByteArray longName;
        for (int i = 0; i < 3000; ++i)
            longName += "\xC3\xA9\xE2\x82\xAC"; // é€: 15,000 bytes
        const QByteArray huge(200000, 'h');
        h.addFile("a.txt", longName + "\n" + huge + "\n");
        LinesView* players = Control<LinesView>(*h.form, "MemoPlayers");
        const QString shownName = "1 " + QString::fromUtf8(longName);
        QCOMPARE(players->model()->index(0, 0).data().toString(), shownName);
        const QString shownHuge = players->model()->index(1, 0).data().toString();
        // The 200,000 letters must not be shown whole. The shown text is made of the number with
        // its space, the letters that fit and one ellipsis, so the count of letters is its size
        // less 3.
        QVERIFY(shownHuge.size() < 100000);
        QCOMPARE(shownHuge, "2 " + QString(shownHuge.size() - 3, 'h') + QChar(0x2026));
        players->selectAll();
        // The copied text comes from the stored line and not from the shortened one on screen.
        QCOMPARE(players->selectedText(), shownName + "\n2 " + QString::fromLatin1(huge));

        // Two winners out of two competitors without duplicates means that both are drawn, but in
        // an order left to chance. The long name may therefore stand at number 1 or at number 2.
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(2);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        LinesView* winners = Control<LinesView>(*h.form, "MemoWinners");
        QStringList shown;
        for (int row = 0; row < winners->model()->rowCount(); ++row)
            shown << winners->model()->index(row, 0).data().toString();
        QVERIFY2(shown.contains(shownName) || shown.contains("2 " + QString::fromUtf8(longName)),
                 "the long winner is shown whole");
    }

    void spinBox_followsTypedNumberWithinBounds_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("value");
        QTest::newRow("in range") << "42"
                                  << "42" << 42;
        QTest::newRow("above maximum") << "123456"
                                       << "123456" << 99999;
        QTest::newRow("zero") << "0"
                              << "0" << 1;
        QTest::newRow("negative") << "-5"
                                  << "-5" << 1;
        QTest::newRow("plus sign") << "+5"
                                   << "+5" << 5;
        QTest::newRow("letters refused") << "7a"
                                         << "7" << 7;
        // Signs are taken anywhere; a text that is no number keeps the value.
        QTest::newRow("sign after the digits") << "5-"
                                               << "5-" << 5;
        // The keys arrive one at a time. "4" sets the value 4, "4+" and "4+2" are no numbers, and
        // so 4 remains although the text goes on.
        QTest::newRow("sign between digits") << "4+2"
                                             << "4+2" << 4;
        // Neither "-" nor "-+" is a number, so the value stays at the 1 the box started with.
        QTest::newRow("signs only") << "-+"
                                    << "-+" << 1;
        QTest::newRow("number again after a sign") << "3--"
                                                   << "3--" << 3;
    }
    void spinBox_followsTypedNumberWithinBounds() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, value);
        Harness h;
        h.form->show();
        auto* spin = Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners");
        spin->setFocus();
        spin->selectAll();
        // The old text is selected beforehand, so the first key replaces it. The text and the
        // value are compared apart because the box shows what was typed even when the value is
        // held within the bounds: "123456" stays on screen while the value is 99999.
        QTest::keyClicks(spin, typed);
        QCOMPARE(spin->text(), shown);
        QCOMPARE(spin->value(), value);
    }

    // Every setting explains itself; the pattern edits show an example and
    // say that spaces at their ends count.
    void hints_explainTheSettings() {
        Harness h;
        for (const char* name :
             {"EditParseFrom", "EditParseTo", "SpinEditHowManyWinners", "CheckBoxAllowDuplicateWinners",
              "CheckBoxEnableVisualEffect", "MemoExcludedCompetitors", "MemoPlayers"})
            QVERIFY2(!Control<QWidget>(*h.form, name)->toolTip().isEmpty(), name);
        for (const char* name : {"EditParseFrom", "EditParseTo"}) {
            auto* edit = Control<QLineEdit>(*h.form, name);
            QVERIFY2(edit->placeholderText().startsWith("e.g. "), name);
            // An example that is cut off would mislead about the blanks at its end, so it has to
            // fit with some pixels to spare.
            QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) < edit->width() - 8,
                     name);
            QVERIFY2(edit->toolTip().contains("Leading and trailing spaces count"), name);
        }
    }

    // What the last add did is shown under the competitors box, in words
    // that fit each count; the count of competitors is in the box's title.
    void addSummary_shownUnderTheCompetitors() {
        Harness h;
        auto* status = Control<QLabel>(*h.form, "LabelCompetitorsStatus");
        auto* box = Control<QGroupBox>(*h.form, "GroupBoxPlayers");
        // isHidden() tells whether the label itself was hidden. isVisible() would be false here in
        // either case, since the window is not shown in this test.
        QVERIFY(status->isHidden());
        Control<QLineEdit>(*h.form, "EditParseFrom")->setText("by ");
        Control<QLineEdit>(*h.form, "EditParseTo")->setText(" on");
        PasteOver(Control<LinesEdit>(*h.form, "MemoExcludedCompetitors"), "Cid");
        // The five lines are shared out without a remainder: Ann and Bob are added, one has no
        // name, the second Ann is a repeat and Cid is excluded, which makes 2 + 1 + 1 + 1.
        h.addFile("first.txt", "by Ann on\nnothing\nby Bob on\nby Ann on\nby Cid on\n");
        QCOMPARE(status->text(), QString("first.txt: 5 lines read\n"
                                         "2 names added, 1 repeat dropped\n"
                                         "1 excluded, 1 line without a name"));
        QVERIFY(!status->isHidden());
        QCOMPARE(box->title(), QString("Competitors (2)"));
        // Bob counts as a repeat twice: once against the earlier file and once within this one.
        // The last line has no break after it and is still counted as read.
        h.addFile("second.txt", "by Bob on\r\nby Dan on\r\nby Eve on\r\nby Bob on\r\nby Cid on");
        QCOMPARE(status->text(), QString("second.txt: 5 lines read\n"
                                         "2 names added, 2 repeats dropped\n"
                                         "1 excluded, 0 lines without a name"));
        // A count of one takes the singular and a count of zero the plural, as the expected text
        // shows for both.
        h.addFile("third.txt", "by Fay on");
        QCOMPARE(status->text(), QString("third.txt: 1 line read\n"
                                         "1 name added, 0 repeats dropped\n"
                                         "0 excluded, 0 lines without a name"));
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")),
                 (QList<QByteArray>{"1 Ann", "2 Bob", "3 Dan", "4 Eve", "5 Fay"}));
        QCOMPARE(box->title(), QString("Competitors (5)"));
        Control<QPushButton>(*h.form, "BitBtnClearAllCompetitors")->click();
        // The clear replaces the summary of the last add with its own message, and with no
        // competitors left the title shows no count.
        QCOMPARE(status->text(), QString("All competitors cleared. Ctrl+Z brings them back."));
        QCOMPARE(box->title(), QString("Competitors"));
    }

    // The summary stays three lines, each whole on its line, for a long file
    // name and counts of millions: the name is shortened in the middle.
    void addSummary_threeWholeLines() {
        Harness h;
        h.form->show(); // the summary takes its room from the box as the window lays it out
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        auto* status = Control<QLabel>(*h.form, "LabelCompetitorsStatus");
        QByteArray names;
        // The first 1,100,000 names are distinct and the last 100,000 start again at n0, which
        // gives exactly the numbers of added names and repeats expected below.
        for (int i = 0; i < 1200000; ++i)
            names += "n" + QByteArray::number(i % 1100000) + "\n";
        const QString file = "giveaway thread of the December 2026 competition, every page, saved.txt";
        const QSize window = h.form->size();
        h.addFile(file, names);
        QTest::qWait(20); // the layouts' requests are posted
        // The summary takes its room from the box, not from the window.
        QCOMPARE(h.form->size(), window);
        // bottom() is the last row of the box, so a label that starts 3 further down leaves two
        // free rows between them.
        QCOMPARE(status->geometry().top(),
                 Control<LinesView>(*h.form, "MemoPlayers")->geometry().bottom() + 3);
        QVERIFY(status->parentWidget()->contentsRect().contains(status->geometry()));
        const QStringList lines = status->text().split('\n');
        QCOMPARE(lines.size(), 3);
        // The name is too long for the line, so its middle gives way to an ellipsis. The start and
        // the end remain, and the count after the name must not be cut.
        QVERIFY2(lines[0].startsWith("giveaway ") && lines[0].contains(QChar(0x2026)) &&
                     lines[0].endsWith("saved.txt: " + QLocale().toString(1200000) + " lines read"),
                 qPrintable(lines[0]));
        QCOMPARE(lines.mid(1), (QStringList{QLocale().toString(1100000) + " names added, " +
                                                QLocale().toString(100000) + " repeats dropped",
                                            "0 excluded, 0 lines without a name"}));
        for (const QString& line : lines)
            QVERIFY2(status->fontMetrics().horizontalAdvance(line) <= status->contentsRect().width(),
                     qPrintable(line));
        // The label could still wrap a line that is too wide. A height of exactly three line
        // spacings shows that it does not.
        QCOMPARE(status->heightForWidth(status->width()), 3 * status->fontMetrics().lineSpacing());
        // The competitors box still shows its last line whole above it.
        auto* players = Control<LinesView>(*h.form, "MemoPlayers");
        // The add scrolls the box to its end, and the box was made smaller to fit the summary, so
        // the scroll bar may settle only after some events. Its value is therefore waited for.
        QTRY_COMPARE(players->verticalScrollBar()->value(), players->verticalScrollBar()->maximum());
        const QRect last = players->visualRect(players->model()->index(1099999, 0));
        QVERIFY(players->viewport()->rect().contains(last));
    }

    // Competitors selected in the box go with Delete or the box's menu, the
    // rest keep their order; Ctrl+Z brings them back where they were, and the
    // list a click on "Clear all competitors" threw away comes back whole.
    // Undo takes steps back in order: an add after a clear goes first.
    void removeAndClear_undo() {
        Harness h;
        h.addFile("names.txt", "Ann\nBob\nCid\nDan\nEve\n");
        auto* players = Control<LinesView>(*h.form, "MemoPlayers");
        auto* status = Control<QLabel>(*h.form, "LabelCompetitorsStatus");
        const QList<QByteArray> all = Lines(players);
        h.form->show();
        // Key presses that rely on focus and shortcuts need an active window, so the test waits
        // for that before it sends the first one.
        QApplication::setActiveWindow(h.form.get());
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        // Focus goes to the competitors box first, because the excluded box has an undo of its own
        // and would take Ctrl+Z for what was typed there.
        const auto undo = [&] {
            players->setFocus();
            QTest::keyClick(players, Qt::Key_Z, Qt::ControlModifier);
        };

        // Bob and Dan are picked with a row left between them, so the removal has to deal with
        // separate rows. The numbers then close up, and Cid moves from 3 to 2.
        players->selectionModel()->select(players->model()->index(1, 0), QItemSelectionModel::Select);
        players->selectionModel()->select(players->model()->index(3, 0), QItemSelectionModel::Select);
        players->setFocus();
        QTest::keyClick(players, Qt::Key_Delete);
        QCOMPARE(Lines(players), (QList<QByteArray>{"1 Ann", "2 Cid", "3 Eve"}));
        QVERIFY(status->text().endsWith("\nRemoved 2 competitors. Ctrl+Z brings them back."));
        QCOMPARE(Control<QGroupBox>(*h.form, "GroupBoxPlayers")->title(), QString("Competitors (3)"));
        // The current row is where the first removed name was, so a further Delete or arrow key
        // goes on from there.
        QCOMPARE(players->currentIndex().row(), 1);
        players->showRow(2);
        Control<QAction>(*h.form, "ActionRemoveCompetitors")->trigger();
        QCOMPARE(Lines(players), (QList<QByteArray>{"1 Ann", "2 Cid"}));
        // The message gives the number the competitor had before the removal, and the wording
        // changes for a single name: "brings it back" instead of "brings them back".
        QVERIFY(status->text().endsWith("\nRemoved #3 Eve. Ctrl+Z brings it back."));
        undo();
        QCOMPARE(Lines(players), (QList<QByteArray>{"1 Ann", "2 Cid", "3 Eve"}));
        undo();
        QCOMPARE(Lines(players), all);
        // The undo also selects the restored names again, which shows the user where they went
        // back in.
        QCOMPARE(players->selectedRows(), (std::vector<size_t>{1, 3}));

        // A removed name is new again to the next add.
        players->showRow(0);
        QTest::keyClick(players, Qt::Key_Delete);
        h.addFile("again.txt", "Ann\nBob\n");
        // Ann joins at the end and does not return to her old place, since she was added anew. Bob
        // was still in the list and is dropped as a repeat.
        QCOMPARE(Lines(players), (QList<QByteArray>{"1 Bob", "2 Cid", "3 Dan", "4 Eve", "5 Ann"}));
        undo(); // the add
        undo(); // the removal
        QCOMPARE(Lines(players), all);

        Control<QPushButton>(*h.form, "BitBtnClearAllCompetitors")->click();
        QCOMPARE(players->lineCount(), size_t(0));
        h.addFile("other.txt", "Zed\n");
        QCOMPARE(Lines(players), QList<QByteArray>{"1 Zed"});
        // Takes back the add of Zed and leads to the empty list that the clear had left. The next
        // undo then takes back the clear itself.
        undo();
        QCOMPARE(players->lineCount(), size_t(0));
        undo();
        QCOMPARE(Lines(players), all);
        // The summary goes back in time with the list, so it describes the add whose result is
        // shown again.
        QVERIFY(status->text().startsWith("names.txt: 5 lines read"));
        // The removals, the later adds and the clear have been undone by now, so the add of
        // names.txt is the one step left.
        undo(); // the first add
        QCOMPARE(players->lineCount(), size_t(0));
        QVERIFY(!Control<QAction>(*h.form, "ActionUndo")->isEnabled());
        undo(); // nothing left to undo: nothing happens
        QCOMPARE(players->lineCount(), size_t(0));
        QVERIFY(h.dialogs.informations.isEmpty());
        QVERIFY(h.dialogs.errors.isEmpty());
    }

    // In either box a name is found by typing its first letters or with
    // Ctrl+F; the line numbers are not part of what is searched.
    void find_typeAheadAndFindBar() {
        Harness h;
        h.addFile("names.txt", "Ann\nbob\nCarl 2\nBea\nzed\n");
        auto* players = Control<LinesView>(*h.form, "MemoPlayers");
        h.form->show();
        QApplication::setActiveWindow(h.form.get());
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        players->setFocus();
        players->showRow(0);
        QTest::keyClicks(players, "b");
        QCOMPARE(players->currentIndex().row(), 1);
        // Typed soon after the "b", so the two letters form one search. Bob fits "b" but not "be",
        // and the selection moves on to Bea.
        QTest::keyClicks(players, "e");
        QCOMPARE(players->currentIndex().row(), 3); // "be": Bea
        // Waits longer than the time in which keys are joined into one search, so that the next
        // letter begins a new one.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(players, "B");
        QCOMPARE(players->currentIndex().row(), 1); // a fresh "b" goes on, round the end

        QTest::keyClick(players, Qt::Key_F, Qt::ControlModifier);
        QLineEdit* bar = players->findBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->hasFocus());
        // The bar finds text inside a name and ignores case, unlike typing in the list, which goes
        // by the first letters: "AR" is found within Carl.
        QTest::keyClicks(bar, "AR");
        QCOMPARE(players->currentIndex().row(), 2);
        QTest::keyClick(bar, Qt::Key_Backspace);
        QTest::keyClick(bar, Qt::Key_Backspace);
        QTest::keyClicks(bar, "2");
        QCOMPARE(players->currentIndex().row(), 2); // "Carl 2", not line 2
        QTest::keyClick(bar, Qt::Key_Return);
        QCOMPARE(players->currentIndex().row(), 2); // the only one
        bar->clear();
        // The search starts at Carl, who has no "e", so Bea is next. Return goes on to zed, and
        // Shift+Return steps back to Bea.
        QTest::keyClicks(bar, "e");
        QCOMPARE(players->currentIndex().row(), 3);
        QTest::keyClick(bar, Qt::Key_Return);
        QCOMPARE(players->currentIndex().row(), 4);
        QTest::keyClick(bar, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(players->currentIndex().row(), 3);
        QTest::keyClick(bar, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QVERIFY(players->hasFocus());
        // A "4" stands in no name, just in the number of the fourth line, so nothing may be found.
        QCOMPARE(players->findLine("4", 0, true, false), std::nullopt);

        // The winners box: its header is searched whole.
        h.form->findChild<QPushButton*>("BitBtnMakeExtractions")->click();
        auto* winners = Control<LinesView>(*h.form, "MemoWinners");
        QCOMPARE(winners->findLine("extraction", 1, true, true), std::optional<size_t>(0));
        QVERIFY(winners->actions().contains(winners->findChild<QAction*>("ActionFind")));
    }

    // Blanks at either end of a pattern are marked on screen; blanks inside
    // and the text itself are left as they are.
    void patternEdges_marked_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        QTest::newRow("none") << "by" << false;
        QTest::newRow("inside") << "b y" << false;
        QTest::newRow("trailing") << "by " << true;
        QTest::newRow("leading") << " on" << true;
        QTest::newRow("tab") << "\tby" << true;
        QTest::newRow("only blanks") << "  " << true;
    }

    void patternEdges_marked() {
        QFETCH(QString, text);
        QFETCH(bool, marked);
        Harness h;
        for (const char* name : {"EditParseFrom", "EditParseTo"}) {
            auto* edit = Control<QLineEdit>(*h.form, name);
            edit->setText(text);
            // grab() paints the field into an image without the window being shown, marks
            // included.
            const QImage image = edit->grab().toImage();
            int orange = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Counts a pixel as orange when it has much red, a middling green and little
                    // blue, so that small shifts in shade through smoothing do not matter.
                    orange += c.red() > 200 && c.green() > 140 && c.green() < 215 && c.blue() < 150;
                }
            // More than 20 pixels make a mark. The margin allows for a few similar pixels at the
            // smoothed edges of letters.
            QVERIFY2((orange > 20) == marked,
                     qPrintable(QString("%1: %2 orange pixels").arg(name).arg(orange)));
            // The marks are painted over the field and are not part of its text, so the pattern
            // used for scanning stays as it was typed.
            QCOMPARE(edit->text(), text);
        }
    }

    void enterAndReturn_pressTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("asked"); // the dialog or message the command shows
        // A second field left empty means that the command shows nothing. The draw has one winner
        // asked for and no competitors, so it ends in the message for too many winners.
        const QList<QPair<QString, QString>> buttons = {
            {"BitBtnAddCompetitors", "Open competitors text file"},
            {"BitBtnSaveCompetitors", "Save competitors as"},
            {"BitBtnClearAllCompetitors", ""},
            {"BitBtnMakeExtractions", "The winners are more than the partecipant players"},
            {"BitBtnSaveWinners", "Save winners as"},
            {"BitBtnClearAllWinners", ""},
            {"BitBtnProfileLoad", "Load new profile"},
            {"BitBtnProfileSave", "Save profile as"},
            {"BitBtnInfo", "About"},
            {"BitBtnClose", "closed"},
        };
        for (const auto& [button, asked] : buttons) {
            QTest::addRow("%s, Return", qPrintable(button)) << button << int(Qt::Key_Return) << asked;
            QTest::addRow("%s, Enter", qPrintable(button)) << button << int(Qt::Key_Enter) << asked;
        }
    }
    void enterAndReturn_pressTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, asked);
        Harness h;
        int clicks = 0;
        QString shown;
        h.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        auto* target = Control<QPushButton>(*h.form, qPrintable(button));
        // The click is counted apart from its effect, so that a key that pressed the button twice
        // would be noticed. QPushButton by itself answers Return and Enter when it sits in a
        // QDialog or is made a default button, so elsewhere this behaviour has to be provided.
        connect(target, &QPushButton::clicked, [&] { ++clicks; });
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(clicks, 1);
        // The first trace that is found names the command: a file dialog, a message, the
        // information box or the closed window. A message is stored as title and text with a bar
        // between them, and just the text is compared.
        if (!h.dialogs.asked.isEmpty())
            shown = h.dialogs.asked.last().title;
        else if (!h.dialogs.informations.isEmpty())
            shown = h.dialogs.informations.last().section('|', 1);
        else if (h.aboutShown)
            shown = "About";
        else if (!h.form->isVisible())
            shown = "closed";
        QCOMPARE(shown, asked);
    }

    // A file dropped on the excluded box adds its lines to that box, after
    // what is typed there; dropped anywhere else it adds competitors.
    void droppedFile_onExcludedBoxExcludes() {
        Harness h;
        h.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        auto* excluded = Control<LinesEdit>(*h.form, "MemoExcludedCompetitors");
        excluded->setFocus();
        QTest::keyClicks(excluded, "Ann");
        WriteRaw(h.path("out.txt"), "Bob\r\nJ\xF6rg\n");
        // Dropped on the viewport, the inner widget that lies under the mouse in a real drop, so
        // the event has to find its way up to the box.
        QVERIFY(Drop(excluded->viewport(), {h.path("out.txt")}));
        // The byte that does not decode rides in the text as U+DC00 + byte.
        QCOMPARE(excluded->toPlainText(), QString("Ann\nBob\nJ") + QChar(0xDCF6) + QString("rg\n"));
        QCOMPARE(Control<LinesView>(*h.form, "MemoPlayers")->lineCount(), size_t(0));

        // The three excluded names are filtered out and Dan remains. This includes the one with
        // the byte \xF6, so the name in the box and the one in the file are matched as bytes.
        WriteRaw(h.path("thread.txt"), "Ann\nBob\nJ\xF6rg\nDan\n");
        QVERIFY(Drop(Control<LinesView>(*h.form, "MemoPlayers")->viewport(), {h.path("thread.txt")}));
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")), QList<QByteArray>{"1 Dan"});

        // The dropped name that does not decode is kept byte for byte.
        h.dialogs.nextFiles << h.path("p.ini");
        Control<QPushButton>(*h.form, "BitBtnProfileSave")->click();
        QVERIFY(ReadAll(h.path("p.ini"))
                    .contains("ExcludedCompetitorsTotalLines=3\r\nExcludedCompetitorsLine0=Ann\r\n"
                              "ExcludedCompetitorsLine1=Bob\r\nExcludedCompetitorsLine2=J\xF6rg\r\n"));

        // A file that cannot be read is reported and changes nothing.
        QVERIFY(Drop(excluded->viewport(), {h.path("missing.txt")}));
        QCOMPARE(h.dialogs.errors,
                 QStringList{ReportText("File not found.\rFile: \"" + h.path("missing.txt") + "\"")});
        // The byte that does not decode rides in the text as U+DC00 + byte.
        QCOMPARE(excluded->toPlainText(), QString("Ann\nBob\nJ") + QChar(0xDCF6) + QString("rg\n"));
    }

    // The header carries the time the draw began, read before the first pick.
    void extraction_headerTimeBeforeThePicks() {
        Harness h;
        h.addFile("a.txt", "Ann\nBob\nCid\n");
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(3);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        // One entry means that the clock was read once, and its value is the number of random
        // values used by then. The next check makes sure that values were used afterwards, so that
        // the 0 cannot come from a draw that took none.
        QCOMPARE(h.randomTakenAtClock, QList<int>{0});
        QVERIFY(h.random->taken >= 3);
    }

    void profileButtons_saveAndLoad() {
        Harness h;
        TFormMain& f = *h.form;
        Control<QLineEdit>(f, "EditParseFrom")->setText("<b>");
        Control<TSpinEdit>(f, "SpinEditHowManyWinners")->setValue(7);
        Control<QCheckBox>(f, "CheckBoxAllowDuplicateWinners")->setChecked(true);
        PasteOver(Control<LinesEdit>(f, "MemoExcludedCompetitors"), "Ann\n\nBob\n");
        h.dialogs.nextFiles << h.path("mine");
        Control<QPushButton>(f, "BitBtnProfileSave")->click();
        QVERIFY(QFile::exists(h.path("mine.ini")));
        QCOMPARE(h.dialogs.asked.last().title, QString("Save profile as"));
        QCOMPARE(h.dialogs.asked.last().filter, QString("ini (*.ini)"));

        // Sets the controls to values unlike the saved ones, so that a load that skipped one of
        // them would be noticed.
        Control<QLineEdit>(f, "EditParseFrom")->clear();
        Control<TSpinEdit>(f, "SpinEditHowManyWinners")->setValue(1);
        Control<QCheckBox>(f, "CheckBoxAllowDuplicateWinners")->setChecked(false);
        Control<LinesEdit>(f, "MemoExcludedCompetitors")->clear();
        // The name is given without its extension again, and mine.ini has to be found: loading
        // completes the name just as saving did.
        h.dialogs.nextFiles << h.path("mine");
        Control<QPushButton>(f, "BitBtnProfileLoad")->click();
        QCOMPARE(h.dialogs.asked.last().title, QString("Load new profile"));
        QCOMPARE(Control<QLineEdit>(f, "EditParseFrom")->text(), QString("<b>"));
        QCOMPARE(Control<TSpinEdit>(f, "SpinEditHowManyWinners")->value(), 7);
        QVERIFY(Control<QCheckBox>(f, "CheckBoxAllowDuplicateWinners")->isChecked());
        QCOMPARE(f.ExcludedLines(), (std::vector<std::string>{"Ann", "", "Bob"}));

        // A name that does not exist is reported and changes nothing.
        for (const QString& missing : {h.path("nothing.ini"), h.path("nodir/nothing.ini")}) {
            h.dialogs.nextFiles << missing;
            Control<QPushButton>(f, "BitBtnProfileLoad")->click();
        }
        QCOMPARE(
            h.dialogs.errors,
            (QStringList{ReportText("File not found.\rFile: \"" + h.path("nothing.ini") + "\""),
                         ReportText("Invalid filename.\rFile: \"" + h.path("nodir/nothing.ini") + "\"")}));
        QCOMPARE(Control<QLineEdit>(f, "EditParseFrom")->text(), QString("<b>"));
        QCOMPARE(Control<TSpinEdit>(f, "SpinEditHowManyWinners")->value(), 7);
        QVERIFY(Control<QCheckBox>(f, "CheckBoxAllowDuplicateWinners")->isChecked());
        QCOMPARE(f.ExcludedLines(), (std::vector<std::string>{"Ann", "", "Bob"}));
        h.form->show();
        QVERIFY(h.form->close());
        // The close writes the values in the window to the start-up profile, whatever file they
        // were loaded from.
        QVERIFY(ReadAll(h.path("Settings.ini")).contains("ParseFrom=#<b>#\r\n"));
    }

    void extraction_poolOfThree() {
        Harness h;
        h.addFile("a.txt", "Ann\nBob\nCid\n");
        // As many winners as competitors and no duplicates, so the three names must come up in
        // some order. That allows an exact check without knowing the random values.
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(3);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        const QList<QByteArray> lines = Lines(Control<LinesView>(*h.form, "MemoWinners"));
        QCOMPARE(lines.size(), 4);
        // The harness supplies a fixed time, so the header can be compared in full.
        QCOMPARE(lines[0], QByteArray("Extraction : 2012-07-01 22:31:05.042"));
        QStringList names;
        for (int i = 1; i < 4; ++i) {
            QVERIFY(lines[i].startsWith(QByteArray::number(i) + " "));
            // Drops the number and the blank after it. Two bytes are enough here because the
            // numbers go no higher than 3.
            names << QString(lines[i].mid(2));
        }
        names.sort();
        QCOMPARE(names, (QStringList{"Ann", "Bob", "Cid"}));
        QVERIFY(h.dialogs.informations.isEmpty());
    }

    // The window's side of the draw's refusal table: the rows a small file can
    // set up, refused or not.
    void extraction_refusals_data() {
        QTest::addColumn<int>("poolSize");
        QTest::addColumn<int>("k");
        QTest::addColumn<bool>("duplicates");
        QTest::addColumn<QString>("message");
        for (const RefusalCase& c : kRefusalCases)
            if (c.poolSize <= 5)
                QTest::newRow(c.name) << int(c.poolSize) << int(c.winners) << c.allowDuplicates
                                      << QString::fromLatin1(c.message.data(), qsizetype(c.message.size()));
    }
    void extraction_refusals() {
        QFETCH(int, poolSize);
        QFETCH(int, k);
        QFETCH(bool, duplicates);
        QFETCH(QString, message);
        Harness h;
        h.addFile("a.txt", "Zed\n");
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click(); // a previous draw, to be cleared
        // The header and one winner. The draw has to leave something in the box, or the check
        // below that a refusal empties it would prove nothing.
        QCOMPARE(Control<LinesView>(*h.form, "MemoWinners")->lineCount(), size_t(2));
        Control<QPushButton>(*h.form, "BitBtnClearAllCompetitors")->click();
        QByteArray file;
        for (int i = 0; i < poolSize; ++i)
            file += "name" + QByteArray::number(i) + "\n";
        // A pool size of 0 is left as the cleared list, with no add at all.
        if (!file.isEmpty())
            h.addFile("b.txt", file);
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(k);
        Control<QCheckBox>(*h.form, "CheckBoxAllowDuplicateWinners")->setChecked(duplicates);
        // Switched on in all rows, so that its pauses tell whether a refusal came before the
        // effect and whether an accepted draw ran it.
        Control<QCheckBox>(*h.form, "CheckBoxEnableVisualEffect")->setChecked(true);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        if (!message.isEmpty()) {
            QCOMPARE(h.dialogs.informations, QStringList{"Sortivo|" + message});
            // A refused draw still empties the box, so the winners of an earlier draw cannot be
            // taken for the answer to this one.
            QCOMPARE(Control<LinesView>(*h.form, "MemoWinners")->lineCount(), size_t(0));
            QVERIFY(h.coloursAtPauses.isEmpty()); // no effect before a refusal
        } else {
            QVERIFY(h.dialogs.informations.isEmpty());
            // One line for each winner and one for the header.
            QCOMPARE(Control<LinesView>(*h.form, "MemoWinners")->lineCount(), size_t(k + 1));
            QCOMPARE(h.coloursAtPauses.size(), 3);
        }
    }

    void extraction_withRepeatsAndEmptyName() {
        Harness h;
        h.addFile("a.txt", "X\n");
        // Five winners from a single competitor is possible only with duplicates allowed. The
        // result is also fixed, whatever random values are drawn.
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(5);
        Control<QCheckBox>(*h.form, "CheckBoxAllowDuplicateWinners")->setChecked(true);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        QCOMPARE(
            Lines(Control<LinesView>(*h.form, "MemoWinners")),
            (QList<QByteArray>{"Extraction : 2012-07-01 22:31:05.042", "1 X", "2 X", "3 X", "4 X", "5 X"}));

        Control<QPushButton>(*h.form, "BitBtnClearAllCompetitors")->click();
        // Without patterns an empty line is an empty name, and it takes part like another.
        // Duplicates are still allowed from above, so it can win twice. Its lines hold the number
        // and the blank after it.
        h.addFile("b.txt", "\n");
        Control<TSpinEdit>(*h.form, "SpinEditHowManyWinners")->setValue(2);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoWinners")).mid(1), (QList<QByteArray>{"1 ", "2 "}));
    }

    void extraction_visualEffect_data() {
        QTest::addColumn<bool>("effect");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void extraction_visualEffect() {
        QFETCH(bool, effect);
        Harness h;
        h.addFile("a.txt", "Ann\n");
        Control<QCheckBox>(*h.form, "CheckBoxEnableVisualEffect")->setChecked(effect);
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        const QColor normal = QApplication::palette().color(QPalette::Base);
        if (effect) {
            // The box is red at the first pause, normal at the second and red at the third, and it
            // must be back to normal once the draw is over. A colour left behind would be seen in
            // the last check.
            QCOMPARE(h.coloursAtPauses, (QList<QColor>{QColor(255, 0, 0), normal, QColor(255, 0, 0)}));
            QCOMPARE(Control<LinesView>(*h.form, "MemoWinners")->palette().color(QPalette::Base), normal);
        } else {
            QVERIFY(h.coloursAtPauses.isEmpty());
            QCOMPARE(Control<LinesView>(*h.form, "MemoWinners")->palette().color(QPalette::Base),
                     QColor(Qt::white));
        }
        QCOMPARE(Control<LinesView>(*h.form, "MemoWinners")->lineCount(), size_t(2));
    }

    // An undecodable name goes through load, draw and save unchanged.
    void winners_savedBytesAndClear() {
        Harness h;
        h.addFile("a.txt", "J\xF6rg\r\n");
        // Queued before the draw, which asks for no file, so the name is still waiting when the
        // save button is pressed.
        h.dialogs.nextFiles << h.path("w");
        Control<QPushButton>(*h.form, "BitBtnMakeExtractions")->click();
        Control<QPushButton>(*h.form, "BitBtnSaveWinners")->click();
        QCOMPARE(ReadAll(h.path("w.txt")),
                 QByteArray("Extraction : 2012-07-01 22:31:05.042\r\n1 J\xF6rg\r\n"));
        QCOMPARE(h.dialogs.asked.last().title, QString("Save winners as"));

        Control<QPushButton>(*h.form, "BitBtnClearAllWinners")->click();
        h.dialogs.nextFiles << h.path("w.txt");
        Control<QPushButton>(*h.form, "BitBtnSaveWinners")->click();
        // A cleared box saves as a file of no bytes, without a header or a final line break. The
        // given name already has its extension and does not get a second one.
        QCOMPARE(ReadAll(h.path("w.txt")), QByteArray());
        QCOMPARE(h.form->Competitors().size(), size_t(1)); // clearing winners leaves the pool
    }

    // The real error report: Escape, closing it and Enter (OK is the default)
    // all mean OK, and the program and its pool carry on; only a click on
    // Cancel ends the program.
    void errorReport_onlyCancelEndsTheProgram_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("terminated");
        QTest::newRow("Escape") << "escape" << 0;
        QTest::newRow("window closed") << "close" << 0;
        QTest::newRow("Enter") << "enter" << 0;
        QTest::newRow("click on OK") << "ok" << 0;
        QTest::newRow("click on Cancel") << "cancel" << 1;
    }
    void errorReport_onlyCancelEndsTheProgram() {
        QFETCH(QString, answer);
        QFETCH(int, terminated);
        Harness h;
        h.addFile("a.txt", "Ann\nBob\n");
        h.form->show();
        // From here on the real message box is shown. It runs its own event loop inside the click
        // further down, so the answer has to come from a timer that is started before that click.
        h.dialogs.realErrorReport = true;
        QString shownText;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer may fire before the box is up. It then simply tries again after another 10
            // ms, and it is stopped once the box has been found, so that one report gets one
            // answer.
            if (!box)
                return;
            answerer.stop();
            shownText = box->text();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
            if (answer == "escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (answer == "close")
                box->close();
            else if (answer == "enter")
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->button(answer == "ok" ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        answerer.start(10);
        h.dialogs.nextFiles << h.path("missing.txt");
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        // The shown report has plain line feeds where the message itself uses carriage returns.
        // The advice on what OK does follows after an empty line.
        QVERIFY(shownText.startsWith("File not found.\nFile: \"" + h.path("missing.txt") +
                                     "\"\n\nPress OK to ignore"));
        // Ending the program is counted and not carried out, so even after Cancel the list and the
        // window can be checked.
        QCOMPARE(h.terminated, terminated);
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")), (QList<QByteArray>{"1 Ann", "2 Bob"}));
        QVERIFY(h.form->isVisible());
    }

    // Lines a profile gave the excluded box keep their own bytes wherever the
    // user moves them: a line deleted, one typed before another, one cut and
    // pasted elsewhere. A line holding U+2029, U+FDD0 or U+FDD1 stays one
    // line, and a pattern longer than 32,767 characters is not cut.
    void excludedBox_linesKeepTheirBytes() {
        // 40,000 letters followed by a byte that is not valid UTF-8, well past the 32,767 mark. A
        // cut or a lost byte would therefore show at the end of the pattern.
        const std::string longPattern = std::string(40000, 'p') + "\xFF";
        const QByteArray profile = QByteArray("[Settings]\r\nParseFrom=#") + longPattern.c_str() +
                                   "#\r\nExcludedCompetitorsTotalLines=5\r\n"
                                   "ExcludedCompetitorsLine0=\xFF\r\nExcludedCompetitorsLine1=\xFE\r\n"
                                   "ExcludedCompetitorsLine2=A\xE2\x80\xA9"
                                   "B\r\nExcludedCompetitorsLine3=C\xEF\xB7\x90"
                                   "D\xEF\xB7\x91"
                                   "E\r\nExcludedCompetitorsLine4=Eve\r\n";
        Harness h(profile, true);
        QVERIFY(h.dialogs.errors.isEmpty());
        auto* memo = Control<LinesEdit>(*h.form, "MemoExcludedCompetitors");
        QCOMPARE(memo->lineCount(), size_t(6)); // five lines and the empty one after the last break
        h.form->show();
        memo->setFocus();
        // Delete the first line.
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
        // Shift+Down from the start of the line selects the line together with its break, so
        // deleting it leaves no empty line behind.
        QTest::keyClick(memo, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(memo, Qt::Key_Delete);
        // Type a line before the one that is first now.
        QTest::keyClicks(memo, "Zed");
        QTest::keyClick(memo, Qt::Key_Return);
        // Cut the last line and paste it first.
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        // The cursor is on the empty line after the last break, so Shift+Up selects "Eve" and her
        // break. Pasted at the very top, they form a full line before Zed.
        QTest::keyClick(memo, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        const std::vector<std::string> expected{"Eve", "Zed", "\xFE",
                                                "A\xE2\x80\xA9"
                                                "B",
                                                "C\xEF\xB7\x90"
                                                "D\xEF\xB7\x91"
                                                "E"};
        h.dialogs.nextFiles << h.path("saved.ini");
        Control<QPushButton>(*h.form, "BitBtnProfileSave")->click();
        QVERIFY(h.dialogs.errors.isEmpty());
        const QByteArray saved = ReadAll(h.path("saved.ini"));
        QVERIFY(saved.contains(QByteArray("\r\nParseFrom=#") + longPattern.c_str() + "#\r\n"));
        QByteArray lines = "ExcludedCompetitorsTotalLines=5\r\n";
        for (size_t i = 0; i < expected.size(); ++i)
            lines += "ExcludedCompetitorsLine" + QByteArray::number(qsizetype(i)) + "=" +
                     expected[i].c_str() + "\r\n";
        // The excluded lines come last in the profile, so a match at the end also shows that no
        // sixth entry follows. A failure prints the last 300 bytes, because the whole file holds
        // the long pattern.
        QVERIFY2(saved.endsWith(lines), saved.right(300).constData());

        // The deleted line's name is no longer excluded; the kept ones are.
        auto* from = Control<QLineEdit>(*h.form, "EditParseFrom");
        // The 40,000 letters and one character that stands for the byte that does not decode.
        QCOMPARE(from->text().size(), 40001);
        // With the long pattern gone, whole lines are names again.
        from->clear();
        h.addFile("names.txt", "\xFF\n\xFE\nA\xE2\x80\xA9"
                               "B\nC\xEF\xB7\x90"
                               "D\xEF\xB7\x91"
                               "E\nEve\nZed\nB\n");
        // The name \xFF gets in because its line was deleted from the box. "B" gets in because the
        // line with U+2029 was kept whole: had it been split there, "B" would be excluded by
        // itself.
        QCOMPARE(Lines(Control<LinesView>(*h.form, "MemoPlayers")), (QList<QByteArray>{"1 \xFF", "2 B"}));
    }

    // An add that runs longer than half a second shows its progress and keeps
    // the window answering; cancelled, it leaves the pool exactly as it was
    // and says nothing is lost; left alone, it ends as any add does.
    void longAdd_progressAndCancel_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("left to run") << false;
    }
    void longAdd_progressAndCancel() {
        QFETCH(bool, cancel);
        Harness h;
        h.addFile("a.txt", "Ann\nBob\n");
        QVERIFY(h.dialogs.progresses.isEmpty()); // a quick add shows none
        // A pipe whose writer gives two names at once and the last one only
        // after a second: the add waits on it.
        const QString fifo = h.path("slow");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Opening a pipe for writing alone would wait until something reads from it; opened for
        // both on Linux it returns at once. As the descriptor also counts as a reader, the late
        // write after a cancelled add does not raise SIGPIPE.
        const int writeEnd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writeEnd >= 0);
        QVERIFY(::write(writeEnd, "Cid\nAnn\nDan\n", 12) == 12);
        // The pause of a second is longer than the half second after which progress is shown.
        // Closing the descriptor at the end matters as much as the last name, since the add
        // reaches the end of the pipe only when no writer is left.
        std::thread writer([writeEnd] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            (void)!::write(writeEnd, "Fay\n", 4);
            ::close(writeEnd);
        });
        if (cancel)
            h.dialogs.cancelAtUpdate = 2;
        bool answered = false; // the window handled its events while the add ran
        // Fires only when events are handled. Nothing between here and the click does that, so the
        // flag can be set only if the add itself lets the window work.
        QTimer::singleShot(0, [&answered] { answered = true; });
        int updatesWhenAnswered = -1;
        // Notes how many updates there had been when the event was first seen to have run, which
        // ties the answer to the time of the add and not to the time after it.
        h.dialogs.duringProgress = [&] {
            if (answered && updatesWhenAnswered < 0)
                updatesWhenAnswered = int(h.dialogs.progresses.last().updates.size());
        };
        h.dialogs.nextFiles << fifo;
        Control<QPushButton>(*h.form, "BitBtnAddCompetitors")->click();
        // Has to be joined before the checks: a failed one returns from the function, and
        // destroying a thread that is still joinable ends the program.
        writer.join();

        QCOMPARE(h.dialogs.progresses.size(), 1);
        const auto& progress = h.dialogs.progresses.first();
        QVERIFY(!progress.open);
        QCOMPARE(progress.title, QString("Sortivo"));
        QCOMPARE(progress.label, QString("Adding competitors from slow"));
        QVERIFY(!progress.updates.isEmpty());
        // The 12 bytes are the three lines written at once, and the 0 stands for a total that is
        // not known.
        QCOMPARE(progress.updates.first(), std::pair(uint64_t(12), uint64_t(0))); // a pipe has no size
        QVERIFY(updatesWhenAnswered >= 1);
        QVERIFY(h.dialogs.errors.isEmpty());
        const auto* box = Control<LinesView>(*h.form, "MemoPlayers");
        if (cancel) {
            // Cid and Dan had been read before the cancel, but they must not stay. The list holds
            // what it held before this file.
            QCOMPARE(Lines(box), (QList<QByteArray>{"1 Ann", "2 Bob"}));
            QCOMPARE(h.dialogs.informations,
                     QStringList{"Sortivo|Adding competitors was cancelled. The competitors are as they were "
                                 "before this file: nothing is lost."});
            // Cid is new to the list and gets number 3, so the cancelled add has left no trace
            // among the known names either.
            h.addFile("b.txt", "Cid\n"); // the pool goes on from where it was
            QCOMPARE(Lines(box), (QList<QByteArray>{"1 Ann", "2 Bob", "3 Cid"}));
        } else {
            QCOMPARE(Lines(box), (QList<QByteArray>{"1 Ann", "2 Bob", "3 Cid", "4 Dan", "5 Fay"}));
            QVERIFY(h.dialogs.informations.isEmpty());
        }
    }

    void info_showsAbout() {
        QDir::setCurrent(QDir::tempPath());
        int shown = 0;
        // Used without the harness, so the test must keep the fake alive itself. The window holds
        // a pointer to it and is declared later, so it is destroyed first.
        FakeDialogs dialogs;
        FormMainServices services;
        services.dialogs = &dialogs;
        // Replaces the information box with a counter, so the click returns at once and no box has
        // to be answered.
        services.showAbout = [&shown] { ++shown; };
        QTemporaryDir dir;
        // The window is built with an empty folder as the current one, so that it finds no profile
        // there.
        QDir::setCurrent(dir.path());
        TFormMain f(std::move(services));
        Control<QPushButton>(f, "BitBtnInfo")->click();
        QCOMPARE(shown, 1);
    }
};

// Expands to a main function that creates the QApplication before the slots run, which the widgets
// need. The moc output is included after it because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(TestFormMain)
#include "tst_form_main.moc"
