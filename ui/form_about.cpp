/*
 * Builds a fixed-size information window in its constructor: buttons and badges on the left, a
 * scrolling panel of help and credits on the right. A click goes from the button or label through
 * its own slot to OpenLink, which hands a constant address to the opener given at construction.
 * Controls outside the panel sit at absolute positions, the panel's content uses a layout, and the
 * credits inside it are placed by row number. The help texts are filled in at construction and
 * again on each show.
 */
#include "ui/form_about.h"

#include "ui/about_links.h"
#include "ui/program_style.h"

#include "sortivo/version.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace sortivo::ui {

namespace {

constexpr int LineHeight = 18;
constexpr int CategoryColumnWidth = 109;
// Fixed, not computed from the rows: the 14 rows that BuildSpecialThanks fills need 14 × 18 = 252
// pixels, and a 20th row would no longer fit.
constexpr int SpecialThanksHeight = 356;

// The element type is deduced as const char*, so lines of different lengths fit in one table and
// JoinLines can take it.
constexpr std::array AboutLines{
    "Sortivo can parse competitors",
    "from textual files and pick random winners.",
    "You can save the competitors and the winners.",
    "It is ideal for forum administrators, since",
    "the user names can be parsed and you can",
    "automatically find your competitors.",
};

constexpr std::array UsageLines{
    "a) Competitors",
    "",
    "1. Fill the \"Excluded competitors\" box first,",
    "one name per line. These names are never added.",
    "",
    "2. Press \"Add competitors\" and choose any text",
    "file, for example a forum thread saved as text.",
    "",
    "3. Each line of the file is scanned with the",
    "pattern:",
    "ParseFromSTRING_TO_FINDParse To",
    "and the STRING_TO_FIND becomes a competitor.",
    "Example: to get \"SUBSTRING\" out of the line",
    "...xyzSUBSTRINGabc...",
    "set \"xyz\" as parse from and \"abc\" as parse to.",
    "Limitation: up to one substring per line",
    "can be parsed.",
    "",
    "4. For a list made by hand, write one name per",
    "line and leave both patterns blank.",
    "",
    "5. Files holding non-ASCII names (accents,",
    "other alphabets) must be saved as UTF-8.",
    "",
    "6. You can load several files one after",
    "another; names already loaded are skipped.",
    "",
    "7. \"Save all competitors\" saves the loaded",
    "names to a text file. The saved file can be",
    "loaded again with \"Add competitors\".",
    "",
    "8. \"Clear all competitors\" deletes all the",
    "loaded competitors.",
    "",
    "b) Extractions (winners)",
    "",
    "1. Set how many winners you want, whether",
    "duplicate winners are allowed and whether",
    "the visual effect is enabled.",
    "",
    "2. Press \"Make extractions\". The winners are",
    "listed, numbered, under the date and time of",
    "the draw.",
    "",
    "3. The extraction can be saved as a text file",
    "with the \"Save all winners\" button next to",
    "\"Make extractions\".",
    "",
    "4. The X button (\"Clear all winners\") clears",
    "the extraction.",
    "",
    "5. The \"Save\" and \"Load\" buttons of the",
    "\"Profiles\" box write and read all settings",
    "(patterns, winners, options and excluded",
    "competitors) as an INI file.",
    "",
    "6. The default settings are stored in",
    "\"Settings.ini\" in the current folder: they are",
    "read at start and saved when you close Sortivo.",
    "",
    "Tip: names are compared exactly as written;",
    "letter case and spaces matter, both for the",
    "excluded list and for skipping names already",
    "loaded.",
    "",
    "Visit our site: https://zentrova.example/sortivo",
};

// N comes from the array, so a line can be added to a table without touching a count. The break
// goes between lines only: "a" and "b" give "a\r\nb", with nothing after the last.
template <std::size_t N> QString JoinLines(const std::array<const char*, N>& lines) {
    QStringList joined;
    for (const char* line : lines)
        joined << QString::fromUtf8(line);
    return joined.join(QStringLiteral("\r\n"));
}

// Changes a copy of the base font, so the family and whatever is not set here carry over. The
// pixel size replaces a size given in points.
QFont PixelFont(const QFont& base, int pixelSize, bool bold = false) {
    QFont font(base);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QPixmap Picture(const QString& resource, QSize size) {
    return QIcon(resource).pixmap(size);
}

// Plain text is forced because QLabel otherwise guesses the format and would render text that
// resembles markup. The parent owns the label, and the template makes a plain or a clickable one
// by the same steps.
template <typename Label> Label* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new Label(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Changes only the looks; the caller connects the click. It has to run before the label is
// measured, since the font set here decides the width that BuildSpecialThanks works with.
void LookLikeLink(QLabel* label) {
    QFont font = PixelFont(label->font(), 13);
    font.setUnderline(true);
    label->setFont(font);
    // The link colour is worked out inside the callback, so each run of it uses the application
    // palette of that moment.
    FollowPalette(label, [label] {
        label->setPalette(DesktopPaletteWith({{QPalette::WindowText, LinkColour(QApplication::palette())}}));
    });
    label->setCursor(Qt::PointingHandCursor);
    label->setAccessibleName(label->text());
}

} // namespace

// Qt sends the release to the widget on which the button went down, even when the pointer has left
// it since. The test against rect() therefore lets the user back out of a click by dragging away
// before letting go. Other releases keep QLabel's own handling.
void TClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// The order matters: the window's font is set before the controls are made so that they inherit
// it, the content is filled before the scroll area takes it, and FormShow comes last because it
// writes into labels that must exist. Qt deletes the controls along with the window.
TFormAbout::TFormAbout(QWidget* parent, LinkOpener opener) : QDialog(parent), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    // CustomizeWindowHint switches off the default title bar parts, so the title and the close
    // button are asked for by name. The close button must stay, because keyPressEvent swallows
    // Esc.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(555, 267);
    setFont(PixelFont(font(), 13));

    ImageZentrovaLogo = new QLabel(this);
    ImageZentrovaLogo->setObjectName(QStringLiteral("ImageZentrovaLogo"));
    ImageZentrovaLogo->setGeometry(48, 8, 80, 80);
    ImageZentrovaLogo->setPixmap(Picture(QStringLiteral(":/images/zentrova_logo.svg"), QSize(80, 80)));
    ImageZentrovaLogo->setAccessibleName(QStringLiteral("Zentrova logo"));

    LabelMadeBy = MakeLabel<QLabel>(this, "LabelMadeBy", QStringLiteral("Made by Zentrova"));
    LabelMadeBy->move(38, 96);
    // No layout manages this label, so it has to be fitted to its text by hand.
    LabelMadeBy->adjustSize();

    LabelHeader = MakeLabel<QLabel>(
        this, "LabelHeader",
        QStringLiteral("Sortivo v ") +
            QString::fromLatin1(sortivo::kVersion.data(), qsizetype(sortivo::kVersion.size())));
    LabelHeader->setFont(PixelFont(font(), 16, true));
    LabelHeader->move(248, 8);
    LabelHeader->adjustSize();

    // The buttons share everything but name, text, picture and height on the window: at y 128 and
    // 176, each 38 high, they leave 10 pixels between them.
    const auto makeButton = [this](const char* name, const QString& text, const QString& image, int y) {
        auto* button = new QPushButton(QIcon(image), text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(16, y, 144, 38);
        button->setIconSize(QSize(24, 24));
        button->setAccessibleName(text);
        // Enter must not send the user to a web page by surprise.
        button->setAutoDefault(false);
        return button;
    };
    BitBtnCheckVersion = makeButton("BitBtnCheckVersion", QStringLiteral("Check version"),
                                    QStringLiteral(":/images/check_version.svg"), 128);
    connect(BitBtnCheckVersion, &QPushButton::clicked, this, &TFormAbout::BitBtnCheckVersionClick);
    BitBtnVisit = makeButton("BitBtnVisit", QStringLiteral("Visit our site"),
                             QStringLiteral(":/images/visit.svg"), 176);
    connect(BitBtnVisit, &QPushButton::clicked, this, &TFormAbout::BitBtnVisitClick);

    // A badge has no text, so its purpose serves as both tooltip and accessible name. At x 16 and
    // 96 with a width of 64, the pair ends at 160, level with the right edge of the buttons above.
    const auto makeBadge = [this](const char* name, const QString& purpose, const QString& image, int x) {
        auto* badge = new TClickableLabel(this);
        badge->setObjectName(QString::fromLatin1(name));
        badge->setGeometry(x, 224, 64, 34);
        badge->setPixmap(Picture(image, QSize(64, 34)));
        badge->setCursor(Qt::PointingHandCursor);
        badge->setAccessibleName(purpose);
        badge->setToolTip(purpose);
        return badge;
    };
    ImageDonateFlattr = makeBadge("ImageDonateFlattr", QStringLiteral("Donate with Flattr"),
                                  QStringLiteral(":/images/donate_flattr.svg"), 16);
    connect(ImageDonateFlattr, &TClickableLabel::clicked, this, &TFormAbout::ImageDonateFlattrClick);
    ImageDonatePayPal = makeBadge("ImageDonatePayPal", QStringLiteral("Donate with PayPal"),
                                  QStringLiteral(":/images/donate_paypal.svg"), 96);
    connect(ImageDonatePayPal, &TClickableLabel::clicked, this, &TFormAbout::ImageDonatePayPalClick);

    ScrollBoxAbout = new QScrollArea(this);
    ScrollBoxAbout->setObjectName(QStringLiteral("ScrollBoxAbout"));
    ScrollBoxAbout->setGeometry(176, 40, 368, 218);
    ScrollBoxAbout->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ScrollBoxAboutContent"));
    content->setAutoFillBackground(true);
    // White with the desktop's text on a light desktop; a dark one's own colours.
    FollowPalette(ScrollBoxAbout, [this, content] {
        const BoxColours colours = AboutPanelColours(QApplication::palette());
        const QPalette panel = DesktopPaletteWith({{QPalette::Window, colours.background},
                                                   {QPalette::Base, colours.background},
                                                   {QPalette::WindowText, colours.text},
                                                   {QPalette::Text, colours.text}});
        ScrollBoxAbout->setPalette(panel);
        content->setPalette(panel);
    });
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(4, 2, 4, 4);
    stack->setSpacing(0);

    const auto addLine = [content, stack](const char* name, const QString& text, bool bold) {
        QLabel* label = MakeLabel<QLabel>(content, name, text);
        if (bold)
            label->setFont(PixelFont(label->font(), 13, true));
        label->setFixedHeight(LineHeight);
        stack->addWidget(label);
        return label;
    };
    // The label starts empty and without a fixed height; once FormShow has put the text in, the
    // layout gives it the height it needs.
    const auto addText = [content, stack](const char* name) {
        QLabel* label = MakeLabel<QLabel>(content, name, QString());
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stack->addWidget(label);
        return label;
    };
    LabelAbout = addLine("LabelAbout", QStringLiteral("About :"), true);
    LabelAboutInfo = addText("LabelAboutInfo");
    LabelSpace2 = addLine("LabelSpace2", QString(), false);
    LabelUsage = addLine("LabelUsage", QStringLiteral("Usage :"), true);
    LabelUsageInfo = addText("LabelUsageInfo");
    LabelSpace1 = addLine("LabelSpace1", QString(), false);
    LabelSpecialThanks = addLine("LabelSpecialThanks", QStringLiteral("Special thanks :"), true);

    PanelSpecialThanks = new QWidget(content);
    PanelSpecialThanks->setObjectName(QStringLiteral("PanelSpecialThanks"));
    PanelSpecialThanks->setFixedHeight(SpecialThanksHeight);
    stack->addWidget(PanelSpecialThanks);
    BuildSpecialThanks();

    // The content has no parent until here, where the scroll area becomes its owner. Its layout is
    // set beforehand, as QScrollArea requires.
    ScrollBoxAbout->setWidget(content);
    FormShow();
}

// Places the credits with a running row counter. A category does not advance it, so its first
// credit lands beside it; credit() and spacer() do. The first category and its credit share row 0,
// two more credits take rows 1 and 2, row 3 stays blank, and the next category starts at row 4, y
// = 72.
void TFormAbout::BuildSpecialThanks() {
    QWidget* panel = PanelSpecialThanks;
    int row = 0;
    int widest = 0;
    const auto category = [panel, &row](const char* name, const QString& text) {
        QLabel* label = MakeLabel<QLabel>(panel, name, text);
        label->setGeometry(0, row * LineHeight, CategoryColumnWidth, LineHeight);
        return label;
    };
    // The natural width is measured first and only then is the height set to that of a row; the
    // widest credit is remembered for the panel's minimum width.
    const auto credit = [&row, &widest](auto* label) {
        label->move(CategoryColumnWidth, row * LineHeight);
        label->adjustSize();
        label->resize(label->width(), LineHeight);
        widest = std::max(widest, label->width());
        ++row;
        return label;
    };
    const auto link = [this, panel, &credit](const char* name, const QString& text,
                                             void (TFormAbout::*click)()) {
        auto* label = MakeLabel<TClickableLabel>(panel, name, text);
        LookLikeLink(label);
        connect(label, &TClickableLabel::clicked, this, click);
        return credit(label);
    };
    const auto spacer = [&row] { ++row; };

    LabelCompilersIde = category("LabelCompilersIde", QStringLiteral("Compilers / IDE"));
    LabelCompiler = link("LabelCompiler", QStringLiteral("GCC"), &TFormAbout::LabelCompilerClick);
    LabelIde = link("LabelIde", QStringLiteral("Qt 6"), &TFormAbout::LabelIdeClick);
    LabelBuildSystem = link("LabelBuildSystem", QStringLiteral("CMake"), &TFormAbout::LabelBuildSystemClick);
    spacer();
    LabelPackers = category("LabelPackers", QStringLiteral("Packers"));
    LabelUPX = link("LabelUPX", QStringLiteral("UPX"), &TFormAbout::LabelUPXClick);
    Label7ZIP = link("Label7ZIP", QStringLiteral("7-Zip"), &TFormAbout::Label7ZIPClick);
    spacer();
    LabelInstallers = category("LabelInstallers", QStringLiteral("Installers"));
    LabelNSIS = link("LabelNSIS", QStringLiteral("NSIS"), &TFormAbout::LabelNSISClick);
    spacer();
    LabelIcons = category("LabelIcons", QStringLiteral("Icons"));
    LabelCrystalProjectIcons =
        link("LabelCrystalProjectIcons", QStringLiteral("Everaldo Coelho (Crystal Project)"),
             &TFormAbout::LabelCrystalProjectIconsClick);
    LabelNuvolaIcons = link("LabelNuvolaIcons", QStringLiteral("David Vignoni (Nuvola)"),
                            &TFormAbout::LabelNuvolaIconsClick);
    spacer();
    LabelBetaTesters = category("LabelBetaTesters", QStringLiteral("Beta testers"));
    LabelBetaTester2 = credit(MakeLabel<QLabel>(panel, "LabelBetaTester2", QStringLiteral("Tobias")));
    LabelBetaTester1 = link("LabelBetaTester1", QStringLiteral("Mirela"), &TFormAbout::LabelBetaTester1Click);

    // Children placed by hand give the panel no size hint of its own. Without this minimum the
    // scroll area would not know that a long credit needs more width.
    panel->setMinimumWidth(CategoryColumnWidth + widest);
}

QString TFormAbout::AboutText() {
    return JoinLines(AboutLines);
}

QString TFormAbout::UsageText() {
    return JoinLines(UsageLines);
}

// Runs from the constructor and from showEvent; a repeat changes nothing, because both texts are
// constant.
void TFormAbout::FormShow() {
    LabelAboutInfo->setText(AboutText());
    LabelUsageInfo->setText(UsageText());
}

// Centres the frame, title bar included, within the part of the screen that panels and docks leave
// free. This happens on each show event, so a window the user has moved is back in the centre when
// it is opened again.
void TFormAbout::showEvent(QShowEvent* event) {
    FormShow();
    if (const QScreen* desktop = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(desktop->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void TFormAbout::keyPressEvent(QKeyEvent* event) {
    // The title bar's close button is the only way out; a stray Esc must not dismiss the window.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The slots below all go through here. Latin-1 is enough for the conversion because the addresses
// they pass are plain ASCII constants.
void TFormAbout::OpenLink(const char* address) {
    opener_(this, QString::fromLatin1(address));
}

void TFormAbout::BitBtnCheckVersionClick() {
    OpenLink(AboutLinks::CheckVersion);
}
void TFormAbout::BitBtnVisitClick() {
    OpenLink(AboutLinks::Visit);
}
void TFormAbout::ImageDonateFlattrClick() {
    OpenLink(AboutLinks::DonateFlattr);
}
void TFormAbout::ImageDonatePayPalClick() {
    OpenLink(AboutLinks::DonatePayPal);
}
void TFormAbout::LabelCompilerClick() {
    OpenLink(AboutLinks::Compiler);
}
void TFormAbout::LabelIdeClick() {
    OpenLink(AboutLinks::Ide);
}
void TFormAbout::LabelBuildSystemClick() {
    OpenLink(AboutLinks::BuildSystem);
}
void TFormAbout::LabelUPXClick() {
    OpenLink(AboutLinks::UPX);
}
void TFormAbout::Label7ZIPClick() {
    OpenLink(AboutLinks::SevenZip);
}
void TFormAbout::LabelNSISClick() {
    OpenLink(AboutLinks::NSIS);
}
void TFormAbout::LabelCrystalProjectIconsClick() {
    OpenLink(AboutLinks::CrystalProjectIcons);
}
void TFormAbout::LabelNuvolaIconsClick() {
    OpenLink(AboutLinks::NuvolaIcons);
}
void TFormAbout::LabelBetaTester1Click() {
    OpenLink(AboutLinks::BetaTester1);
}

} // namespace sortivo::ui
