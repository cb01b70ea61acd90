/*
 * Checks the About window from outside: its frame and layout, its texts, how it opens and closes,
 * and which control opens which page. Controls are fetched by name from a freshly built
 * TFormAbout, so one test's changes cannot reach the next. Clicks go to a window whose opener
 * writes to a list instead of starting a browser, and the real opener is tested separately with a
 * handler object in the place of the desktop. The last test renders the program's embedded
 * pictures and needs no window.
 */
#include "support/control.h"
#include "ui/about_links.h"
#include "ui/form_about.h"
#include "ui/open_link.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace sortivo::ui;

namespace {

// One call of the opener, with the arguments exactly as the window passed them.
struct OpenedLink {
    // Expected to be the About window itself, not the control that was clicked.
    QWidget* Handle;
    QString Address;
};

// A window whose opener only records what it was asked to open.
struct RecordingForm {
    // Must stay declared before Form: members are initialised in declaration order, and Form's
    // opener copies this pointer.
    std::shared_ptr<QList<OpenedLink>> Opened = std::make_shared<QList<OpenedLink>>();
    // The opener holds its own share of the list rather than a pointer to this struct, so the list
    // lives as long as either of them does.
    TFormAbout Form{nullptr, [opened = Opened](QWidget* handle, const QString& address) {
                        opened->append({handle, address});
                    }};
};

// Stands for the desktop: Qt hands it what QDesktopServices::openUrl is
// asked for, with the window that was active at that moment.
class DesktopStandIn : public QObject {
    Q_OBJECT
  public:
    // Filled in step with activeWindows: the same index in both lists describes the same request.
    QList<QUrl> urls;
    // An entry is null when no window of the program was active at that moment.
    QList<QWidget*> activeWindows;
  public slots:
    // setUrlHandler finds this method by the name "open" and calls it with a QUrl, so it has to
    // remain a slot with this name and argument.
    void open(const QUrl& url) {
        urls.append(url);
        activeWindows.append(QApplication::activeWindow());
    }
};

// Splits at the full pair only. A lone CR or LF would stay inside a line, which is why usageText
// rules those out before it counts lines. Empty lines are kept and count too.
QStringList SplitCrLf(const QString& text) {
    return text.split(QStringLiteral("\r\n"));
}

} // namespace

class TestFormAbout : public QObject {
    Q_OBJECT
  private slots:
    void windowFrame();
    // Qt Test pairs the slots by name: the one ending in _data fills a table, then its partner
    // runs once for each row. Rename them together.
    void controlGeometry_data();
    void controlGeometry();
    void creditsLevelWithCategories_data();
    void creditsLevelWithCategories();
    void aboutText();
    void usageText();
    void textsRestoredOnEveryShow();
    void centredOnScreen();
    void modalAndHiddenOnCloseRepeatedly();
    void escapeDoesNotClose();
    void linksOpenTheirOwnAddress_data();
    void linksOpenTheirOwnAddress();
    void openLinkInShellActsForItsWindow();
    void inertControlsOpenNothing_data();
    void inertControlsOpenNothing();
    void images_data();
    void images();
};

void TestFormAbout::windowFrame() {
    TFormAbout form;
    QCOMPARE(form.windowTitle(), QStringLiteral("About"));
    QCOMPARE(form.objectName(), QStringLiteral("FormAbout"));
    QCOMPARE(form.size(), QSize(555, 267));
    // Minimum and maximum equal to the size mean that the user cannot resize the window, which the
    // fixed positions in controlGeometry rely on.
    QCOMPARE(form.minimumSize(), QSize(555, 267));
    QCOMPARE(form.maximumSize(), QSize(555, 267));
    // The window type shares one value with the hint flags, so the hints are masked off before
    // comparing.
    QCOMPARE(form.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Building the window must not show it; that is left to show() or exec().
    QVERIFY(!form.isVisible());
    // pixelSize() gives -1 for a font set in points, so this also pins that the size is set in
    // pixels.
    QCOMPARE(form.font().pixelSize(), 13);

    QCOMPARE(Control<QLabel>(form, "LabelHeader")->text(), QStringLiteral("Sortivo v 2.0"));
    QCOMPARE(Control<QLabel>(form, "LabelHeader")->font().pixelSize(), 16);
    QVERIFY(Control<QLabel>(form, "LabelHeader")->font().bold());
    QCOMPARE(Control<QLabel>(form, "LabelMadeBy")->text(), QStringLiteral("Made by Zentrova"));
    QCOMPARE(Control<QPushButton>(form, "BitBtnCheckVersion")->text(), QStringLiteral("Check version"));
    QVERIFY(!Control<QPushButton>(form, "BitBtnCheckVersion")->icon().isNull());
    QVERIFY(!Control<QPushButton>(form, "BitBtnVisit")->icon().isNull());
    for (QLabel* title : {Control<QLabel>(form, "LabelAbout"), Control<QLabel>(form, "LabelUsage"),
                          Control<QLabel>(form, "LabelSpecialThanks")})
        QVERIFY2(title->font().bold(), qPrintable(title->objectName()));
    QCOMPARE(Control<QLabel>(form, "LabelAbout")->text(), QStringLiteral("About :"));
    QCOMPARE(Control<QLabel>(form, "LabelUsage")->text(), QStringLiteral("Usage :"));
    QCOMPARE(Control<QLabel>(form, "LabelSpecialThanks")->text(), QStringLiteral("Special thanks :"));
}

void TestFormAbout::controlGeometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("logo") << "ImageZentrovaLogo" << QRect(48, 8, 80, 80);
    QTest::newRow("check version") << "BitBtnCheckVersion" << QRect(16, 128, 144, 38);
    QTest::newRow("visit") << "BitBtnVisit" << QRect(16, 176, 144, 38);
    QTest::newRow("flattr") << "ImageDonateFlattr" << QRect(16, 224, 64, 34);
    QTest::newRow("paypal") << "ImageDonatePayPal" << QRect(96, 224, 64, 34);
    QTest::newRow("scroll box") << "ScrollBoxAbout" << QRect(176, 40, 368, 218);
    // Labels size themselves to their text; only where they start is fixed.
    QTest::newRow("made by") << "LabelMadeBy" << QRect(38, 96, -1, -1);
    QTest::newRow("header") << "LabelHeader" << QRect(248, 8, -1, -1);
}

// Each row's control must be a direct child of the window, so its geometry is in the window's own
// coordinates and can be held against form.rect().
void TestFormAbout::controlGeometry() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    TFormAbout form;
    form.show();
    QWidget* control = Control<QWidget>(form, name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), &form);
    // A width of -1 marks a label without a fixed size: its top left corner must match, and it
    // must be wide enough not to cut its text.
    if (geometry.width() < 0) {
        QCOMPARE(control->pos(), geometry.topLeft());
        QVERIFY(control->width() >= control->sizeHint().width());
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
    // For example, the scroll box ends at 176 + 368 = 544 across and 40 + 218 = 258 down, inside
    // 555 by 267.
    QVERIFY(form.rect().contains(control->geometry()));
}

// Credits are listed from top to bottom as they appear, so their order in a row matters:
// LabelBetaTester2 stands above LabelBetaTester1.
void TestFormAbout::creditsLevelWithCategories_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("categoryText");
    QTest::addColumn<QStringList>("credits");
    QTest::newRow("compilers") << "LabelCompilersIde"
                               << "Compilers / IDE"
                               << QStringList{"LabelCompiler", "LabelIde", "LabelBuildSystem"};
    QTest::newRow("packers") << "LabelPackers"
                             << "Packers" << QStringList{"LabelUPX", "Label7ZIP"};
    QTest::newRow("installers") << "LabelInstallers"
                                << "Installers" << QStringList{"LabelNSIS"};
    QTest::newRow("icons") << "LabelIcons"
                           << "Icons" << QStringList{"LabelCrystalProjectIcons", "LabelNuvolaIcons"};
    QTest::newRow("beta testers") << "LabelBetaTesters"
                                  << "Beta testers" << QStringList{"LabelBetaTester2", "LabelBetaTester1"};
}

void TestFormAbout::creditsLevelWithCategories() {
    QFETCH(QString, category);
    QFETCH(QString, categoryText);
    QFETCH(QStringList, credits);
    TFormAbout form;
    form.show();
    QCOMPARE(Control<QWidget>(form, "PanelSpecialThanks")->height(), 356);

    auto* label = qobject_cast<QLabel*>(Control<QWidget>(form, category));
    QVERIFY(label);
    QCOMPARE(label->text(), categoryText);
    QCOMPARE(label->parentWidget(), Control<QWidget>(form, "PanelSpecialThanks"));
    QCOMPARE(label->x(), 0);
    // The first credit is level with its category and each further one is 18 pixels lower: three
    // compiler credits stand at y, y + 18 and y + 36.
    int y = label->y();
    for (const QString& name : credits) {
        QWidget* credit = Control<QWidget>(form, name);
        QVERIFY(credit);
        QCOMPARE(credit->parentWidget(), Control<QWidget>(form, "PanelSpecialThanks"));
        QCOMPARE(credit->x(), 109);
        QCOMPARE(credit->y(), y);
        // A label reaching past the panel's edge would be clipped, even with the right position.
        QVERIFY2(Control<QWidget>(form, "PanelSpecialThanks")->rect().contains(credit->geometry()),
                 qPrintable(name));
        y += 18;
    }
}

void TestFormAbout::aboutText() {
    const QString expected = QStringLiteral("Sortivo can parse competitors\r\n"
                                            "from textual files and pick random winners.\r\n"
                                            "You can save the competitors and the winners.\r\n"
                                            "It is ideal for forum administrators, since\r\n"
                                            "the user names can be parsed and you can\r\n"
                                            "automatically find your competitors.");
    QCOMPARE(TFormAbout::AboutText(), expected);
    TFormAbout form;
    form.show();
    QCOMPARE(Control<QLabel>(form, "LabelAboutInfo")->text(), expected);
}

void TestFormAbout::usageText() {
    const QString text = TFormAbout::UsageText();
    // Matches a CR with no LF after it, or an LF with no CR before it; the text must contain
    // neither.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("\r(?!\n)|(?<!\r)\n"))));
    const QStringList lines = SplitCrLf(text);
    QCOMPARE(lines.size(), 66);
    for (const QString& line : lines)
        QVERIFY2(line.size() <= 52, qPrintable(line));

    // Lines the help must carry word for word, in this order.
    const QStringList required{
        "a) Competitors", "ParseFromSTRING_TO_FINDParse To", "Limitation: up to one substring per line",
        "can be parsed.", "b) Extractions (winners)",
    };
    // The search resumes just after the previous hit, so a required line that appears only earlier
    // than its predecessor counts as missing. The match is on whole lines, not on parts of them.
    qsizetype from = 0;
    for (const QString& line : required) {
        const qsizetype at = lines.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(line));
        from = at + 1;
    }
    // The loop above allows other lines in between; these two halves of one sentence must be
    // direct neighbours.
    QCOMPARE(lines.indexOf("Limitation: up to one substring per line") + 1, lines.indexOf("can be parsed."));
    // These may stand anywhere in the text, but a phrase broken over two lines would not be found,
    // because the CR LF would split it.
    for (const char* mention :
         {"\"xyz\"", "\"abc\"", "\"SUBSTRING\"", "\"Add competitors\"", "UTF-8", "\"Save all competitors\"",
          "\"Clear all competitors\"", "\"Make extractions\"", "X button", "INI", "\"Settings.ini\"",
          "zentrova.example"})
        QVERIFY2(text.contains(QLatin1String(mention)), mention);

    TFormAbout form;
    form.show();
    QCOMPARE(Control<QLabel>(form, "LabelUsageInfo")->text(), text);
}

// The texts are spoilt while the window is hidden, one emptied and one replaced, so only the
// second show can have put them back.
void TestFormAbout::textsRestoredOnEveryShow() {
    TFormAbout form;
    form.show();
    form.hide();
    Control<QLabel>(form, "LabelAboutInfo")->clear();
    Control<QLabel>(form, "LabelUsageInfo")->setText(QStringLiteral("stale"));
    form.show();
    QCOMPARE(Control<QLabel>(form, "LabelAboutInfo")->text(), TFormAbout::AboutText());
    QCOMPARE(Control<QLabel>(form, "LabelUsageInfo")->text(), TFormAbout::UsageText());
}

void TestFormAbout::centredOnScreen() {
    QWidget owner;
    // A small owner in the corner tells the two kinds of centring apart: centred on its owner, the
    // window would land near (100, 50), far from the middle of the screen.
    owner.setGeometry(0, 0, 200, 100);
    owner.show();
    TFormAbout form(&owner);
    for (int round = 0; round < 2; ++round) {
        form.show();
        const QPoint centre = form.screen()->availableGeometry().center();
        // One pixel in total, across and down together, is allowed for halves lost in whole-number
        // coordinates.
        QVERIFY((form.frameGeometry().center() - centre).manhattanLength() <= 1);
        // Moves the window away before hiding it, so the second round fails if show() merely
        // returns to the last position.
        form.move(0, 0);
        form.hide();
    }
}

void TestFormAbout::modalAndHiddenOnCloseRepeatedly() {
    QWidget owner;
    owner.show();
    TFormAbout form(&owner);
    for (int round = 0; round < 2; ++round) {
        bool wasModal = false;
        bool wasVisible = false;
        // exec() blocks, so this runs from inside its event loop. Results go into variables and
        // are checked afterwards: a failing QVERIFY here would only leave the lambda, skip close()
        // and keep exec() from returning.
        QTimer::singleShot(0, &form, [&] {
            wasVisible = form.isVisible();
            wasModal = QApplication::activeModalWidget() == &form;
            form.close();
        });
        form.exec();
        QVERIFY(wasVisible);
        QVERIFY(wasModal);
        QVERIFY(!form.isVisible());
        // The window is on the stack and is shown again in the next round, so closing may hide it
        // but must not delete it.
        QVERIFY(!form.testAttribute(Qt::WA_DeleteOnClose));
    }
}

// Qt's dialogs close on Escape by default; this window must not.
void TestFormAbout::escapeDoesNotClose() {
    TFormAbout form;
    bool visibleAfterEscape = false;
    QTimer::singleShot(0, &form, [&] {
        // The key goes to the focused control first, as from a real keyboard, then to the window
        // directly in case that control swallowed it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Escape);
        // Lets events still queued by the key presses take effect before visibility is read.
        QCoreApplication::processEvents();
        visibleAfterEscape = form.isVisible();
        form.close();
    });
    form.exec();
    QVERIFY(visibleAfterEscape);
}

// The expected addresses are the same constants the program has in AboutLinks, so the rows check
// which control leads to which link, not the wording of the address.
void TestFormAbout::linksOpenTheirOwnAddress_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::newRow("check version") << "BitBtnCheckVersion" << AboutLinks::CheckVersion;
    QTest::newRow("visit") << "BitBtnVisit" << AboutLinks::Visit;
    QTest::newRow("flattr") << "ImageDonateFlattr" << AboutLinks::DonateFlattr;
    QTest::newRow("paypal") << "ImageDonatePayPal" << AboutLinks::DonatePayPal;
    QTest::newRow("compiler") << "LabelCompiler" << AboutLinks::Compiler;
    QTest::newRow("ide") << "LabelIde" << AboutLinks::Ide;
    QTest::newRow("build system") << "LabelBuildSystem" << AboutLinks::BuildSystem;
    QTest::newRow("upx") << "LabelUPX" << AboutLinks::UPX;
    QTest::newRow("7-zip") << "Label7ZIP" << AboutLinks::SevenZip;
    QTest::newRow("nsis") << "LabelNSIS" << AboutLinks::NSIS;
    QTest::newRow("crystal") << "LabelCrystalProjectIcons" << AboutLinks::CrystalProjectIcons;
    QTest::newRow("nuvola") << "LabelNuvolaIcons" << AboutLinks::NuvolaIcons;
    QTest::newRow("beta tester") << "LabelBetaTester1" << AboutLinks::BetaTester1;
}

void TestFormAbout::linksOpenTheirOwnAddress() {
    QFETCH(QString, name);
    QFETCH(QString, address);
    // The address itself is checked for form only: https, and valid without Qt's tolerant repair
    // of malformed input.
    QVERIFY(address.startsWith(QStringLiteral("https://")));
    QVERIFY(QUrl(address, QUrl::StrictMode).isValid());

    RecordingForm recording;
    recording.Form.show();
    QWidget* control = Control<QWidget>(recording.Form, name);
    QVERIFY(control);
    QVERIFY(!control->accessibleName().isEmpty());
    // A button is announced by its caption. Any other link has to look clickable, hence the hand
    // cursor.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(control->accessibleName(), button->text());
    else
        QCOMPARE(control->cursor().shape(), Qt::PointingHandCursor);
    // Skips link controls without text, such as pictures, which have no font or text colour to
    // check.
    if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
        QCOMPARE(label->font().pixelSize(), 13);
        QVERIFY(label->font().underline());
        // Pure blue is the link colour on a light palette. On a dark one it is changed to stay
        // readable, so this comparison expects a light desktop.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }

    // Other mouse buttons are not clicks.
    QTest::mouseClick(control, Qt::RightButton);
    QVERIFY(recording.Opened->isEmpty());

    QTest::mouseClick(control, Qt::LeftButton);
    // Exactly one request per click: press and release together must not open the page twice.
    QCOMPARE(recording.Opened->size(), 1);
    QCOMPARE(recording.Opened->first().Address, address);
    QCOMPARE(recording.Opened->first().Handle, &recording.Form);

    // The window stays as it was: a link is not a way out.
    QVERIFY(recording.Form.isVisible());
}

// The real opener, with Qt's own hook in place of the desktop.
void TestFormAbout::openLinkInShellActsForItsWindow() {
    DesktopStandIn desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop, "open");
    // A failed check returns from the test early, so unhooking is left to a guard. Being declared
    // after `desktop`, it runs before that object is destroyed, and Qt is never left with a
    // handler that is gone.
    const auto unhook = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });

    QWidget asking;
    auto* control = new QPushButton(QStringLiteral("Visit"), &asking);
    QWidget other;
    asking.show();
    other.show();
    // Takes the focus away from `asking`, so that its becoming active again can only come from the
    // call under test.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    // Asked from a control inside a window that has lost the focus: that window asks.
    TOpenLink::OpenLinkInShell(control, AboutLinks::Visit);
    // Activation reaches the program through the event loop, so this waits for it instead of
    // checking once.
    QTRY_COMPARE(QApplication::activeWindow(), &asking);
    QCOMPARE(desktop.urls, QList<QUrl>{QUrl(AboutLinks::Visit)});

    // Without a window, or with one not on screen, the page still opens and no window is raised.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    TOpenLink::OpenLinkInShell(nullptr, AboutLinks::Ide);
    // Never shown, so it must be neither raised nor made visible by the request.
    QWidget hidden;
    TOpenLink::OpenLinkInShell(&hidden, AboutLinks::NSIS);
    QCOMPARE(desktop.urls,
             (QList<QUrl>{QUrl(AboutLinks::Visit), QUrl(AboutLinks::Ide), QUrl(AboutLinks::NSIS)}));
    // Skips the entry of the first request. The two later ones must have found `other` still
    // active when the page was opened.
    QCOMPARE(desktop.activeWindows.mid(1), (QList<QWidget*>{&other, &other}));
    QVERIFY(!hidden.isVisible());
}

// Controls that stand beside or around the links, where a click must do nothing.
void TestFormAbout::inertControlsOpenNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("made by") << "LabelMadeBy";
    QTest::newRow("beta tester without a site") << "LabelBetaTester2";
    QTest::newRow("scroll box") << "ScrollBoxAbout";
    QTest::newRow("scroll box contents") << "ScrollBoxAboutContent";
    QTest::newRow("credits panel") << "PanelSpecialThanks";
    QTest::newRow("category") << "LabelIcons";
    QTest::newRow("logo") << "ImageZentrovaLogo";
    QTest::newRow("header") << "LabelHeader";
    QTest::newRow("usage text") << "LabelUsageInfo";
}

void TestFormAbout::inertControlsOpenNothing() {
    QFETCH(QString, name);
    RecordingForm recording;
    recording.Form.show();
    QWidget* control = Control<QWidget>(recording.Form, name);
    QVERIFY(control);
    QTest::mouseClick(control, Qt::LeftButton);
    // The viewport covers the inside of a scroll area and receives the real clicks there, so it is
    // clicked as well.
    if (auto* area = qobject_cast<QScrollArea*>(control))
        QTest::mouseClick(area->viewport(), Qt::LeftButton);
    QVERIFY(recording.Opened->isEmpty());
    QVERIFY(recording.Form.isVisible());
    // Underlining marks a link in this window, so plain text must not have it.
    if (auto* label = qobject_cast<QLabel*>(control))
        QVERIFY(!label->font().underline());
}

void TestFormAbout::images_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    for (const char* icon :
         {"add_competitors", "save", "clear", "glum_face", "dollar_grin", "extract", "close", "info",
          "profile_load", "profile_save", "app_icon", "check_version", "visit"})
        QTest::newRow(icon) << QStringLiteral(":/images/%1.svg").arg(QLatin1String(icon)) << QSize(32, 32);
    QTest::newRow("logo") << ":/images/zentrova_logo.svg" << QSize(80, 80);
    QTest::newRow("flattr") << ":/images/donate_flattr.svg" << QSize(64, 34);
    QTest::newRow("paypal") << ":/images/donate_paypal.svg" << QSize(64, 34);
}

void TestFormAbout::images() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    // Checked first, so a picture missing from the resources is reported as that and not as a
    // failed rendering.
    QVERIFY(QFile::exists(file));
    const QImage image = QIcon(file).pixmap(size).toImage();
    QCOMPARE(image.size(), size);
    // A picture that failed to render comes out fully transparent.
    int opaque = 0;
    // Counts fully opaque pixels only; smoothed, half-transparent edges are left out.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255;
    // More than a sixteenth of the area must be opaque: over 64 of 1024 pixels for a 32 by 32
    // icon, over 400 of 6400 for the logo. The count is printed on failure.
    QVERIFY2(opaque > image.width() * image.height() / 16, qPrintable(QString::number(opaque)));
}

// Also creates the QApplication that widgets need. The include below brings in the meta-object
// code for the Q_OBJECT classes defined in this source; without it they would not link.
QTEST_MAIN(TestFormAbout)
#include "tst_form_about.moc"
