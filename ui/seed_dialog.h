#pragma once

#include "ui/user_dialogs.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sortivo::ui {

// Asks for the public value a draw anyone can check is made from, and shows
// what it will be drawn from: the number of competitors and their fingerprint
// (to compare with what was published before the draw), and the number of
// winners and the repeat mode. "Draw" accepts only a seed that is not empty.
class TSeedDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit TSeedDialog(SeedDialogInfo info, QWidget* parent = nullptr);

    // The seed as typed, nothing trimmed.
    QString seed() const;

  private:
    void DrawClick();
    void ShowSeedNote();

    SeedDialogInfo info_;
    QLineEdit* EditFingerprint;
    QLineEdit* EditSeed;
    QLabel* LabelSeedNote;
};

} // namespace sortivo::ui
