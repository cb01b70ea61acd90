/*
 * Runs the main window: names read from files go into pool_, a draw session picks positions in
 * that pool, and winners_ holds the lines shown for it. Commands run inside RunCommand, which
 * turns an exception into a message. A change of the pool gets a new poolVersion_, by which a
 * shown draw is known to be out of date, and an undo step puts old content and old version back
 * together. The two list boxes read their lines through callbacks, so they are set anew after a
 * change. Settings are loaded in the constructor and saved at close.
 */
#include "ui/form_main.h"

#include "competitors/competitor_file.h"
#include "extraction/draw.h"
#include "extraction/draw_record.h"
#include "extraction/random_source.h"
#include "extraction/winners_list.h"
#include "settings/ini_file.h"
#include "textio/error.h"
#include "textio/process_setup.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"
#include "ui/lines_edit.h"
#include "ui/lines_view.h"
#include "ui/pattern_edit.h"
#include "ui/program_style.h"
#include "ui/shown_text.h"
#include "ui/spin_edit.h"
#include "ui/user_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <cstdlib>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <type_traits>
#include <unordered_set>

namespace sortivo::ui {

namespace {

const QString kApplicationTitle = QStringLiteral("Sortivo");
const QString kCompetitorsHint = QStringLiteral(
    "The competitors, numbered. \"Add competitors\" or a file dropped here adds the names of a file.\n"
    "Select names and press Delete to remove them. Right-click for more:\n"
    "Remove the names in the excluded box\n"
    "Find… (Ctrl+F, or type the first letters of a name)\n"
    "Undo (Ctrl+Z)\n"
    "Save names-only list… (Ctrl+Shift+L)");
const QString kWinnersHint = QStringLiteral("The winners of the last draw, numbered under its time.\n\n"
                                            "For a draw anyone can check, right-click here:\n"
                                            "Draw from a public seed… (Ctrl+Shift+E)\n"
                                            "Replace this winner (Ctrl+R)\n"
                                            "Save draw record… (Ctrl+Shift+S)\n"
                                            "Save names-only list… (Ctrl+Shift+L)\n\n"
                                            "And for the next round:\n"
                                            "Next round without these winners (Ctrl+Shift+N)\n"
                                            "Find… (Ctrl+F), Undo (Ctrl+Z)");

// Ctrl+Z takes back this many steps at most; each may hold a whole list.
constexpr size_t kUndoSteps = 20;
// A question about names shows this many of them.
constexpr size_t kNamesShown = 5;

constexpr std::string_view kNoDrawMessage = "Make a draw first";
constexpr std::string_view kPoolChangedMessage =
    "The competitors have changed since this draw: make a new draw first";
constexpr std::string_view kNoWinnerLineMessage =
    "Select the line of the winner to replace in the winners box";

// The widest line's first bytes are enough to size a box's scroll range: the
// box shows no more of a line than that.
constexpr size_t kWidestProbe = LinesView::kMaxShownBytes + 1;

// The window's designed fonts are for an application font of up to 13 px. A
// larger one, the user asking for larger text, scales them all with it, and
// the layouts make room.
double FontScale() {
    // The factor does not go below 1: a 16 px application font gives about 1.23, while a 10 px one
    // gives 1.0, so a small font cannot shrink the designed sizes. QFontInfo tells the pixel size
    // in use even when the font was asked for in points.
    return std::max(1.0, QFontInfo(QApplication::font()).pixelSize() / 13.0);
}

// With a 16 px application font, a designed width of 80 becomes 80 × 16 / 13 = 98.46, rounded to
// 98.
int Scaled(int designed) {
    return qRound(designed * FontScale());
}

// Starts from the application font, so the family follows the desktop. The scale is worked out at
// the moment of the call and not tracked later, which is why ApplyDesignedFonts has to run again
// when the font changes.
QFont PixelFont(int pixels, bool bold) {
    QFont font = QApplication::font();
    font.setPixelSize(Scaled(pixels));
    font.setBold(bold);
    return font;
}

// An add that runs longer than this shows its progress, with a Cancel button.
constexpr qint64 kProgressAfterMs = 500;
// While the progress shows, the window handles its events this often.
constexpr qint64 kEventsEveryMs = 30;

// The progress of one "Add competitors": nothing for the first half second,
// then a progress dialog that is kept up to date, keeps the window answering
// (repaints, moves; the dialog is modal, so no command can start meanwhile)
// and stops the read when the user cancels.
class AddProgress final : public ReadProgress {
  public:
    // The clock starts here, so the object is to be made right before the read it measures. It
    // keeps a reference to the path, whose string has to outlive it.
    AddProgress(UserDialogs& dialogs, QWidget* window, const std::string& path)
        : dialogs_(dialogs), window_(window), path_(path) {
        clock_.start();
    }

    // Returning false asks the read to stop. For the first 500 ms only the clock is looked at.
    // After that the dialog is made once, with events handled immediately so that it appears, and
    // later calls handle events at most about every 30 ms, however often the reader reports.
    bool Continue(uint64_t done, uint64_t total) override {
        if (!dialog_) {
            if (clock_.elapsed() < kProgressAfterMs)
                return true;
            const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path_))).fileName();
            dialog_ = dialogs_.showProgress(window_, kApplicationTitle,
                                            QStringLiteral("Adding competitors from %1").arg(name));
            sinceEvents_.start();
            QCoreApplication::processEvents();
        }
        dialog_->setProgress(done, total);
        if (sinceEvents_.elapsed() >= kEventsEveryMs) {
            QCoreApplication::processEvents();
            sinceEvents_.restart();
        }
        return !dialog_->wasCancelled();
    }

    // Lets a caller take the dialog away before this object is destroyed. AddCompetitorsFromFile
    // does so after a cancel, so that its message does not compete with a modal progress dialog
    // that is still open.
    void Close() { dialog_.reset(); }

  private:
    UserDialogs& dialogs_;
    QWidget* window_;
    const std::string& path_;
    QElapsedTimer clock_, sinceEvents_;
    std::unique_ptr<ProgressDialog> dialog_;
};

// A button without a caption shows just a picture, so its hint becomes the accessible name; a
// screen reader would otherwise have nothing to announce.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        const char* image) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setAccessibleName(text.isEmpty() ? hint : text);
    button->setIcon(QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(image))));
    button->setIconSize(QSize(24, 24));
    button->setAutoDefault(true); // Enter and Return press the focused button, as Space does
    return button;
}

// A layout item that is `width` × `height` and gives way to nothing: the
// designed gaps and margins between controls.
QSpacerItem* Gap(int width, int height = 0) {
    return new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The designed room of a control placed by its top-left corner: `item` (a
// control or a layout) at its natural size, `top` pixels down in a cell at
// least `width` × `height`, with at least `gap` pixels clear after it. A
// larger font or a longer text widens the cell, pushing what follows.
template <class Item> QLayout* Room(Item* item, int width, int height, int top = 0, int gap = 0) {
    auto* room = new QGridLayout;
    room->setContentsMargins(0, top, gap, 0);
    room->setSpacing(0);
    // Widgets and layouts enter a grid through different calls, and only the call that fits Item
    // may be compiled.
    if constexpr (std::is_base_of_v<QWidget, Item>)
        room->addWidget(item, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    else
        room->addLayout(item, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    // The gap and the top are margins of the grid, so they are taken off the cell. A room of 21 ×
    // 25 with a top of 7 and a gap of 3 has a cell of at least 18 × 18 and still measures 21 × 25
    // in all.
    room->setColumnMinimumWidth(0, width - gap);
    room->setRowMinimumHeight(0, height - top);
    return room;
}

// The least room between a label and the box it names.
constexpr int kLabelGap = 3;

// `inner` in a layout that is at least `width` × `height`: a box's designed
// client area.
QLayout* AtLeast(QLayout* inner, int width, int height) {
    auto* outer = new QGridLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(inner, 0, 0);
    outer->setColumnMinimumWidth(0, width);
    outer->setRowMinimumHeight(0, height);
    return outer;
}

// A row of a layout, its items laid left to right without spacing of their
// own; what the row has beyond them goes after the last.
QHBoxLayout* Row() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

QVBoxLayout* Column() {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// A control of designed size that grows only as far as its own contents need:
// buttons wider for a longer caption or a larger font, boxes taller for a
// taller line.
void Designed(QWidget* widget, int w, int h) {
    widget->setMinimumSize(w, h);
}

// "1 line read", "2 lines read": a count with the noun that fits it.
QString Counted(size_t n, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so zero reads "0 names added". The number is written with
    // the group separators of the default locale.
    return QStringLiteral("%1 %2").arg(QLocale().toString(qulonglong(n)), QLatin1String(n == 1 ? one : many));
}

// A file's name and what follows it on one line of `width` pixels: the name
// is shortened in the middle when the whole is too long.
QString NameAndRest(const QString& fileName, const QString& rest, const QFontMetrics& metrics, int width) {
    // Only the name gives way: with 200 pixels in all and a rest of 120, the name is shortened to
    // fit 80. When the rest alone is too wide, the room for the name is held at 0 instead of going
    // negative.
    return metrics.elidedText(fileName, Qt::ElideMiddle,
                              std::max(width - metrics.horizontalAdvance(rest), 0)) +
           rest;
}

// What the last "Add competitors" did, shown under the competitors box in
// three lines of `width` pixels: the file and its lines; what became of the
// lines that held a name; what was left out. A table's summary counts its
// rows after the header rather than lines; with repeats as tickets (or a
// ticket column) it counts the repeats that became tickets instead of the
// ones dropped; a row of a ticket column with 0 counts as without a name.
QString AddSummaryText(const QString& fileName, const ParseSummary& summary, bool table,
                       bool repeatsAreTickets, const QFontMetrics& metrics, int width) {
    // What is left are the lines that offered no name: 10 lines with 7 names offered leave 3. The
    // subtraction is unsigned, so offered() must not exceed the number of lines.
    const size_t without = summary.lines - summary.names.offered();
    // The values go in through a single arg() call. With one call after another, a file name that
    // contains "%2" would be taken for a place to fill in.
    return QStringLiteral("%1\n%2, %3\n%4, %5")
        .arg(NameAndRest(fileName,
                         QStringLiteral(": ") + (table ? Counted(summary.lines, "row read", "rows read")
                                                       : Counted(summary.lines, "line read", "lines read")),
                         metrics, width),
             Counted(summary.names.added, "name added", "names added"),
             repeatsAreTickets ? Counted(summary.names.tickets, "repeat turned into a ticket",
                                         "repeats turned into tickets")
                               : Counted(summary.names.repeats, "repeat dropped", "repeats dropped"),
             Counted(summary.names.excluded, "excluded", "excluded"),
             table ? Counted(without, "row without a name", "rows without a name")
                   : Counted(without, "line without a name", "lines without a name"));
}

// An add that an error stopped part-way: the names read before it stay.
QString StoppedAddText(const QString& fileName, size_t added, const QFontMetrics& metrics, int width) {
    return QStringLiteral("%1\n%2 before the error")
        .arg(NameAndRest(fileName, QStringLiteral(": an error stopped the add"), metrics, width),
             Counted(added, "name added", "names added"));
}

// The tickets of a competitor who holds more than one, after its name in the
// competitors box: " (3 tickets)".
std::string TicketsSuffix(uint64_t tickets) {
    return tickets > 1 ? " (" + std::to_string(tickets) + " tickets)" : std::string();
}

// A name in a message: its first bytes, and something to see when it is empty.
QString NameInMessage(std::string_view name) {
    constexpr size_t kShown = 60;
    if (name.empty())
        return QStringLiteral("(an empty name)");
    if (name.size() <= kShown)
        return DecodedText(name);
    size_t cut = kShown;
    // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx, so the cut does not
    // split a character. If one character fills bytes 59 to 61, byte 60 is a continuation byte,
    // the cut moves to 59 and the character is left out whole.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return DecodedText(name.substr(0, cut)) + QChar(0x2026);
}

// Hands the widget back with its own type, so that making, naming and assigning a control fit in
// one expression.
template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The locale's time separator: the first character after the hours in its
// time format, ':' when it has none.
char LocaleTimeSeparator() {
    const QByteArray format = QLocale::system().timeFormat(QLocale::ShortFormat).toUtf8();
    return TimeSeparatorFromFormat(std::string_view(format.constData(), static_cast<size_t>(format.size())));
}

} // namespace

// Services left empty get working defaults before anything uses them. The controls are built next,
// and FormCreate runs last because it writes the stored settings into them and may have to report
// an error through dialogs_.
TFormMain::TFormMain(FormMainServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      OpenDialogAddPlayers(TFileDialog::Kind::Open, QStringLiteral("Open competitors text file"), {}, {}),
      SaveDialogPlayers(TFileDialog::Kind::Save, QStringLiteral("Save competitors as"),
                        QStringLiteral("txt|*.txt"), QStringLiteral(".txt")),
      SaveDialogWinners(TFileDialog::Kind::Save, QStringLiteral("Save winners as"),
                        QStringLiteral("txt|*.txt"), QStringLiteral(".txt")),
      OpenDialogProfileLoad(TFileDialog::Kind::Open, QStringLiteral("Load new profile"),
                            QStringLiteral("ini|*.ini"), QStringLiteral(".ini")),
      SaveDialogProfileSave(TFileDialog::Kind::Save, QStringLiteral("Save profile as"),
                            QStringLiteral("ini|*.ini"), QStringLiteral(".ini")),
      SaveDialogDrawRecord(TFileDialog::Kind::Save, QStringLiteral("Save draw record as"),
                           QStringLiteral("txt|*.txt"), QStringLiteral(".txt")),
      SaveDialogNamesList(TFileDialog::Kind::Save, QStringLiteral("Save names-only list as"),
                          QStringLiteral("txt|*.txt"), QStringLiteral(".txt")),
      services_(std::move(services)) {
    // Dialogs passed in are only borrowed and have to outlive the window; without them the window
    // makes and owns a set of its own.
    if (services_.dialogs) {
        dialogs_ = services_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<QtUserDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    if (!services_.now)
        services_.now = [] { return std::chrono::system_clock::now(); };
    // The header's time is the record's instant unless a clock of its own is given.
    if (!services_.pause)
        services_.pause = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    // _Exit ends the process without running destructors or exit handlers, so nothing more is
    // saved once the user has chosen to kill the program.
    if (!services_.terminate)
        services_.terminate = [] { std::_Exit(EXIT_FAILURE); };
    // A separator of zero in the services means that none was given; then the locale decides.
    timeSeparator_ = services_.timeSeparator ? services_.timeSeparator : LocaleTimeSeparator();
    // Kept from the start because Settings.ini is looked for in this folder both now and at close,
    // even if the current directory has changed in between.
    startupDirectory_ = CurrentDirectory(); // as bytes: a folder's name need not be UTF-8

    BuildControls();
    FormCreate();
}

// The draw the winners box shows, and what its record and replacements need.
struct TFormMain::DrawState {
    std::unique_ptr<DrawSession> session;
    std::optional<std::string> seed;         // empty for the system source
    std::optional<DrandBeacon> beacon;       // the drand beacon the seed is the randomness of
    std::optional<Sha256Digest> fingerprint; // a system draw's is computed when a record needs it
    std::chrono::system_clock::time_point when;
    std::string header;
    // Compared with poolVersion_ before a record or a replacement: the session's picks are
    // positions in the pool, and after a change the same position can hold another name.
    uint64_t poolVersion = 0;       // the pool it was drawn from
    // These are copies, so NextRound still knows who won after the competitors have been removed
    // or cleared.
    std::vector<std::string> names; // per line from 1: the name drawn
};

// Defined after DrawState, because deleting the draw that draw_ owns needs the complete type.
TFormMain::~TFormMain() = default;

// Makes the controls first, then lays them out, then sets the Tab order and connects the buttons.
// BuildLayouts needs the controls to exist, and BuildDrawActions is called in the middle, once
// both list boxes are there to carry its menu entries.
void TFormMain::BuildControls() {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Sortivo By Zentrova"));
    setWindowIcon(QIcon(QStringLiteral(":/images/app_icon.svg")));
    setAcceptDrops(true);

    // Competitors
    GroupBoxPlayers = Named(new QGroupBox(QStringLiteral("Competitors"), this), "GroupBoxPlayers");
    BitBtnAddCompetitors =
        MakeButton(GroupBoxPlayers, "BitBtnAddCompetitors", QStringLiteral("Add competitors"),
                   QStringLiteral("Load a competitor file"), "add_competitors");
    Designed(BitBtnAddCompetitors, 172, 37);
    BitBtnSaveCompetitors = MakeButton(GroupBoxPlayers, "BitBtnSaveCompetitors", {},
                                       QStringLiteral("Save all competitors"), "save");
    Designed(BitBtnSaveCompetitors, 37, 37);
    BitBtnClearAllCompetitors = MakeButton(GroupBoxPlayers, "BitBtnClearAllCompetitors", {},
                                           QStringLiteral("Clear all competitors"), "clear");
    Designed(BitBtnClearAllCompetitors, 37, 37);
    Image1 = Named(new QLabel(GroupBoxPlayers), "Image1");
    Image1->setPixmap(QIcon(QStringLiteral(":/images/glum_face.svg")).pixmap(26, 26));
    Image1->setFixedSize(26, 28);
    MemoPlayers = Named(new LinesView(GroupBoxPlayers), "MemoPlayers");
    MemoPlayers->setAccessibleName(QStringLiteral("Competitors"));
    MemoPlayers->setToolTip(kCompetitorsHint);
    // The box takes the room the header and the status leave it.
    MemoPlayers->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    LabelCompetitorsStatus = Named(new QLabel(GroupBoxPlayers), "LabelCompetitorsStatus");
    LabelCompetitorsStatus->setWordWrap(true);
    // File names and competitors' names appear in this label, so anything in them that resembles
    // markup has to be shown as written.
    LabelCompetitorsStatus->setTextFormat(Qt::PlainText);
    LabelCompetitorsStatus->hide();
    // As wide as the box; its lines are fitted to that width.
    LabelCompetitorsStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Winners
    GroupBoxWinners = Named(new QGroupBox(QStringLiteral("Winners"), this), "GroupBoxWinners");
    BitBtnMakeExtractions =
        MakeButton(GroupBoxWinners, "BitBtnMakeExtractions", QStringLiteral("Make extractions"),
                   QStringLiteral("Extract winners"), "extract");
    // Replaces the short hint set by MakeButton. The accessible name remains the caption.
    BitBtnMakeExtractions->setToolTip(
        QStringLiteral("Extract winners\n\n"
                       "For a draw anyone can check, right-click the winners box:\n"
                       "Draw from a public seed… (Ctrl+Shift+E)\n"
                       "Replace this winner (Ctrl+R)\n"
                       "Save draw record… (Ctrl+Shift+S)\n"
                       "Save names-only list… (Ctrl+Shift+L)"));
    Designed(BitBtnMakeExtractions, 172, 37);
    BitBtnSaveWinners =
        MakeButton(GroupBoxWinners, "BitBtnSaveWinners", {}, QStringLiteral("Save all winners"), "save");
    Designed(BitBtnSaveWinners, 37, 37);
    BitBtnClearAllWinners = MakeButton(GroupBoxWinners, "BitBtnClearAllWinners", {},
                                       QStringLiteral("Clear all winners"), "clear");
    Designed(BitBtnClearAllWinners, 37, 37);
    Image2 = Named(new QLabel(GroupBoxWinners), "Image2");
    Image2->setPixmap(QIcon(QStringLiteral(":/images/dollar_grin.svg")).pixmap(26, 26));
    Image2->setFixedSize(26, 28);
    MemoWinners = Named(new LinesView(GroupBoxWinners), "MemoWinners");
    MemoWinners->setAccessibleName(QStringLiteral("Winners"));
    MemoWinners->setToolTip(kWinnersHint);
    FollowPalette(MemoWinners, [this] {
        const BoxColours colours = WinnersColours(QApplication::palette());
        MemoWinners->setPalette(
            DesktopPaletteWith({{QPalette::Base, colours.background}, {QPalette::Text, colours.text}}));
    });
    MemoWinners->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    BuildDrawActions();

    // Settings
    GroupBoxSettings = Named(new QGroupBox(QStringLiteral("Settings"), this), "GroupBoxSettings");
    LabelParseFrom = Named(new QLabel(QStringLiteral("Parse from :"), GroupBoxSettings), "LabelParseFrom");
    EditParseFrom = Named(new PatternEdit(QStringLiteral(">by *"), GroupBoxSettings), "EditParseFrom");
    EditParseFrom->setAccessibleName(QStringLiteral("Parse from"));
    EditParseFrom->setPlaceholderText(QStringLiteral("e.g. by"));
    EditParseFrom->setToolTip(QStringLiteral(
        "The text just before a name on each line of a competitor file.\n"
        "On the line \"Reply by Ann on Monday\", \"by \" here and \" on\" in \"to\" give Ann.\n"
        "Leading and trailing spaces count, and are marked with a dot on orange.\n"
        "Empty: the name starts the line."));
    LabelParseTo = Named(new QLabel(QStringLiteral("to"), GroupBoxSettings), "LabelParseTo");
    EditParseTo = Named(new PatternEdit(GroupBoxSettings), "EditParseTo");
    EditParseTo->setAccessibleName(QStringLiteral("Parse to"));
    EditParseTo->setPlaceholderText(QStringLiteral("e.g. on"));
    EditParseTo->setToolTip(QStringLiteral(
        "The text just after a name, looked for after \"Parse from\".\n"
        "On the line \"Reply by Ann on Monday\", \"by \" in \"Parse from\" and \" on\" here give Ann.\n"
        "Leading and trailing spaces count, and are marked with a dot on orange.\n"
        "Empty: the name runs to the end of the line."));
    KeepSingleLine(EditParseFrom);
    KeepSingleLine(EditParseTo);
    // A pattern has no length limit; the edit's own default would cut it at
    // 32,767 characters without a word.
    EditParseFrom->setMaxLength(std::numeric_limits<int>::max());
    EditParseTo->setMaxLength(std::numeric_limits<int>::max());
    LabelHowManyWinners =
        Named(new QLabel(QStringLiteral("How many winners :"), GroupBoxSettings), "LabelHowManyWinners");
    SpinEditHowManyWinners = Named(new TSpinEdit(GroupBoxSettings), "SpinEditHowManyWinners");
    // The lower limit of 1 also keeps the value positive, so that the draws can cast it to
    // uint32_t without changing it.
    SpinEditHowManyWinners->setRange(1, 99999);
    SpinEditHowManyWinners->setValue(100);
    SpinEditHowManyWinners->setAccessibleName(QStringLiteral("How many winners"));
    SpinEditHowManyWinners->setToolTip(
        QStringLiteral("How many winners \"Make extractions\" draws, 1 to 99999"));
    CheckBoxAllowDuplicateWinners =
        Named(new QCheckBox(QStringLiteral("Allow duplicate winners"), GroupBoxSettings),
              "CheckBoxAllowDuplicateWinners");
    CheckBoxAllowDuplicateWinners->setToolTip(
        QStringLiteral("Checked: every pick is drawn from all competitors, so one can win more than once\n"
                       "and there can be more winners than competitors.\n"
                       "Unchecked: every winner is a different competitor."));
    CheckBoxEnableVisualEffect =
        Named(new QCheckBox(QStringLiteral("Enable visual effect"), GroupBoxSettings),
              "CheckBoxEnableVisualEffect");
    CheckBoxEnableVisualEffect->setToolTip(QStringLiteral("Flash the winners box red twice before the draw"));
    CheckBoxRepeatsAreTickets =
        Named(new QCheckBox(QStringLiteral("Repeats are extra tickets"), GroupBoxSettings),
              "CheckBoxRepeatsAreTickets");
    CheckBoxRepeatsAreTickets->setToolTip(
        QStringLiteral("Checked: a name found again (another line of the file, another file) gives its\n"
                       "competitor one more ticket instead of being dropped, and every draw picks\n"
                       "competitors with chances that follow their tickets.\n"
                       "It applies to the next \"Add competitors\"; the competitors box shows the tickets."));
    LabelExcludedCompetitors =
        Named(new QLabel(QStringLiteral("Excluded competitors (one per line) :"), GroupBoxSettings),
              "LabelExcludedCompetitors");
    auto* excludedMemo = new LinesEdit(GroupBoxSettings);
    excludedMemo->onFilesDropped = [this](const std::vector<std::string>& paths) {
        // Each file is its own command: a failed one is reported and the rest
        // still come in.
        for (const std::string& path : paths)
            RunCommand([this, &path] { AddExcludedFromFile(path); });
    };
    MemoExcludedCompetitors = Named(excludedMemo, "MemoExcludedCompetitors");
    MemoExcludedCompetitors->setAccessibleName(QStringLiteral("Excluded competitors"));
    MemoExcludedCompetitors->setToolTip(QStringLiteral(
        "Names that never become competitors, one per line, exactly as they are cut out of the file.\n"
        "Fill it before \"Add competitors\". A text file dropped here adds its lines."));
    FollowPalette(MemoExcludedCompetitors, [this] {
        MemoExcludedCompetitors->setPalette(
            DesktopPaletteWith({{QPalette::Text, ExcludedTextColour(QApplication::palette())}}));
    });

    // Bottom row
    BitBtnClose = MakeButton(this, "BitBtnClose", QStringLiteral("Close"), QStringLiteral("Close"), "close");
    Designed(BitBtnClose, 101, 37);
    BitBtnInfo =
        MakeButton(this, "BitBtnInfo", QStringLiteral("Info"), QStringLiteral("Information"), "info");
    Designed(BitBtnInfo, 101, 37);
    GroupBoxProfiles = Named(new QGroupBox(QStringLiteral("Profiles"), this), "GroupBoxProfiles");
    BitBtnProfileLoad = MakeButton(GroupBoxProfiles, "BitBtnProfileLoad", QStringLiteral("Load"),
                                   QStringLiteral("Load the settings from a profile file"), "profile_load");
    Designed(BitBtnProfileLoad, 101, 37);
    BitBtnProfileSave = MakeButton(GroupBoxProfiles, "BitBtnProfileSave", QStringLiteral("Save"),
                                   QStringLiteral("Save the settings to a profile file"), "profile_save");
    Designed(BitBtnProfileSave, 101, 37);

    BuildLayouts();

    const QList<QWidget*> tabOrder = {BitBtnAddCompetitors,
                                      BitBtnSaveCompetitors,
                                      BitBtnClearAllCompetitors,
                                      MemoPlayers,
                                      BitBtnMakeExtractions,
                                      BitBtnSaveWinners,
                                      BitBtnClearAllWinners,
                                      MemoWinners,
                                      EditParseFrom,
                                      EditParseTo,
                                      SpinEditHowManyWinners,
                                      CheckBoxAllowDuplicateWinners,
                                      CheckBoxEnableVisualEffect,
                                      CheckBoxRepeatsAreTickets,
                                      MemoExcludedCompetitors,
                                      BitBtnClose,
                                      BitBtnInfo,
                                      BitBtnProfileLoad,
                                      BitBtnProfileSave};
    // Each control is linked to the next, so the order of the list is the order of the Tab key. A
    // new control needs a place in the list to be reached where the user expects it.
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    connect(BitBtnAddCompetitors, &QPushButton::clicked, this, &TFormMain::ButtonAddPlayersClick);
    connect(BitBtnSaveCompetitors, &QPushButton::clicked, this, &TFormMain::BitBtnSaveCompetitorsClick);
    connect(BitBtnClearAllCompetitors, &QPushButton::clicked, this, &TFormMain::ButtonRemoveAllPlayersClick);
    connect(BitBtnMakeExtractions, &QPushButton::clicked, this, &TFormMain::ButtonMakeExtractionsClick);
    connect(BitBtnSaveWinners, &QPushButton::clicked, this, &TFormMain::BitBtnSaveWinnersClick);
    connect(BitBtnClearAllWinners, &QPushButton::clicked, this, &TFormMain::ButtonClearAllExtractionsClick);
    connect(BitBtnProfileLoad, &QPushButton::clicked, this, &TFormMain::BitBtnProfileLoadClick);
    connect(BitBtnProfileSave, &QPushButton::clicked, this, &TFormMain::BitBtnProfileSaveClick);
    connect(BitBtnInfo, &QPushButton::clicked, this, &TFormMain::BitBtnInfoClick);
    connect(BitBtnClose, &QPushButton::clicked, this, &TFormMain::BitBtnCloseClick);
}

// Runs while the window is being laid out and again after a change of the application font. It
// therefore sets sizes worked out from the designed ones; scaling the current sizes would make the
// controls grow with each run.
void TFormMain::ApplyDesignedFonts() {
    GroupBoxPlayers->setFont(PixelFont(13, true));
    LabelCompetitorsStatus->setFont(PixelFont(11, false));
    GroupBoxWinners->setFont(PixelFont(13, true));
    GroupBoxSettings->setFont(PixelFont(13, false));
    LabelHowManyWinners->setFont(PixelFont(13, true));
    LabelExcludedCompetitors->setFont(PixelFont(13, true));
    MemoExcludedCompetitors->setFont(PixelFont(13, true));
    GroupBoxProfiles->setFont(PixelFont(13, false));
    // The boxes keep their designed widths, scaled with the font.
    EditParseFrom->setFixedWidth(Scaled(80));
    EditParseTo->setFixedWidth(Scaled(80));
    SpinEditHowManyWinners->setFixedWidth(Scaled(65));
}

// The base class goes first, so the window's own reaction to the new font is over before the
// designed fonts are put on top of it.
bool TFormMain::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The desktop's font changed while the program runs.
    if (event->type() == QEvent::ApplicationFontChange)
        ApplyDesignedFonts();
    return handled;
}

// Works from the inside out: the two list boxes through one shared lambda, then the settings, the
// profiles and finally the window around them. Differences such as 205 - 184 are written as
// designed coordinates, the start of the next control less the start of this one, so a cell can be
// compared directly with its neighbours.
void TFormMain::BuildLayouts() {
    // Competitors and winners: the buttons in a row over the box, the face
    // beside them. `clearTop` and `faceTop` are the designed tops.
    const auto header = [](QGroupBox* box, QLabel* face, int faceTop, QPushButton* command, QPushButton* save,
                           QPushButton* clear, int clearTop, QWidget* lines, QWidget* status) {
        QHBoxLayout* buttons = Row();
        buttons->addItem(Gap(6));
        buttons->addLayout(Room(face, 0, 0, faceTop));
        buttons->addItem(Gap(6));
        buttons->addLayout(Room(command, 0, 0, 4));
        buttons->addItem(Gap(4));
        buttons->addLayout(Room(save, 0, 0, 4));
        buttons->addItem(Gap(3));
        buttons->addLayout(Room(clear, 0, 0, clearTop));
        buttons->addItem(Gap(5));
        buttons->addStretch();
        QVBoxLayout* layout = Column();
        box->setLayout(AtLeast(layout, 296, 294));
        layout->addLayout(buttons);
        layout->addItem(Gap(0, 7));
        // The box takes what the status under it leaves: all of the room
        // while there is nothing to say.
        auto* boxAndStatus = new QVBoxLayout;
        boxAndStatus->setSpacing(2);
        boxAndStatus->addWidget(lines, 1);
        if (status)
            boxAndStatus->addWidget(status);
        layout->addLayout(boxAndStatus, 1);
    };
    header(GroupBoxPlayers, Image1, 12, BitBtnAddCompetitors, BitBtnSaveCompetitors,
           BitBtnClearAllCompetitors, 4, MemoPlayers, LabelCompetitorsStatus);
    header(GroupBoxWinners, Image2, 13, BitBtnMakeExtractions, BitBtnSaveWinners, BitBtnClearAllWinners, 3,
           MemoWinners, nullptr);

    // Settings: the patterns, the number of winners and the check boxes on
    // the left, each row as designed; the excluded names on the right.
    for (QWidget* edit : {static_cast<QWidget*>(EditParseFrom), static_cast<QWidget*>(EditParseTo)})
        edit->setMinimumHeight(25);
    SpinEditHowManyWinners->setMinimumHeight(25);
    ApplyDesignedFonts();
    // "to" stays where it is designed when "Parse from :" needs a little
    // more than its room.
    QHBoxLayout* parseFrom = Row();
    parseFrom->addLayout(Room(LabelParseFrom, 94 - 14, 25, 7, kLabelGap));
    parseFrom->addWidget(EditParseFrom);
    parseFrom->addStretch();
    QHBoxLayout* patterns = Row();
    patterns->addItem(Gap(14));
    patterns->addLayout(Room(parseFrom, 184 - 14, 25, 0, kLabelGap));
    patterns->addLayout(Room(LabelParseTo, 205 - 184, 25, 7, kLabelGap));
    patterns->addWidget(EditParseTo);
    QHBoxLayout* howMany = Row();
    howMany->addItem(Gap(14));
    howMany->addLayout(Room(LabelHowManyWinners, 158 - 14, 25, 7, kLabelGap));
    howMany->addWidget(SpinEditHowManyWinners);
    // "Repeats are extra tickets" has a row of its own under the designed
    // two, as far down as they are apart.
    const struct {
        QCheckBox* box;
        int height; // to the next row
    } checks[] = {{CheckBoxAllowDuplicateWinners, 28},
                  {CheckBoxEnableVisualEffect, 28},
                  {CheckBoxRepeatsAreTickets, 22}};
    QVBoxLayout* left = Column();
    left->addItem(Gap(304)); // the designed width of the column
    left->addLayout(patterns);
    left->addItem(Gap(0, 32 - 25));
    left->addLayout(howMany);
    // The second row starts at 32 and is 25 high, and the check boxes start at 60, which leaves 60
    // - 32 - 25 = 3 pixels between them.
    left->addItem(Gap(0, 60 - 32 - 25));
    for (const auto& check : checks) {
        QHBoxLayout* row = Row();
        row->addItem(Gap(14));
        row->addLayout(Room(check.box, 0, check.height));
        left->addLayout(row);
    }
    // Clear of the excluded box when a larger font widens the rows.
    for (QHBoxLayout* row : left->findChildren<QHBoxLayout*>(Qt::FindDirectChildrenOnly)) {
        // Only direct children of the column are visited: the two rows of edits and the three of
        // check boxes. The row parseFrom lies deeper, inside a room of its own, and must not get a
        // second stretch and gap.
        row->addStretch();
        row->addItem(Gap(8));
    }
    left->addStretch();

    MemoExcludedCompetitors->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    MemoExcludedCompetitors->setMinimumSize(296, 80);
    QVBoxLayout* right = Column();
    right->addLayout(Room(LabelExcludedCompetitors, 0, 24));
    right->addWidget(MemoExcludedCompetitors, 1);
    right->addItem(Gap(0, 6));

    QHBoxLayout* settings = Row();
    GroupBoxSettings->setLayout(settings);
    settings->addLayout(left);
    settings->addLayout(right, 1);

    // Profiles
    QHBoxLayout* profileButtons = Row();
    profileButtons->addItem(Gap(8));
    profileButtons->addWidget(BitBtnProfileLoad);
    // This gap takes whatever width the box gets beyond its least, so the two buttons stay at its
    // ends. They are at least 142 - 109 = 33 pixels apart, 109 being where the first one ends (8 +
    // 101).
    profileButtons->addItem(new QSpacerItem(142 - 109, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    profileButtons->addWidget(BitBtnProfileSave);
    profileButtons->addItem(Gap(9));
    QVBoxLayout* profiles = Column();
    GroupBoxProfiles->setLayout(AtLeast(profiles, 252, 46));
    profiles->addLayout(profileButtons);
    profiles->addStretch();

    // The window: the two lists side by side, the settings under them, and
    // the bottom row with "Close" and "Info" level with the profile buttons.
    QHBoxLayout* lists = Row();
    lists->addItem(Gap(8));
    lists->addWidget(GroupBoxPlayers);
    lists->addItem(Gap(4));
    lists->addWidget(GroupBoxWinners);
    lists->addItem(Gap(6));
    QHBoxLayout* settingsRow = Row();
    settingsRow->addItem(Gap(8));
    settingsRow->addWidget(GroupBoxSettings);
    settingsRow->addItem(Gap(6));
    QHBoxLayout* bottom = Row();
    bottom->addItem(Gap(8));
    bottom->addLayout(Room(BitBtnClose, 0, 0, 16));
    bottom->addItem(new QSpacerItem(184 - 109, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    bottom->addWidget(GroupBoxProfiles);
    bottom->addItem(new QSpacerItem(512 - 440, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    bottom->addLayout(Room(BitBtnInfo, 0, 0, 16));
    bottom->addItem(Gap(5));
    QVBoxLayout* window = Column();
    setLayout(window);
    window->addItem(Gap(0, 8));
    window->addLayout(lists);
    window->addLayout(settingsRow);
    window->addItem(Gap(0, 2));
    window->addLayout(bottom);
    window->addItem(Gap(0, 7));
    // The user does not resize the window: it is as large as its layout
    // asks, the designed size at the designed font.
    window->setSizeConstraint(QLayout::SetFixedSize);
    window->activate();
    // Each box lays out its own controls; done now, they are in place before
    // the window first shows, for what measures them (the status's lines).
    for (QGroupBox* box : {GroupBoxPlayers, GroupBoxWinners, GroupBoxSettings, GroupBoxProfiles})
        box->layout()->activate();
    // The status is laid out once it has something to say; until then it
    // waits, hidden, over the foot of the box.
    const QRect lines = MemoPlayers->geometry();
    // QRect::bottom() is the last pixel row inside the rectangle, so a label that starts 15 above
    // it and is 16 high ends exactly on that row.
    LabelCompetitorsStatus->setGeometry(lines.left(), lines.bottom() - 15, lines.width(), 16);
}

// ---- shared services --------------------------------------------------------

bool TFormMain::RunCommand(const std::function<void()>& command) {
    // The result tells whether the command ran to its end, and FormClose passes it on to decide
    // about closing. A command that tells the user something and returns early still counts as
    // run. The specific handlers stand before the one for std::exception, which would otherwise
    // take a FileError and lose its path.
    QString message;
    QString fileLine;
    try {
        command();
        return true;
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Out of memory");
    } catch (const FileError& e) {
        message = QString::fromUtf8(e.what());
        fileLine = DecodedText(FileReportLine(e.what(), e.path()));
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ReportError(message, fileLine);
    return false;
}

void TFormMain::ReportError(const QString& message, const QString& fileLine) {
    // "Disk full" becomes "Disk full.", followed by the file's line if there is one, and then the
    // explanation of the two buttons. After OK the function simply returns, and the program goes
    // on with whatever the failed command had already done.
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    if (!fileLine.isEmpty())
        text += QLatin1Char('\r') + fileLine;
    text +=
        QStringLiteral("\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
    if (dialogs_->errorReport(this, kApplicationTitle, text) == UserDialogs::ErrorAnswer::Cancel)
        services_.terminate();
}

void TFormMain::ShowInformation(std::string_view message) {
    dialogs_->information(this, kApplicationTitle, DecodedText(message));
}

// ---- competitors ------------------------------------------------------------

ParsePatterns TFormMain::Patterns() const {
    // BytesOfShown undoes what ShownText does in SetParseFrom and SetParseTo, so the two
    // conversions have to be changed together.
    return ParsePatterns{BytesOfShown(EditParseFrom->text()), BytesOfShown(EditParseTo->text())};
}

std::vector<std::string> TFormMain::ExcludedLines() const {
    // One empty line at the very end is no line: it follows the last line break.
    const std::vector<std::string>& lines = MemoExcludedCompetitors->lines();
    // The call to back() relies on the box having at least one line, even when nothing is in it.
    // "Ann", "Bob" and a last empty line give two names, and a single empty line gives none. Empty
    // lines before the last one are kept.
    const size_t count = lines.size() - (lines.back().empty() ? 1 : 0);
    return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count)};
}

void TFormMain::CaptureExcludedCompetitors() {
    // The pool gets the lines as they are now. Typing in the box later has no effect on it until
    // the next add calls this again.
    pool_.CaptureExcludedCompetitors(ExcludedLines());
}

void TFormMain::ShowCompetitors() {
    // The largest size_t serves as "no row given": the box then scrolls to its end, where newly
    // added names are.
    ShowCompetitorsAt(std::numeric_limits<size_t>::max());
}

void TFormMain::ShowCompetitorsAt(size_t row) {
    // The box gets a count and a function that makes a line, not the texts. That function reads
    // pool_ at the time it is called, so this method has to run after each change of the pool, or
    // the count and the names would no longer belong together.
    const size_t n = pool_.size();
    // The widest line is near the longest name's, with room for the most
    // tickets anybody could hold.
    const std::string widest =
        n ? NumberedLine(n, pool_.at(pool_.longestIndex()).substr(0, kWidestProbe)) +
                (pool_.HasTickets() ? TicketsSuffix(pool_.TotalTickets()) : std::string())
          : "";
    // Without tickets the line function leaves out the lookup of tickets for each row.
    if (!pool_.HasTickets()) {
        MemoPlayers->setLines(
            n,
            [this](size_t i, size_t maxBytes) {
                return NumberedLine(i + 1, pool_.at(i).substr(0, maxBytes));
            },
            widest);
    } else {
        MemoPlayers->setLines(
            n,
            [this](size_t i, size_t maxBytes) {
                return NumberedLine(i + 1, pool_.at(i).substr(0, maxBytes)) +
                       TicketsSuffix(pool_.TicketsAt(i));
            },
            widest);
    }
    // A row beyond the end becomes the last one: when rows 8 and 9 of ten are removed, a request
    // for row 8 shows row 7. With an empty pool both tests fail and the box is merely scrolled to
    // its end.
    if (row < n)
        MemoPlayers->showRow(row);
    else if (row != std::numeric_limits<size_t>::max() && n > 0)
        MemoPlayers->showRow(n - 1);
    else
        MemoPlayers->scrollToBottom();
    ShowCounts();
    ShowCompetitorsStatus();
}

void TFormMain::ShowCompetitorsStatus() {
    // The summary of the last add and the note about the last change are stored apart, since most
    // commands replace just one of them. A line break is put in only when both are there, and with
    // neither the label is hidden, which gives its room back to the box.
    QString text = addSummary_;
    if (!poolNote_.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + poolNote_;
    LabelCompetitorsStatus->setText(text);
    LabelCompetitorsStatus->setVisible(!text.isEmpty());
}

void TFormMain::ShowCounts() {
    const QLocale locale;
    const size_t competitors = pool_.size();
    GroupBoxPlayers->setTitle(
        !competitors ? QStringLiteral("Competitors")
        : pool_.HasTickets()
            ? QStringLiteral("Competitors (%1, %2 tickets)")
                  .arg(locale.toString(qulonglong(competitors)),
                       locale.toString(qulonglong(pool_.TotalTickets())))
            : QStringLiteral("Competitors (%1)").arg(locale.toString(qulonglong(competitors))));
    // Takes the number of winners asked for, not the number of lines: the list also holds the
    // header and the lines of replaced winners.
    const size_t winners = draw_ ? draw_->session->WinnersAsked() : 0;
    GroupBoxWinners->setTitle(winners
                                  ? QStringLiteral("Winners (%1)").arg(locale.toString(qulonglong(winners)))
                                  : QStringLiteral("Winners"));
}

void TFormMain::PoolChanged() {
    // lastPoolVersion_ only grows, while an undo puts poolVersion_ back. A change from 5 to 6, an
    // undo back to 5 and another change give 7, not 6 again, so a draw made at 6 is not mistaken
    // for one of the present competitors.
    poolVersion_ = ++lastPoolVersion_;
}

void TFormMain::PushUndo(QString what, std::function<void()> undo) {
    // With 20 steps stored, the oldest makes way for the new one, and the list it held is freed
    // with it.
    if (undo_.size() >= kUndoSteps)
        undo_.erase(undo_.begin());
    undo_.push_back(UndoStep{std::move(what), std::move(undo)});
    ActionUndo->setEnabled(true);
    ActionUndo->setText(QStringLiteral("Undo ") + undo_.back().what);
}

// Steps run newest first, so each one finds the competitors as its own command left them. The
// steps that restore removed names by position depend on that.
void TFormMain::Undo() {
    if (undo_.empty())
        return;
    // The step leaves the stack before it runs. The menu then already names the step after it, and
    // a step that throws is not offered a second time.
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    ActionUndo->setEnabled(!undo_.empty());
    ActionUndo->setText(undo_.empty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + undo_.back().what);
    step.undo();
}

void TFormMain::UndoClick() {
    RunCommand([this] { Undo(); });
}

void TFormMain::ClearCompetitors() {
    // An empty pool skips the whole block below: no undo step is stored and the version stays, so
    // a draw on show does not become outdated by clearing nothing.
    MemoPlayers->clear();
    poolNote_.clear();
    if (!pool_.empty()) {
        // The list goes aside whole, for Ctrl+Z.
        auto old = std::make_shared<CompetitorPool>(std::move(pool_));
        // A moved-from object has no defined content, so a new pool takes its place.
        pool_ = CompetitorPool();
        // The version and the summary are copied when the step is made, before the lines below
        // change both.
        PushUndo(QStringLiteral("clear all competitors"),
                 [this, old, version = poolVersion_, summary = addSummary_] {
                     // The stored pool is moved out, not copied. That is enough because a step has
                     // left the stack by the time it runs and runs once.
                     pool_ = std::move(*old);
                     poolVersion_ = version;
                     addSummary_ = summary;
                     poolNote_ = QStringLiteral("The cleared competitors are back.");
                     ShowCompetitors();
                 });
        PoolChanged();
        poolNote_ = QStringLiteral("All competitors cleared. Ctrl+Z brings them back.");
    }
    addSummary_.clear();
    ShowCounts();
    ShowCompetitorsStatus();
}

// The common path for the Delete key, the menu entry for excluded names and the question before a
// draw. The callers supply the texts for the undo entry and the status, written to suit the
// reason. Positions are those of the pool before the removal.
void TFormMain::RemoveCompetitors(std::vector<size_t> positions, const QString& undo, const QString& done) {
    if (positions.empty())
        return;
    // Taken before PoolChanged gives a new number. When the undo puts it back, a draw made before
    // the removal counts as current again.
    const uint64_t version = poolVersion_;
    auto removed = std::make_shared<RemovedCompetitors>(pool_.Remove(std::move(positions)));
    if (removed->empty())
        return;
    PoolChanged();
    PushUndo(undo, [this, removed, version] {
        pool_.Restore(*removed);
        poolVersion_ = version;
        poolNote_ = removed->names.size() == 1 ? QStringLiteral("The removed competitor is back.")
                                               : QStringLiteral("The removed competitors are back.");
        ShowCompetitorsAt(removed->positions.front());
        // The names that came back, selected.
        QItemSelection back;
        const auto& at = removed->positions;
        // Neighbouring positions are joined into one range, so 2, 3, 4 and 8 become the rows 2 to
        // 4 and the row 8. This keeps the selection small when a long run of names comes back. The
        // positions fit the rows again because Restore and the refresh of the box have already
        // run.
        for (size_t i = 0; i < at.size();) {
            size_t j = i;
            while (j + 1 < at.size() && at[j + 1] == at[j] + 1)
                ++j;
            back.select(MemoPlayers->model()->index(static_cast<int>(at[i]), 0),
                        MemoPlayers->model()->index(static_cast<int>(at[j]), 0));
            i = j + 1;
        }
        MemoPlayers->selectionModel()->select(back, QItemSelectionModel::ClearAndSelect);
    });
    poolNote_ = done;
    ShowCompetitorsAt(removed->positions.front());
}

void TFormMain::RemoveSelectedCompetitorsClick() {
    RunCommand([this] {
        const std::vector<size_t> rows = MemoPlayers->selectedRows();
        if (rows.empty())
            return;
        // The message is put together before the removal, since afterwards this row holds another
        // name or none. Rows count from 0 and the shown numbers from 1, hence the + 1.
        const QString done = rows.size() == 1 ? QStringLiteral("Removed #%1 %2. Ctrl+Z brings it back.")
                                                    .arg(rows.front() + 1)
                                                    .arg(NameInMessage(pool_.at(rows.front())))
                                              : QStringLiteral("Removed %1. Ctrl+Z brings them back.")
                                                    .arg(Counted(rows.size(), "", "competitors"));
        RemoveCompetitors(rows,
                          rows.size() == 1
                              ? QStringLiteral("remove competitor")
                              : QStringLiteral("remove %1").arg(Counted(rows.size(), "", "competitors")),
                          done);
    });
}

// Compares with the box as it is at this moment, not with the lines handed over at the last add.
// That finds names which were entered after the competitors had been loaded.
std::vector<size_t> TFormMain::ExcludedInPool() const {
    return pool_.Find(ExcludedLines());
}

void TFormMain::RemoveExcludedCompetitorsClick() {
    RunCommand([this] {
        const std::vector<size_t> found = ExcludedInPool();
        if (found.empty()) {
            ShowInformation("No competitor is in the excluded box");
            return;
        }
        RemoveCompetitors(found, QStringLiteral("remove excluded names"),
                          QStringLiteral("Removed %1 in the excluded box. Ctrl+Z brings %2 back.")
                              .arg(Counted(found.size(), "competitor", "competitors"),
                                   QLatin1String(found.size() == 1 ? "it" : "them")));
    });
}

// Exclusion takes effect while names are added, so one put into the box afterwards is still in the
// pool and could win. This asks what to do about such names and returns whether the draw goes on.
// It may remove competitors, so callers must read the size of the pool only after it has returned.
bool TFormMain::ExcludedCheckedBeforeDraw(bool seeded) {
    const std::vector<size_t> found = ExcludedInPool();
    if (found.empty())
        return true;
    QString text =
        found.size() == 1
            ? QStringLiteral("1 competitor is in the excluded box and would take part in this draw:")
            : QStringLiteral("%1 competitors are in the excluded box and would take part in this draw:")
                  .arg(QLocale().toString(qulonglong(found.size())));
    for (size_t i = 0; i < found.size() && i < kNamesShown; ++i)
        text += QStringLiteral("\n#%1 %2").arg(found[i] + 1).arg(NameInMessage(pool_.at(found[i])));
    // With 8 names found, five are listed and this line says that there are 3 more.
    if (found.size() > kNamesShown)
        text +=
            QStringLiteral("\n… and %1 more").arg(QLocale().toString(qulonglong(found.size() - kNamesShown)));
    text += found.size() == 1 ? QStringLiteral("\n\nRemove it from the competitors before drawing?")
                              : QStringLiteral("\n\nRemove them from the competitors before drawing?");
    if (seeded)
        text += QStringLiteral(" The list's fingerprint changes with them.");
    const int answer = dialogs_->choose(
        this, kApplicationTitle, text,
        {QStringLiteral("Remove and draw"), QStringLiteral("Draw with them"), QStringLiteral("Cancel")}, 2);
    if (answer == 0)
        RemoveCompetitors(
            found, QStringLiteral("remove excluded names"),
            QStringLiteral("Removed %1 in the excluded box before the draw. Ctrl+Z brings %2 back.")
                .arg(Counted(found.size(), "competitor", "competitors"),
                     QLatin1String(found.size() == 1 ? "it" : "them")));
    // An answer other than the first two stops the draw, and the competitors stay as they were.
    return answer == 0 || answer == 1;
}

namespace {
constexpr size_t kTablePreviewRows = 5;
} // namespace

// Settles which columns of a table hold the names and the tickets. Columns already known, from a
// profile or an earlier choice, are used without a question if the table's header has them and
// `ask` is false. Otherwise the user chooses, and the choice is remembered. An empty result means
// that no usable column was chosen and nothing is to be read.
std::optional<TableRequest> TFormMain::TableRequestFor(const std::string& path, bool ask) {
    TableRequest request;
    request.column = tableNameColumn_;
    request.otherColumn = tableTicketColumn_;
    request.separator = SeparatorFromText(tableSeparator_).value_or(0);
    // A pipe gives its bytes once: it is read with the column known, unlooked at.
    struct stat st {};
    // stat follows links, so a link to an ordinary file counts as a file. Directories are let
    // through as well, so the message about pipes is not given for them.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        if (request.column.empty())
            throw Error(
                "A table that is not a file (a pipe) can be read only with its name column known "
                "beforehand: pick it on a copy of the table, or give it in the profile (TableNameColumn)");
        return request;
    }
    std::vector<std::string> header;
    if (!request.column.empty() && !ask) {
        // The header alone: a bad row further on is the read's to report.
        header = PreviewTableFile(path, request.separator, 0).header;
        // An empty header offers nothing to choose from, so the request goes on as it is. The
        // ticket column has to be found only if one is named; if a named column is missing, the
        // dialog opens.
        if (header.empty() || (FindTableColumn(header, request.column) &&
                               (request.otherColumn.empty() || FindTableColumn(header, request.otherColumn))))
            return request;
    } else if (!request.column.empty() || !request.otherColumn.empty()) {
        try {
            header = PreviewTableFile(path, request.separator, 0).header;
        } catch (const Error&) {
            // the dialog shows why
        }
    }
    TableColumnInfo info;
    info.fileName = QFileInfo(QFile::decodeName(path.c_str())).fileName();
    info.separator = request.separator;
    // The known columns shown chosen at first.
    if (const auto known = FindTableColumn(header, request.column); known && !request.column.empty())
        info.column = int(*known);
    if (const auto known = FindTableColumn(header, request.otherColumn);
        known && !request.otherColumn.empty())
        info.ticketColumn = int(*known);
    // The dialog can call this for each separator the user tries. An error is turned into text for
    // the preview, because an exception must not travel through Qt's event handling. The path is
    // captured by reference, so the function is usable only until this method returns.
    info.preview = [&path](char separator) {
        TableColumnPreview shown;
        try {
            const TablePreview preview = PreviewTableFile(path, separator, kTablePreviewRows);
            shown.separator = preview.separator;
            for (const std::string& cell : preview.header)
                shown.header << DecodedText(cell);
            for (const std::vector<std::string>& row : preview.rows) {
                QStringList cells;
                for (const std::string& cell : row)
                    cells << DecodedText(cell);
                shown.rows << cells;
            }
        } catch (const Error& e) {
            shown.error = DecodedText(e.what());
        }
        return shown;
    };
    const std::optional<TableColumnChoice> choice = dialogs_->askTableColumn(this, info);
    if (!choice)
        return std::nullopt;
    // The header is read once more with the chosen separator, since a column number means
    // something only for a line split in the same way.
    header = PreviewTableFile(path, choice->separator, 0).header;
    if (choice->column < 0 || size_t(choice->column) >= header.size())
        return std::nullopt;
    // Kept by its header cell, or by its number when an earlier cell has the same.
    auto kept = [&header](int column) {
        const std::string& cell = header[size_t(column)];
        // With the header "Name", "Mail", "Name", the third column is kept as "3", because looking
        // up "Name" would find the first. The second is kept as "Mail", which still works when
        // another table has its columns in a different order.
        return FindTableColumn(header, cell) == size_t(column) ? cell : std::to_string(column + 1);
    };
    // The choice stays in these fields for the next table, and SaveSettingsToFile writes it into
    // the profile.
    tableNameColumn_ = kept(choice->column);
    tableTicketColumn_ = choice->ticketColumn >= 0 && size_t(choice->ticketColumn) < header.size()
                             ? kept(choice->ticketColumn)
                             : std::string();
    tableSeparator_ = SeparatorText(choice->separator);
    request.column = tableNameColumn_;
    request.otherColumn = tableTicketColumn_;
    request.separator = choice->separator;
    return request;
}

void TFormMain::AddCompetitorsFromFile(const std::string& path, bool asTable) {
    std::optional<TableRequest> table;
    if (asTable || IsTablePath(path)) {
        table = TableRequestFor(path, asTable);
        if (!table)
            return; // cancelled: nothing is added
    }
    // The excluded names and the rule for repeats have to be in place before the read starts,
    // because both are applied to each name as it comes in.
    CaptureExcludedCompetitors();
    pool_.SetRepeatsAreTickets(CheckBoxRepeatsAreTickets->isChecked());
    // The undo step outlives this call, so it shares ownership of the mark.
    auto before = std::make_shared<const PoolMark>(pool_.Mark());
    // Ctrl+Z takes back what the add put in, whether it completed or failed:
    // the names it added and the tickets it gave.
    const auto undoable = [this, before, version = poolVersion_, summary = addSummary_] {
        // A file that changed nothing leaves no undo step and no new version, so a draw on show
        // stays current.
        if (!pool_.ChangedSince(*before))
            return;
        PoolChanged();
        PushUndo(QStringLiteral("add competitors"), [this, before, version, summary] {
            pool_.Rewind(*before);
            poolVersion_ = version;
            addSummary_ = summary;
            poolNote_ = QStringLiteral("The last add is undone.");
            ShowCompetitors();
        });
    };
    AddProgress progress(*dialogs_, this, path);
    const QString fileName = QFileInfo(QFile::decodeName(path.c_str())).fileName();
    ParseSummary summary;
    try {
        // Both readers put names straight into pool_ as they go. Each way out below therefore has
        // to deal with a pool that may be partly filled.
        summary = table ? ParseTableFile(path, *table, Patterns(), pool_, &progress)
                        : ParseCompetitorFile(path, Patterns(), pool_, &progress);
    } catch (const ReadCancelled&) {
        // A cancel takes the whole file back at once. No undo step is stored and the version
        // stays, since the pool is again what it was.
        pool_.Rewind(*before);
        ShowCompetitors();
        progress.Close();
        ShowInformation("Adding competitors was cancelled. The competitors are as they were before this "
                        "file: nothing is lost.");
        return;
    } catch (...) {
        // The names read before the failure are in the pool: the box shows
        // them, so a draw never picks a name nobody can see.
        undoable();
        addSummary_ =
            StoppedAddText(fileName, pool_.size() - before->size, LabelCompetitorsStatus->fontMetrics(),
                           LabelCompetitorsStatus->contentsRect().width());
        poolNote_.clear();
        ShowCompetitors();
        // Passed on so that RunCommand reports the error, now that the box, the status and the
        // undo step already fit what was read.
        throw;
    }
    undoable();
    addSummary_ =
        AddSummaryText(fileName, summary, table.has_value(),
                       pool_.RepeatsAreTickets() || (table && !table->otherColumn.empty()),
                       LabelCompetitorsStatus->fontMetrics(), LabelCompetitorsStatus->contentsRect().width());
    poolNote_.clear();
    ShowCompetitors();
}

void TFormMain::AddCompetitorFiles(const std::vector<std::string>& paths) {
    // One RunCommand for each file: a failure is reported and the next file is still read. Each
    // file that adds something also gets its own undo step.
    for (const std::string& path : paths)
        RunCommand([this, &path] { OnFile(path, [this, &path] { AddCompetitorsFromFile(path); }); });
}

void TFormMain::ButtonAddPlayersClick() {
    RunCommand([this] {
        if (const auto path = OpenDialogAddPlayers.Execute(*dialogs_, this))
            OnFile(*path, [this, &path] { AddCompetitorsFromFile(*path); });
    });
}

void TFormMain::AddTableClick() {
    RunCommand([this] {
        // The last argument treats the file as a table whatever its name, and lets the user choose
        // the columns even when some are already known.
        if (const auto path = OpenDialogAddPlayers.Execute(*dialogs_, this))
            OnFile(*path, [this, &path] { AddCompetitorsFromFile(*path, true); });
    });
}

void TFormMain::BitBtnSaveCompetitorsClick() {
    RunCommand([this] {
        // The current patterns go along with the pool here, unlike in SaveNamesListClick, which
        // writes the names without them.
        if (const auto path = SaveDialogPlayers.Execute(*dialogs_, this))
            OnFile(*path, [this, &path] { SaveCompetitorsToFile(*path, Patterns(), pool_); });
    });
}

void TFormMain::ButtonRemoveAllPlayersClick() {
    RunCommand([this] { ClearCompetitors(); });
}

// ---- winners ----------------------------------------------------------------

void TFormMain::ClearWinners() {
    // The box is emptied before winners_, because its line function reads from there.
    MemoWinners->clear();
    winners_.Clear();
    draw_.reset();
    ShowCounts();
}

// Puts the draw and its lines aside together, because neither a record nor a replacement can be
// made from one without the other. An empty list is cleared without an undo step, so Ctrl+Z does
// not spend a step on nothing.
void TFormMain::ClearWinnersUndoably(const QString& what) {
    if (winners_.LineCount() == 0) {
        ClearWinners();
        return;
    }
    struct Kept {
        std::unique_ptr<DrawState> draw;
        WinnersList winners;
    };
    // A std::function must be copyable and a unique_ptr is not, so the step holds both parts
    // through one shared object.
    auto kept = std::make_shared<Kept>(Kept{std::move(draw_), std::move(winners_)});
    winners_ = WinnersList();
    ClearWinners();
    PushUndo(what, [this, kept] {
        // Only the winners come back, not the competitors they were drawn from. CurrentDraw still
        // compares the versions before it lets this draw be recorded or changed.
        draw_ = std::move(kept->draw);
        winners_ = std::move(kept->winners);
        RenderWinners();
    });
}

std::vector<std::string> TFormMain::WinnerLines() const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < winners_.LineCount(); ++i)
        lines.push_back(winners_.Line(i));
    return lines;
}

void TFormMain::SetWinnersBackground(const QColor& colour) {
    QPalette palette = MemoWinners->palette();
    palette.setColor(QPalette::Base, colour);
    MemoWinners->setPalette(palette);
    // repaint() paints at once. With update() the painting would wait for the event loop, which
    // does not run during the pauses in FlashWinners, and no flash would be seen.
    MemoWinners->viewport()->repaint();
}

void TFormMain::FlashWinners(bool visualEffect) {
    if (!visualEffect)
        return;
    // The normal colour is worked out anew, not read from the box. Two red phases of 50 ms with a
    // normal one between them hold the window up for 150 ms in all, and the last call leaves the
    // box in its normal colour.
    const QColor normal = WinnersColours(QApplication::palette()).background;
    SetWinnersBackground(QColor(255, 0, 0));
    services_.pause(50);
    SetWinnersBackground(normal);
    services_.pause(50);
    SetWinnersBackground(QColor(255, 0, 0));
    services_.pause(50);
    SetWinnersBackground(normal);
}

void TFormMain::MakeExtractions() {
    if (!ExcludedCheckedBeforeDraw(false))
        return;
    ClearWinnersUndoably(QStringLiteral("draw (bring back the winners before it)"));
    // Read after the question about excluded names, which may have made the pool smaller.
    const size_t n = pool_.size();
    const auto k = static_cast<uint32_t>(SpinEditHowManyWinners->value());
    const bool allowDuplicates = CheckBoxAllowDuplicateWinners->isChecked();
    const bool visualEffect = CheckBoxEnableVisualEffect->isChecked();
    // The source is made at the first draw and kept for the later ones. One supplied with the
    // services is moved out of them, so it can be taken only this once.
    if (!random_)
        random_ = services_.random ? std::shared_ptr<RandomSource>(std::move(services_.random))
                                   : std::make_shared<SystemRandomSource>();
    StartDraw(random_, std::nullopt, std::nullopt, n, k, allowDuplicates, visualEffect);
}

// The common end of both kinds of draw: it checks, flashes, creates the session and shows the
// result. A true result means that draw_ now holds the new draw, which is what lets
// MakeSeededExtractions add the beacon to it.
bool TFormMain::StartDraw(const std::shared_ptr<RandomSource>& source, std::optional<std::string> seed,
                          std::optional<Sha256Digest> fingerprint, size_t n, uint32_t k, bool allowDuplicates,
                          bool visualEffect) {
    // Checked before anything else happens, so a refused draw causes no flash and leaves draw_
    // untouched.
    if (const std::string_view refusal = ExtractionRefusal(n, k, allowDuplicates); !refusal.empty()) {
        ShowInformation(refusal);
        return false;
    }
    FlashWinners(visualEffect);
    // The header's time is the draw's start, before the first pick.
    auto draw = std::make_unique<DrawState>();
    draw->when = services_.now();
    draw->header =
        ExtractionHeader(services_.clock ? services_.clock() : LocalDateTimeAt(draw->when), timeSeparator_);
    // With tickets the session works on the pool's shared ticket data, and the presence of a seed
    // selects how tickets are drawn; without them the number of competitors is enough. This reads
    // `seed`, so it has to come before the move below.
    draw->session = pool_.HasTickets()
                        ? std::make_unique<DrawSession>(source, pool_.SharedTickets(), k, allowDuplicates,
                                                        seed ? TicketDraw::Replayable : TicketDraw::System)
                        : std::make_unique<DrawSession>(source, n, k, allowDuplicates);
    draw->seed = std::move(seed);
    draw->fingerprint = fingerprint;
    draw->poolVersion = poolVersion_;
    // The draw is put in place only when it is complete. If making the session throws, draw_ keeps
    // what it had.
    draw_ = std::move(draw);
    ShowWinners();
    return true;
}

// Builds the lines and the copied names afresh from the session's picks. It looks the picks up in
// pool_, so it may run only while the pool is still the one drawn from: StartDraw calls it right
// after the draw, and ReplaceWinner after CurrentDraw has compared the versions.
void TFormMain::ShowWinners() {
    winners_.Set(
        draw_->header, draw_->session->Picks(), [this](uint32_t i) { return pool_.at(i); },
        draw_->session->ReplacedRanks());
    draw_->names.clear();
    for (const uint32_t pick : draw_->session->Picks())
        draw_->names.emplace_back(pool_.at(pick));
    RenderWinners();
}

// Reads winners_ and not the pool, so the undo of a clear can call it even when the competitors
// have changed since.
void TFormMain::RenderWinners() {
    MemoWinners->setStruckLines([this](size_t row) { return winners_.IsReplaced(row); });
    MemoWinners->setLines(
        winners_.LineCount(), [this](size_t i, size_t maxBytes) { return winners_.Line(i, maxBytes); },
        winners_.Line(winners_.WidestLine(), kWidestProbe));
    MemoWinners->scrollToBottom();
    ShowCounts();
}

void TFormMain::ButtonMakeExtractionsClick() {
    RunCommand([this] { MakeExtractions(); });
}

void TFormMain::BitBtnSaveWinnersClick() {
    RunCommand([this] {
        if (const auto path = SaveDialogWinners.Execute(*dialogs_, this))
            OnFile(*path, [this, &path] { winners_.SaveToFile(*path); });
    });
}

void TFormMain::ButtonClearAllExtractionsClick() {
    RunCommand([this] { ClearWinnersUndoably(QStringLiteral("clear all winners")); });
}

void TFormMain::NextRound() {
    // Asks for a draw but not for an unchanged pool, as CurrentDraw would. The names come from the
    // draw's own copies, so competitors may have been added or removed since.
    if (!draw_) {
        ShowInformation(kNoDrawMessage);
        return;
    }
    // The winners of the lines that stand: a replaced winner did not win.
    const std::vector<uint32_t>& replaced = draw_->session->ReplacedRanks();
    std::vector<std::string> names;
    // Holds views into draw_->names, which does not change during the loop. When duplicates were
    // allowed, a competitor who won three times is taken once.
    std::unordered_set<std::string_view> seen;
    for (size_t line = 1; line <= draw_->names.size(); ++line) {
        const std::string& name = draw_->names[line - 1];
        if (std::find(replaced.begin(), replaced.end(), line) == replaced.end() && seen.insert(name).second)
            names.push_back(name);
    }
    const std::vector<std::string> excluded = ExcludedLines();
    // These views point into `excluded`, which has to live as long as they are used. Winners
    // already in the box are not written there a second time, though they are still removed from
    // the competitors.
    const std::unordered_set<std::string_view> inBox(excluded.begin(), excluded.end());
    std::vector<std::string> toExclude;
    for (const std::string& name : names)
        if (!inBox.contains(name))
            toExclude.push_back(name);
    const std::vector<size_t> positions = pool_.Find(names);

    const std::vector<std::string> boxBefore = MemoExcludedCompetitors->lines();
    MemoExcludedCompetitors->appendLines(toExclude);
    // Read back from the box and not put together here, so that the comparison in the undo step is
    // made with exactly what the box held after the change.
    const std::vector<std::string> boxAfter = MemoExcludedCompetitors->lines();
    const uint64_t version = poolVersion_;
    // Goes to the pool directly, because RemoveCompetitors would store an undo step of its own.
    // The box and the competitors have to come back with a single Ctrl+Z.
    auto removed = std::make_shared<RemovedCompetitors>(pool_.Remove(positions));
    if (!removed->empty())
        PoolChanged();
    PushUndo(QStringLiteral("next round"), [this, removed, version, boxBefore, boxAfter] {
        if (!removed->empty()) {
            pool_.Restore(*removed);
            poolVersion_ = version;
        }
        // The excluded box as it was, unless it was edited since.
        if (MemoExcludedCompetitors->lines() == boxAfter)
            MemoExcludedCompetitors->setLines(boxBefore);
        poolNote_ = QStringLiteral("The last round's winners are competitors again.");
        ShowCompetitors();
    });
    // The two numbers can differ: the first counts the different winners who stand, the second
    // those still found among the competitors.
    poolNote_ =
        QStringLiteral("Next round: %1 in the excluded box, %2 from the competitors. Ctrl+Z takes it back.")
            .arg(Counted(names.size(), "winner", "winners"),
                 Counted(removed->names.size(), "removed", "removed"));
    ShowCompetitors();
}

void TFormMain::NextRoundClick() {
    RunCommand([this] { NextRound(); });
}

// ---- draws anyone can check -------------------------------------------------

void TFormMain::BuildDrawActions() {
    // Makes one action and appends it to the menu of the winners box, so the order of the calls
    // below is the order of the entries. The handler is a pointer to one of this class's member
    // functions.
    const auto add = [this](const char* name, const QString& text, const QKeySequence& keys, auto handler) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        // On the box's context menu; the shortcut works wherever the focus is
        // in the window.
        MemoWinners->addAction(action);
        return action;
    };
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    MemoWinners->addAction(separator);
    ActionSeededExtractions =
        add("ActionSeededExtractions", QStringLiteral("Draw from a public seed…"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &TFormMain::SeededExtractionsClick);
    ActionReplaceWinner = add("ActionReplaceWinner", QStringLiteral("Replace this winner"),
                              QKeySequence(Qt::CTRL | Qt::Key_R), &TFormMain::ReplaceWinnerClick);
    ActionSaveDrawRecord =
        add("ActionSaveDrawRecord", QStringLiteral("Save draw record…"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TFormMain::SaveDrawRecordClick);
    ActionSaveNamesList = add("ActionSaveNamesList", QStringLiteral("Save names-only list…"),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), &TFormMain::SaveNamesListClick);
    auto* roundSeparator = new QAction(this);
    roundSeparator->setSeparator(true);
    MemoWinners->addAction(roundSeparator);
    ActionNextRound = add("ActionNextRound", QStringLiteral("Next round without these winners"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), &TFormMain::NextRoundClick);
    ActionUndo = add("ActionUndo", QStringLiteral("Undo"), QKeySequence::Undo, &TFormMain::UndoClick);
    // There is nothing to undo yet; PushUndo enables the action with the first step.
    ActionUndo->setEnabled(false);

    // The competitors box: removing names, and the same list without patterns.
    auto* playersSeparator = new QAction(this);
    playersSeparator->setSeparator(true);
    MemoPlayers->addAction(playersSeparator);
    ActionRemoveCompetitors = new QAction(QStringLiteral("Remove selected competitors"), this);
    ActionRemoveCompetitors->setObjectName(QStringLiteral("ActionRemoveCompetitors"));
    ActionRemoveCompetitors->setShortcut(QKeySequence::Delete);
    // Limits the Delete key to the competitors box. With a shortcut for the whole window, pressing
    // Delete while editing a pattern could remove competitors.
    ActionRemoveCompetitors->setShortcutContext(Qt::WidgetShortcut);
    connect(ActionRemoveCompetitors, &QAction::triggered, this, &TFormMain::RemoveSelectedCompetitorsClick);
    MemoPlayers->addAction(ActionRemoveCompetitors);
    ActionRemoveExcluded = new QAction(QStringLiteral("Remove the names in the excluded box"), this);
    ActionRemoveExcluded->setObjectName(QStringLiteral("ActionRemoveExcluded"));
    connect(ActionRemoveExcluded, &QAction::triggered, this, &TFormMain::RemoveExcludedCompetitorsClick);
    MemoPlayers->addAction(ActionRemoveExcluded);
    ActionAddTable = new QAction(QStringLiteral("Add competitors from a table (CSV, TSV)..."), this);
    ActionAddTable->setObjectName(QStringLiteral("ActionAddTable"));
    ActionAddTable->setToolTip(QStringLiteral("Read the chosen file as a table whatever its extension, its "
                                              "name and ticket columns picked anew; .csv and .tsv files are "
                                              "read so by \"Add competitors\""));
    connect(ActionAddTable, &QAction::triggered, this, &TFormMain::AddTableClick);
    MemoPlayers->addAction(ActionAddTable);
    // The same action object is on both menus, so its text and its enabled state change in both at
    // once.
    MemoPlayers->addAction(ActionUndo);
    auto* listSeparator = new QAction(this);
    listSeparator->setSeparator(true);
    MemoPlayers->addAction(listSeparator);
    MemoPlayers->addAction(ActionSaveNamesList);
}

// With tickets, the number each competitor holds goes into the fingerprint as well. The choice
// depends on HasTickets(), the same test by which StartDraw chooses the kind of session, so the
// fingerprint and the draw describe the same list.
Sha256Digest TFormMain::PoolFingerprint() const {
    if (pool_.HasTickets())
        return TicketListFingerprint(
            pool_.size(), [this](size_t i) { return pool_.at(i); },
            [this](size_t i) { return pool_.TicketsAt(i); });
    return CompetitorFingerprint(pool_.size(), [this](size_t i) { return pool_.at(i); });
}

// The order of steps is what makes the draw checkable: the competitors are settled, a draw that
// cannot be made is refused, the fingerprint is computed and shown, and only then is the seed
// asked for. The numbers read before the dialog are the ones drawn with, so the result matches
// what the dialog displayed.
void TFormMain::MakeSeededExtractions() {
    if (!ExcludedCheckedBeforeDraw(true))
        return;
    const size_t n = pool_.size();
    const auto k = static_cast<uint32_t>(SpinEditHowManyWinners->value());
    const bool allowDuplicates = CheckBoxAllowDuplicateWinners->isChecked();
    if (const std::string_view refusal = ExtractionRefusal(n, k, allowDuplicates); !refusal.empty()) {
        ShowInformation(refusal);
        return;
    }
    const Sha256Digest fingerprint = PoolFingerprint();
    SeedDialogInfo info;
    info.competitors = n;
    info.fingerprint = QString::fromStdString(DigestToHex(fingerprint));
    info.winners = static_cast<int>(k);
    info.allowDuplicates = allowDuplicates;
    // Lets the dialog offer to save the list the fingerprint belongs to while the seed is still
    // open.
    info.saveNamesList = [this] { SaveNamesListClick(); };
    const std::optional<DrawSeed> seed = dialogs_->askDrawSeed(this, info);
    if (!seed)
        return;
    // The seed is used as bytes from here on, for the check, for the random source and for the
    // record, so all three see the same value.
    const std::string seedBytes = seed->seed.toUtf8().toStdString(); // typed text, UTF-8
    if (const std::string_view refusal = SeedRefusal(seedBytes); !refusal.empty()) {
        ShowInformation(refusal);
        return;
    }
    auto source = std::make_shared<SeededRandomSource>(seedBytes, fingerprint, allowDuplicates);
    // The winners on show are put aside only now that the seed is accepted. A cancelled dialog or
    // a refused seed leaves them where they are.
    ClearWinnersUndoably(QStringLiteral("draw (bring back the winners before it)"));
    // The beacon can be added only after StartDraw has succeeded, because it is StartDraw that
    // puts the new draw into draw_.
    if (StartDraw(source, seedBytes, fingerprint, n, k, allowDuplicates,
                  CheckBoxEnableVisualEffect->isChecked()))
        draw_->beacon = seed->beacon;
}

// Guards the commands that need the competitors exactly as they were drawn from, and tells the
// user why when it returns null. Undoing the change that came in between restores the old version,
// and the draw becomes usable again.
const TFormMain::DrawState* TFormMain::CurrentDraw() {
    if (!draw_) {
        ShowInformation(kNoDrawMessage);
        return nullptr;
    }
    if (draw_->poolVersion != poolVersion_) {
        ShowInformation(kPoolChangedMessage);
        return nullptr;
    }
    return draw_.get();
}

void TFormMain::ReplaceWinner() {
    const DrawState* draw = CurrentDraw();
    if (!draw)
        return;
    const QModelIndex current = MemoWinners->currentIndex();
    // The row of the box is also the rank of the winner: row 3 is the third winner. No current row
    // and the header both give 0, which the next test turns away.
    const size_t rank = current.isValid() ? static_cast<size_t>(current.row()) : 0; // row 0 is the header
    if (rank == 0) {
        ShowInformation(kNoWinnerLineMessage);
        return;
    }
    if (const std::string_view refusal = draw->session->ReplaceRefusal(rank); !refusal.empty()) {
        ShowInformation(refusal);
        return;
    }
    draw_->session->Replace(rank);
    ShowWinners();
    // The replacement is appended as the last line. Making it the current row shows it and means
    // that pressing Ctrl+R again acts on the new winner.
    const QModelIndex added = MemoWinners->model()->index(static_cast<int>(winners_.LineCount() - 1), 0);
    MemoWinners->setCurrentIndex(added);
}

void TFormMain::SeededExtractionsClick() {
    RunCommand([this] { MakeSeededExtractions(); });
}

void TFormMain::ReplaceWinnerClick() {
    RunCommand([this] { ReplaceWinner(); });
}

void TFormMain::SaveDrawRecordClick() {
    RunCommand([this] {
        // Asked before the file dialog opens, so the user does not choose a name for a record that
        // cannot be made.
        if (!CurrentDraw())
            return;
        const auto path = SaveDialogDrawRecord.Execute(*dialogs_, this);
        if (!path)
            return;
        // A seeded draw brings its fingerprint along, while a system draw gets one at its first
        // record and keeps it for later ones. CurrentDraw has just confirmed that the pool is
        // unchanged, without which the fingerprint would belong to a different list.
        if (!draw_->fingerprint)
            draw_->fingerprint = PoolFingerprint();
        OnFile(*path, [this, &path] {
            sortivo::SaveDrawRecord(
                *path, *draw_->session, *draw_->fingerprint, draw_->seed, draw_->when,
                [this](uint32_t i) { return pool_.at(i); }, draw_->beacon);
        });
    });
}

void TFormMain::SaveNamesListClick() {
    RunCommand([this] {
        if (const auto path = SaveDialogNamesList.Execute(*dialogs_, this))
            OnFile(*path, [this, &path] { SaveDrawListToFile(*path, pool_); });
    });
}

// ---- settings profile ---------------------------------------------------------

std::string TFormMain::SettingsPath() const {
    // The namespace is spelled out because the bare name would mean this member function. The same
    // goes for the calls in LoadSettingsFromFile, SaveSettingsToFile and SaveDrawRecordClick.
    return sortivo::SettingsPath(startupDirectory_);
}

// A pattern is matched within one line, and a line break would split the
// profile line that stores it: a pasted break is dropped.
void TFormMain::KeepSingleLine(QLineEdit* edit) {
    // Calling setText in here emits textChanged again, but this time the text has no break and the
    // nested call does nothing. A pasted "a\r\nb" becomes "ab".
    connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
            QString single = text;
            single.remove(QLatin1Char('\r'));
            single.remove(QLatin1Char('\n'));
            edit->setText(single);
        }
    });
}

// A profile load is given this window and fills it in setting by setting. The setters change one
// control or field each, so a load that stops half-way leaves the earlier settings in place.
void TFormMain::SetParseFrom(std::string value) {
    EditParseFrom->setText(ShownText(value));
}

void TFormMain::SetParseTo(std::string value) {
    EditParseTo->setText(ShownText(value));
}

void TFormMain::SetHowManyWinners(int value) {
    SpinEditHowManyWinners->setValue(value);
}
void TFormMain::SetAllowDuplicateWinners(bool value) {
    CheckBoxAllowDuplicateWinners->setChecked(value);
}
void TFormMain::SetEnableVisualEffect(bool value) {
    CheckBoxEnableVisualEffect->setChecked(value);
}

void TFormMain::SetRepeatsAreTickets(bool value) {
    CheckBoxRepeatsAreTickets->setChecked(value);
}

void TFormMain::ClearExcludedCompetitors() {
    MemoExcludedCompetitors->clear();
}

void TFormMain::SetExcludedCompetitors(std::vector<std::string> lines) {
    // Each line ends with a line break, so the box has exactly these lines,
    // trailing empty ones included. The box keeps the bytes themselves.
    lines.emplace_back();
    // The counterpart of ExcludedLines: "Ann" is stored as "Ann" and an empty line, and dropping
    // that last empty line on reading gives back just "Ann". Without it, a list that ends in an
    // empty name would lose that name.
    MemoExcludedCompetitors->setLines(std::move(lines));
}

void TFormMain::SetTableNameColumn(std::string value) {
    tableNameColumn_ = std::move(value);
}

void TFormMain::SetTableSeparator(std::string value) {
    tableSeparator_ = std::move(value);
}

void TFormMain::SetTableTicketColumn(std::string value) {
    tableTicketColumn_ = std::move(value);
}

void TFormMain::AddExcludedFromFile(const std::string& path) {
    std::vector<std::string> lines;
    // The whole file is collected before the box is touched, so a read that fails half-way adds
    // none of its lines.
    OnFile(path, [&] { ReadTextLines(path, [&lines](std::string_view line) { lines.emplace_back(line); }); });
    // After the lines in the box, never joined to the last one; one step for undo.
    MemoExcludedCompetitors->appendLines(std::move(lines));
}

void TFormMain::LoadSettingsFromFile(const std::string& path) {
    sortivo::LoadSettingsFromFile(path, *this);
}

void TFormMain::SaveSettingsToFile(const std::string& path) {
    SettingsValues values;
    const ParsePatterns patterns = Patterns();
    values.parseFrom = patterns.from;
    values.parseTo = patterns.to;
    values.howManyWinners = SpinEditHowManyWinners->value();
    values.allowDuplicateWinners = CheckBoxAllowDuplicateWinners->isChecked();
    values.enableVisualEffect = CheckBoxEnableVisualEffect->isChecked();
    values.tableNameColumn = tableNameColumn_;
    values.tableSeparator = tableSeparator_;
    values.tableTicketColumn = tableTicketColumn_;
    values.repeatsAreTickets = CheckBoxRepeatsAreTickets->isChecked();
    // The box's own lines, not a copy: it may hold a million. One empty line
    // at the very end is no line: it follows the last line break.
    const std::vector<std::string>& lines = MemoExcludedCompetitors->lines();
    // A view into the box's own lines, so the box must not change until the write below is done.
    // For "Ann" and a last empty line it covers one entry.
    const std::span<const std::string> excluded(lines.data(), lines.size() - (lines.back().empty() ? 1 : 0));
    OnFile(path, [&] { sortivo::SaveSettingsToFile(path, values, excluded); });
}

void TFormMain::FormCreate() {
    // A failure here is reported and nothing more: the window still opens, with the settings that
    // were applied before it and the built-in values for the rest.
    RunCommand([this] {
        const std::string path = SettingsPath();
        IniFile profile;
        OnFile(path, [&] { profile = IniFile::ReadFromFile(path); });
        // Only the applying is guarded. If the file cannot be read at all, no setting has been
        // applied and the error goes on to RunCommand without a copy being made.
        try {
            ApplySettings(std::move(profile), *this);
        } catch (const Error& e) {
            // The file before the note about its copy, which names another.
            std::string message = e.what();
            if (!message.ends_with('.'))
                message += '.';
            if (const std::string fileLine = FileReportLine(message, path); !fileLine.empty())
                message += '\r' + fileLine;
            throw FileError(message + KeepStartupProfileAside(), path);
        }
    });
}

// The close writes the window's settings over Settings.ini; after a load that
// stopped part-way the window lacks some of what the file holds, so the file
// is first copied, byte for byte, to the first free name of Settings.ini.bak,
// Settings.ini.bak2, ... (or to the one that already holds these bytes).
std::string TFormMain::KeepStartupProfileAside() const {
    const std::string path = SettingsPath();
    try {
        const std::string bytes = ReadWholeFile(path);
        for (int n = 1; n <= 1000; ++n) {
            const std::string backup = path + ".bak" + (n > 1 ? std::to_string(n) : std::string());
            struct stat st {};
            // lstat looks at the name itself and not at what it may point to, so a link whose
            // target is gone counts as taken. The loop then moves on to the next name and does not
            // write through the link.
            if (::lstat(backup.c_str(), &st) == 0) {
                // An ordinary file that already holds the same bytes is as good as a new copy, and
                // its name is reported without writing. Starting several times with the same
                // unchanged profile therefore does not pile up copies.
                if (!S_ISREG(st.st_mode) || ReadWholeFile(backup) != bytes)
                    continue;
            } else {
                SafeFileWriter out(backup);
                out.Write(bytes);
                out.Commit();
            }
            return "\rThe profile as it was is kept in \"" + backup + "\".";
        }
        throw Error("no free name for a copy");
    } catch (const Error& e) {
        // The failure is returned as text, including the one thrown above when no name is free.
        // The caller is in the middle of composing another error's message, and an exception from
        // here would take that error's place.
        return std::string("\rThe profile could not be copied aside (") + e.what() +
               "): it will be rewritten at close.";
    }
}

bool TFormMain::FormClose() {
    // The result is false when the settings could not be written. The user has then already seen
    // the error.
    return RunCommand([this] { SaveSettingsToFile(SettingsPath()); });
}

void TFormMain::BitBtnProfileLoadClick() {
    RunCommand([this] {
        if (const auto path = OpenDialogProfileLoad.Execute(*dialogs_, this))
            OnFile(*path, [this, &path] { LoadChosenSettingsFile(*path, *this); });
    });
}

void TFormMain::BitBtnProfileSaveClick() {
    RunCommand([this] {
        if (const auto path = SaveDialogProfileSave.Execute(*dialogs_, this))
            SaveSettingsToFile(*path);
    });
}

// ---- window ---------------------------------------------------------------------

void TFormMain::BitBtnInfoClick() {
    RunCommand([this] {
        if (services_.showAbout)
            services_.showAbout();
    });
}

void TFormMain::BitBtnCloseClick() {
    // Leads to closeEvent like the button in the title bar, so the settings are saved either way.
    close();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // After a failed save the window stays open, so the settings are still there and can be saved
    // under another name with the profile's Save button.
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TFormMain::showEvent(QShowEvent* event) {
    // Only the first show centres the window; later ones leave it where the user has put it. The
    // layout was activated in BuildLayouts, so rect() already has the final size.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* screen = QApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    // Only a drag that carries local files is accepted. Qt sends no drop to a widget that has
    // turned the drag away.
    if (!LocalFiles(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFormMain::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = LocalFiles(event->mimeData());
    // Checked again for the drop itself, which is left unaccepted when it brings no local file.
    if (paths.empty())
        return;
    event->acceptProposedAction();
    AddCompetitorFiles(paths);
}

} // namespace sortivo::ui
