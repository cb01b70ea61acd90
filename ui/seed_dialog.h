#pragma once

#include "ui/user_dialogs.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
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
//
// Instead of typing a seed, the organiser may paste a drand beacon as drand
// publishes it (its JSON) and pick its network, which the signature's length
// chooses by itself: the beacon is checked (the randomness must be the SHA-256
// of the signature), its randomness becomes the seed, and the record carries
// the beacon. "Draw" accepts no beacon that fails a check.
class TSeedDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit TSeedDialog(SeedDialogInfo info, QWidget* parent = nullptr);

    // The seed as typed, nothing trimmed but a pasted line end; with a beacon,
    // its randomness.
    QString seed() const;
    // The pasted beacon, once it passed its checks.
    std::optional<DrandBeacon> beacon() const { return beacon_; }

  private:
    void DrawClick();
    void SeedChanged();
    // Checks the pasted beacon; `inferNetwork`: pick the network its
    // signature's length names.
    void BeaconChanged(bool inferNetwork);
    void ShowNote(const QString& note, bool warning);

    SeedDialogInfo info_;
    std::optional<DrandBeacon> beacon_;
    QString
        beaconError_; // why the pasted beacon cannot be drawn from; empty when none is pasted or it is fine
    QLineEdit* EditFingerprint;
    QLineEdit* EditSeed;
    QLabel* LabelSeedShown;
    QLabel* LabelSeedWarningIcon;
    QLabel* LabelSeedNote;
    QCheckBox* CheckBoxConfirmSeed;
    QPlainTextEdit* EditDrandBeacon;
    QComboBox* ComboBoxDrandNetwork;
};

} // namespace sortivo::ui
