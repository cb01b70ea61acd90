/*
 * Asks for the public value a draw is computed from, either typed or taken from a pasted drand
 * beacon. A change to the seed runs SeedChanged, which refreshes the bytes shown, the note and the
 * confirmation box. A change to the beacon or its network runs BeaconChanged, which sets either
 * beacon_ or beaconError_, fills the seed edit and then calls SeedChanged itself. DrawClick tests
 * the outcome once more and accepts the dialog only when nothing is left to mend; the caller then
 * reads seed().
 */
#include "ui/seed_dialog.h"

#include "extraction/record_text.h"
#include "extraction/seeded_draw.h"
#include "textio/error.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace sortivo::ui {

namespace {

// Returns the widget it names, so one expression can create, name and store it. The name is what
// findChild looks for.
template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The length is passed along because a string_view need not end in a zero byte.
QString Text(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A beacon's values as drand publishes them: a JSON object with "round" (a
// number), "randomness", "signature" and, on the chained network,
// "previous_signature" (hex text). Throws sortivo::Error when it is no JSON
// object.
PublishedDrandBeacon PublishedBeacon(const QString& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // The parser counts its offset from 0 and the message counts from 1.
    if (error.error != QJsonParseError::NoError)
        throw Error(std::string(kBeaconRefusal) + "it is not JSON as drand publishes it (" +
                    error.errorString().toStdString() + " at character " + std::to_string(error.offset + 1) +
                    ")");
    // An array such as [1] is valid JSON too, so it passes the test above and is stopped here.
    if (!document.isObject())
        throw Error(std::string(kBeaconRefusal) +
                    "it is not a JSON object as drand publishes it ({\"round\": …})");
    const QJsonObject object = document.object();
    // A key that is missing or holds no string is no error at this point: the field stays empty
    // and goes on that way to CheckPublishedBeacon.
    const auto text = [&object](const char* key) -> std::optional<std::string> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        return value.toString().toStdString();
    };
    PublishedDrandBeacon beacon;
    if (const QJsonValue round = object.value(QLatin1String("round")); round.isDouble()) {
        const double value = round.toDouble(); // whole numbers are exact up to 2^53
        // The range is tested before the cast, since converting a negative or too large double to
        // an unsigned integer is undefined. A round of 12.5 fails the floor test and is not
        // stored, nor is one written as a string.
        if (value >= 0 && value <= 9007199254740992.0 && value == std::floor(value))
            beacon.round = static_cast<uint64_t>(value);
    }
    beacon.randomness = text("randomness");
    beacon.signature = text("signature");
    beacon.previousSignature = text("previous_signature");
    return beacon;
}

// The network a signature of this many hex digits belongs to, empty when it
// fits none.
QString NetworkOfSignature(const std::optional<std::string>& signature) {
    if (!signature)
        return {};
    // Two digits make a byte, so these are signatures of 96 and 48 bytes. Only the length is
    // looked at here, not whether the digits are hex.
    return signature->size() == 192  ? QStringLiteral("default")
           : signature->size() == 96 ? QStringLiteral("quicknet")
                                     : QString();
}

// Shared by the constructor and BeaconChanged, which puts it back when the beacon is removed.
const QString kSeedPlaceholder = QStringLiteral("the public value announced before the draw");

} // namespace

// The widgets are children of the dialog, which deletes them. The body reads info_ and not info,
// whose contents have been moved out by then.
TSeedDialog::TSeedDialog(SeedDialogInfo info, QWidget* parent) : QDialog(parent), info_(std::move(info)) {
    setObjectName(QStringLiteral("SeedDialog"));
    setWindowTitle(QStringLiteral("Draw from a public seed"));

    auto* intro = Named(new QLabel(QStringLiteral("The winners will follow from the competitors' fingerprint "
                                                  "and the public value you type, so anyone can check them "
                                                  "(see the record saved after the draw)."),
                                   this),
                        "LabelIntro");
    intro->setWordWrap(true);

    // The locale groups the digits, so 12345 reads 12,345 in English.
    auto* count =
        Named(new QLabel(QLocale().toString(qulonglong(info_.competitors)), this), "LabelCompetitors");
    count->setTextInteractionFlags(Qt::TextSelectableByMouse);

    EditFingerprint = Named(new QLineEdit(info_.fingerprint, this), "EditFingerprint");
    EditFingerprint->setReadOnly(true);
    EditFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured after the fixed font is set, as the width of the former font would not fit the
    // fingerprint.
    EditFingerprint->setMinimumWidth(EditFingerprint->fontMetrics().horizontalAdvance(info_.fingerprint) +
                                     16);
    // Shows the beginning of the fingerprint should the edit ever be too narrow for all of it.
    EditFingerprint->setCursorPosition(0);
    auto* copy = Named(new QPushButton(QStringLiteral("Copy"), this), "ButtonCopyFingerprint");
    // Push buttons in a dialog are auto-default, so Enter would press this one while it has the
    // focus. With that off here and on the other side buttons, Enter stays with Draw.
    copy->setAutoDefault(false);
    copy->setToolTip(QStringLiteral("Copy the fingerprint"));
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(EditFingerprint->text()); });
    auto* fingerprintRow = new QHBoxLayout;
    fingerprintRow->addWidget(EditFingerprint, 1);
    fingerprintRow->addWidget(copy);

    // Reads for example "1 winner, repeats not allowed".
    auto* settings =
        Named(new QLabel(
                  QStringLiteral("%1 %2, repeats %3")
                      .arg(info_.winners)
                      .arg(info_.winners == 1 ? QStringLiteral("winner") : QStringLiteral("winners"))
                      .arg(info_.allowDuplicates ? QStringLiteral("allowed") : QStringLiteral("not allowed")),
                  this),
              "LabelDrawSettings");

    EditSeed = Named(new QLineEdit(this), "EditSeed");
    EditSeed->setPlaceholderText(kSeedPlaceholder);
    // Longer than any seed a draw takes, so a longer paste is refused, not cut.
    EditSeed->setMaxLength(static_cast<int>(kMaxSeedBytes) + 1);
    LabelSeedShown = Named(new QLabel(this), "LabelSeedShown");
    LabelSeedShown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Left to guess, a label would render a seed holding tags such as <b> as rich text and hide
    // part of it.
    LabelSeedShown->setTextFormat(Qt::PlainText);
    LabelSeedShown->setWordWrap(true);
    LabelSeedShown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelSeedShown->setToolTip(QStringLiteral("The seed as the record and the checkers show it: printable "
                                              "ASCII as typed, every other byte as %XX"));
    LabelSeedWarningIcon = Named(new QLabel(this), "LabelSeedWarningIcon");
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    LabelSeedWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize));
    LabelSeedWarningIcon->setAlignment(Qt::AlignTop);
    LabelSeedNote = Named(new QLabel(this), "LabelSeedNote");
    LabelSeedNote->setWordWrap(true);
    LabelSeedNote->setTextFormat(Qt::PlainText);
    CheckBoxConfirmSeed =
        Named(new QCheckBox(QStringLiteral("Draw from exactly this value"), this), "CheckBoxConfirmSeed");
    CheckBoxConfirmSeed->setToolTip(QStringLiteral("The seed is used byte for byte, as shown above"));
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(LabelSeedWarningIcon);
    noteRow->addWidget(LabelSeedNote, 1);
    auto* noteBox = new QVBoxLayout;
    noteBox->addLayout(noteRow);
    noteBox->addWidget(CheckBoxConfirmSeed);
    // textChanged fires for changes made by the program as well as by the user, which is why the
    // code below blocks it around its own setText calls.
    connect(EditSeed, &QLineEdit::textChanged, this, &TSeedDialog::SeedChanged);

    EditDrandBeacon = Named(new QPlainTextEdit(this), "EditDrandBeacon");
    EditDrandBeacon->setPlaceholderText(
        QStringLiteral("or paste the drand beacon as published: {\"round\": …, \"randomness\": …, "
                       "\"signature\": …}"));
    EditDrandBeacon->setToolTip(QStringLiteral(
        "The round's JSON from drand (https://api.drand.sh/…/public/ROUND): its randomness becomes the "
        "seed, and the record carries the beacon so that anyone can check it"));
    // Tab moves on to the next field; otherwise it would put a tab character into the JSON.
    EditDrandBeacon->setTabChangesFocus(true);
    EditDrandBeacon->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A signature is one long run of digits with no blank to break at.
    EditDrandBeacon->setWordWrapMode(QTextOption::WrapAnywhere);
    EditDrandBeacon->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Room for four lines of text, plus the frame and the document margin at top and bottom. The
    // font has to be set first, since the line height comes from it.
    EditDrandBeacon->setFixedHeight(EditDrandBeacon->fontMetrics().lineSpacing() * 4 +
                                    2 * EditDrandBeacon->frameWidth() +
                                    static_cast<int>(2 * EditDrandBeacon->document()->documentMargin()));
    ComboBoxDrandNetwork = Named(new QComboBox(this), "ComboBoxDrandNetwork");
    ComboBoxDrandNetwork->addItems({QStringLiteral("default"), QStringLiteral("quicknet")});
    ComboBoxDrandNetwork->setToolTip(
        QStringLiteral("The drand network of the beacon: \"default\" (chained, a new round every 30 s) "
                       "or \"quicknet\" (every 3 s); a pasted signature's length chooses it"));
    // New text may choose the network from its signature's length, but a choice made in the combo
    // box may not, or the user's pick would jump straight back.
    connect(EditDrandBeacon, &QPlainTextEdit::textChanged, this, [this] { BeaconChanged(true); });
    connect(ComboBoxDrandNetwork, &QComboBox::currentIndexChanged, this, [this] { BeaconChanged(false); });
    auto* networkRow = new QHBoxLayout;
    networkRow->addWidget(ComboBoxDrandNetwork);
    networkRow->addStretch(1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Competitors:"), count);
    form->addRow(QStringLiteral("Fingerprint (SHA-256):"), fingerprintRow);
    form->addRow(QStringLiteral("Draw:"), settings);
    form->addRow(QStringLiteral("Public seed:"), EditSeed);
    form->addRow(QStringLiteral("drand beacon:"), EditDrandBeacon);
    form->addRow(QStringLiteral("drand network:"), networkRow);
    form->addRow(QStringLiteral("Drawn from:"), LabelSeedShown);
    form->addRow(QString(), noteBox);

    auto* saveList =
        Named(new QPushButton(QStringLiteral("Save names-only list…"), this), "ButtonSaveNamesList");
    saveList->setAutoDefault(false);
    saveList->setToolTip(QStringLiteral("Save the list the fingerprint is computed from, to publish it"));
    connect(saveList, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (info_.saveNamesList)
            info_.saveNamesList();
    });
    auto* draw = Named(new QPushButton(QStringLiteral("Draw"), this), "ButtonDraw");
    // Enter in the seed edit presses this button, so it goes through the tests in DrawClick.
    draw->setDefault(true);
    connect(draw, &QPushButton::clicked, this, &TSeedDialog::DrawClick);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "ButtonCancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveList);
    buttons->addStretch(1);
    buttons->addWidget(draw);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinimumSize); // the dialog grows with the warning
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // No signal has fired yet, so the first state of the labels and the box is set by hand, once
    // the widgets it touches exist.
    SeedChanged();
    EditSeed->setFocus();
}

// The text exactly as it stands in the edit, blanks included; with a beacon that passed its
// checks, that is the beacon's randomness.
QString TSeedDialog::seed() const {
    return EditSeed->text();
}

// An empty note hides the label. The icon and the bold type go with a warning only.
void TSeedDialog::ShowNote(const QString& note, bool warning) {
    LabelSeedNote->setText(note);
    LabelSeedNote->setVisible(!note.isEmpty());
    LabelSeedWarningIcon->setVisible(warning);
    QFont font = LabelSeedNote->font();
    font.setBold(warning);
    LabelSeedNote->setFont(font);
    // Grows the window when the note needs more height, but never shrinks it. The font is set
    // before this because bold text may wrap into more lines and change the size hint.
    if (isVisible() && height() < sizeHint().height())
        resize(width(), sizeHint().height());
}

// Also called directly by BeaconChanged, so it must cope with a seed that has not changed. The
// note shown last wins: first the one about the seed, then the one about the beacon, if there is
// one.
void TSeedDialog::SeedChanged() {
    QString text = EditSeed->text();
    // A value copied with its line end: the line end is no part of it.
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('\n') || text[end - 1] == QLatin1Char('\r')))
        --end;
    if (end < text.size()) {
        // Without the blocker setText would run this function again from within itself. A pasted
        // "abc" followed by CR and LF has length 5 and is cut to 3.
        const QSignalBlocker block(EditSeed);
        EditSeed->setText(text.left(end));
        text = EditSeed->text();
    }
    const std::string bytes = text.toUtf8().toStdString();
    LabelSeedShown->setText(Text(SeedText(bytes)));
    // A tick holds only for the bytes that were shown when it was set, so a change takes it away.
    CheckBoxConfirmSeed->setChecked(false);
    const bool plain = IsPlainSeed(bytes);
    CheckBoxConfirmSeed->setVisible(!plain);
    if (bytes.size() > kMaxSeedBytes) {
        ShowNote(Text(kLongSeedMessage) + QStringLiteral("."), true);
        // Confirming cannot make a seed that is too long acceptable, so the box is hidden even if
        // the seed is not plain.
        CheckBoxConfirmSeed->setVisible(false);
    } else if (plain) {
        ShowNote(QString(), false);
    } else {
        // front() and back() must not be called on an empty string, hence the first test.
        const bool edges = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
        ShowNote((edges ? QStringLiteral("The seed begins or ends with a blank: it is part of the seed. ")
                        : QString()) +
                     QStringLiteral("The seed holds more than printable ASCII and single spaces; each %XX "
                                    "above is one byte of it. Check that it is exactly the value announced, "
                                    "then tick the box below to draw from it."),
                 true);
    }
    // While a beacon is pasted the seed cannot be typed, so what matters is the state of the
    // beacon, and its note replaces the one set above.
    if (!beaconError_.isEmpty())
        ShowNote(beaconError_ + QStringLiteral("."), true);
    else if (beacon_)
        ShowNote(QStringLiteral("drand %1 round %2: the seed is this round's randomness, the SHA-256 of its "
                                "signature. The record will carry the beacon, so anyone can check it.")
                     .arg(Text(beacon_->network))
                     .arg(beacon_->round),
                 false);
}

// Both results are cleared first, so a failed check never leaves an earlier beacon in place.
// inferNetwork says whether the signature's length may change the network chosen.
void TSeedDialog::BeaconChanged(bool inferNetwork) {
    const QString json = EditDrandBeacon->toPlainText().trimmed();
    beacon_.reset();
    beaconError_.clear();
    if (json.isEmpty()) {
        // Read-only doubles as the sign that the seed came from a beacon. A typed seed stays as it
        // is when only the network changes and no beacon is pasted.
        if (EditSeed->isReadOnly()) { // the seed was the beacon's: it goes with it
            EditSeed->setReadOnly(false);
            EditSeed->setPlaceholderText(kSeedPlaceholder);
            EditSeed->clear();
        }
        // clear() sends no signal when the seed was already empty, as it is after a beacon that
        // failed. This call is what removes the old error note then.
        SeedChanged();
        return;
    }
    try {
        PublishedDrandBeacon published = PublishedBeacon(json);
        if (const QString network = NetworkOfSignature(published.signature);
            inferNetwork && !network.isEmpty()) {
            // Changing the combo box would otherwise call BeaconChanged(false) in the middle of
            // this run.
            const QSignalBlocker block(ComboBoxDrandNetwork);
            ComboBoxDrandNetwork->setCurrentText(network);
        }
        // Read after the network may have been switched above, so the check uses the one that is
        // now shown.
        published.network = ComboBoxDrandNetwork->currentText().toStdString();
        // If a step here throws an Error, beacon_ stays empty and only the message is kept.
        beacon_ = CheckPublishedBeacon(published);
    } catch (const Error& e) {
        beaconError_ = QString::fromUtf8(e.what());
    }
    // With a beacon pasted the seed is its randomness, or nothing while the
    // beacon fails a check.
    EditSeed->setReadOnly(true);
    EditSeed->setPlaceholderText(
        QStringLiteral("the randomness of the drand beacon below, once it checks out"));
    {
        // The signal is blocked because SeedChanged is called below in any case. That call is
        // needed even when the text stays the same, for instance when one failed beacon is
        // replaced by another and only the message differs.
        const QSignalBlocker block(EditSeed);
        EditSeed->setText(beacon_ ? Text(DrandRandomness(*beacon_)) : QString());
    }
    SeedChanged();
}

// Each test that fails moves the focus to the field to mend and leaves the dialog open.
void TSeedDialog::DrawClick() {
    if (!beaconError_.isEmpty()) { // nothing is drawn from a beacon that fails a check
        EditDrandBeacon->setFocus();
        return;
    }
    const std::string bytes = EditSeed->text().toUtf8().toStdString();
    if (bytes.empty()) {
        // SeedChanged has no message for an empty seed of its own, so it is given here, on the
        // attempt to draw.
        ShowNote(QStringLiteral("Type the public value that decides the draw."), true);
        EditSeed->setFocus();
        return;
    }
    // SeedChanged has already put up the message for this, so only the focus moves.
    if (bytes.size() > kMaxSeedBytes) {
        EditSeed->setFocus();
        return;
    }
    // The box is visible in this case, since SeedChanged shows it for a seed that is not plain and
    // within the length limit.
    if (!IsPlainSeed(bytes) && !CheckBoxConfirmSeed->isChecked()) {
        CheckBoxConfirmSeed->setFocus();
        return;
    }
    accept();
}

} // namespace sortivo::ui
