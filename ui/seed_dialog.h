#pragma once

#include "ui/user_dialogs.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sortivo::ui {

// Asks for the public value a draw anyone can check is made from, and shows
// what it will be drawn from: the number of competitors and their fingerprint
// (to compare with what was published before the draw), and the number of
// winners and the repeat mode. Below the seed it shows the seed's one visible
// form, as the record will show it. "Draw" accepts only a seed that is not
// empty nor too long, and a seed beyond printable ASCII and single spaces only
// once "Draw from exactly this value" is ticked. A line end pasted at the end
// of the seed is dropped.
class TSeedDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit TSeedDialog(SeedDialogInfo info, QWidget* parent = nullptr);

    // The seed as typed, nothing trimmed but a pasted line end.
    QString seed() const;

  private:
    void DrawClick();
    void SeedChanged();
    void ShowNote(const QString& note, bool warning);

    SeedDialogInfo info_;
    QLineEdit* EditFingerprint;
    QLineEdit* EditSeed;
    QLabel* LabelSeedShown;
    QLabel* LabelSeedWarningIcon;
    QLabel* LabelSeedNote;
    QCheckBox* CheckBoxConfirmSeed;
};

} // namespace sortivo::ui
