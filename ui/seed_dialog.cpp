#include "ui/seed_dialog.h"

#include "extraction/record_text.h"
#include "extraction/seeded_draw.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace sortivo::ui {

namespace {

template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QString Text(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

TSeedDialog::TSeedDialog(SeedDialogInfo info, QWidget* parent) : QDialog(parent), info_(std::move(info)) {
    setObjectName(QStringLiteral("SeedDialog"));
    setWindowTitle(QStringLiteral("Draw from a public seed"));

    auto* intro = Named(new QLabel(QStringLiteral("The winners will follow from the competitors' fingerprint "
                                                  "and the public value you type, so anyone can check them "
                                                  "(see the record saved after the draw)."),
                                   this),
                        "LabelIntro");
    intro->setWordWrap(true);

    auto* count =
        Named(new QLabel(QLocale().toString(qulonglong(info_.competitors)), this), "LabelCompetitors");
    count->setTextInteractionFlags(Qt::TextSelectableByMouse);

    EditFingerprint = Named(new QLineEdit(info_.fingerprint, this), "EditFingerprint");
    EditFingerprint->setReadOnly(true);
    EditFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    EditFingerprint->setMinimumWidth(EditFingerprint->fontMetrics().horizontalAdvance(info_.fingerprint) +
                                     16);
    EditFingerprint->setCursorPosition(0);
    auto* copy = Named(new QPushButton(QStringLiteral("Copy"), this), "ButtonCopyFingerprint");
    copy->setAutoDefault(false);
    copy->setToolTip(QStringLiteral("Copy the fingerprint"));
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(EditFingerprint->text()); });
    auto* fingerprintRow = new QHBoxLayout;
    fingerprintRow->addWidget(EditFingerprint, 1);
    fingerprintRow->addWidget(copy);

    auto* settings =
        Named(new QLabel(
                  QStringLiteral("%1 %2, repeats %3")
                      .arg(info_.winners)
                      .arg(info_.winners == 1 ? QStringLiteral("winner") : QStringLiteral("winners"))
                      .arg(info_.allowDuplicates ? QStringLiteral("allowed") : QStringLiteral("not allowed")),
                  this),
              "LabelDrawSettings");

    EditSeed = Named(new QLineEdit(this), "EditSeed");
    EditSeed->setPlaceholderText(QStringLiteral("the public value announced before the draw"));
    // Longer than any seed a draw takes, so a longer paste is refused, not cut.
    EditSeed->setMaxLength(static_cast<int>(kMaxSeedBytes) + 1);
    LabelSeedShown = Named(new QLabel(this), "LabelSeedShown");
    LabelSeedShown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
    connect(EditSeed, &QLineEdit::textChanged, this, &TSeedDialog::SeedChanged);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Competitors:"), count);
    form->addRow(QStringLiteral("Fingerprint (SHA-256):"), fingerprintRow);
    form->addRow(QStringLiteral("Draw:"), settings);
    form->addRow(QStringLiteral("Public seed:"), EditSeed);
    form->addRow(QStringLiteral("Drawn from:"), LabelSeedShown);
    form->addRow(QString(), noteBox);

    auto* saveList =
        Named(new QPushButton(QStringLiteral("Save names-only list…"), this), "ButtonSaveNamesList");
    saveList->setAutoDefault(false);
    saveList->setToolTip(QStringLiteral("Save the list the fingerprint is computed from, to publish it"));
    connect(saveList, &QPushButton::clicked, this, [this] {
        if (info_.saveNamesList)
            info_.saveNamesList();
    });
    auto* draw = Named(new QPushButton(QStringLiteral("Draw"), this), "ButtonDraw");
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
    SeedChanged();
    EditSeed->setFocus();
}

QString TSeedDialog::seed() const {
    return EditSeed->text();
}

void TSeedDialog::ShowNote(const QString& note, bool warning) {
    LabelSeedNote->setText(note);
    LabelSeedNote->setVisible(!note.isEmpty());
    LabelSeedWarningIcon->setVisible(warning);
    QFont font = LabelSeedNote->font();
    font.setBold(warning);
    LabelSeedNote->setFont(font);
    if (isVisible() && height() < sizeHint().height())
        resize(width(), sizeHint().height());
}

void TSeedDialog::SeedChanged() {
    QString text = EditSeed->text();
    // A value copied with its line end: the line end is no part of it.
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('\n') || text[end - 1] == QLatin1Char('\r')))
        --end;
    if (end < text.size()) {
        const QSignalBlocker block(EditSeed);
        EditSeed->setText(text.left(end));
        text = EditSeed->text();
    }
    const std::string bytes = text.toUtf8().toStdString();
    LabelSeedShown->setText(Text(SeedText(bytes)));
    CheckBoxConfirmSeed->setChecked(false);
    const bool plain = IsPlainSeed(bytes);
    CheckBoxConfirmSeed->setVisible(!plain);
    if (bytes.size() > kMaxSeedBytes) {
        ShowNote(Text(kLongSeedMessage) + QStringLiteral("."), true);
        CheckBoxConfirmSeed->setVisible(false);
    } else if (plain) {
        ShowNote(QString(), false);
    } else {
        const bool edges = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
        ShowNote((edges ? QStringLiteral("The seed begins or ends with a blank: it is part of the seed. ")
                        : QString()) +
                     QStringLiteral("The seed holds more than printable ASCII and single spaces; each %XX "
                                    "above is one byte of it. Check that it is exactly the value announced, "
                                    "then tick the box below to draw from it."),
                 true);
    }
}

void TSeedDialog::DrawClick() {
    const std::string bytes = EditSeed->text().toUtf8().toStdString();
    if (bytes.empty()) {
        ShowNote(QStringLiteral("Type the public value that decides the draw."), true);
        EditSeed->setFocus();
        return;
    }
    if (bytes.size() > kMaxSeedBytes) {
        EditSeed->setFocus();
        return;
    }
    if (!IsPlainSeed(bytes) && !CheckBoxConfirmSeed->isChecked()) {
        CheckBoxConfirmSeed->setFocus();
        return;
    }
    accept();
}

} // namespace sortivo::ui
