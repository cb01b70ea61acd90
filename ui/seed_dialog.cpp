#include "ui/seed_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace sortivo::ui {

namespace {

template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

bool IsBlank(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Format;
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
    LabelSeedNote = Named(new QLabel(this), "LabelSeedNote");
    LabelSeedNote->setWordWrap(true);
    connect(EditSeed, &QLineEdit::textChanged, this, &TSeedDialog::ShowSeedNote);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Competitors:"), count);
    form->addRow(QStringLiteral("Fingerprint (SHA-256):"), fingerprintRow);
    form->addRow(QStringLiteral("Draw:"), settings);
    form->addRow(QStringLiteral("Public seed:"), EditSeed);
    form->addRow(QString(), LabelSeedNote);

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
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addLayout(buttons);
    EditSeed->setFocus();
}

QString TSeedDialog::seed() const {
    return EditSeed->text();
}

void TSeedDialog::ShowSeedNote() {
    const QString text = EditSeed->text();
    QString note;
    if (!text.isEmpty() && (IsBlank(text.front()) || IsBlank(text.back())))
        note = QStringLiteral("The seed begins or ends with a blank: it is part of the seed.");
    LabelSeedNote->setStyleSheet(QString());
    LabelSeedNote->setText(note);
}

void TSeedDialog::DrawClick() {
    if (EditSeed->text().isEmpty()) {
        LabelSeedNote->setStyleSheet(QStringLiteral("color: red"));
        LabelSeedNote->setText(QStringLiteral("Type the public value that decides the draw."));
        EditSeed->setFocus();
        return;
    }
    accept();
}

} // namespace sortivo::ui
