#pragma once

#include "extraction/draw_record.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace sortivo::ui {

// What the seed dialog shows before a draw from a public seed.
struct SeedDialogInfo {
    size_t competitors = 0;
    QString fingerprint; // 64 hex digits
    int winners = 0;
    bool allowDuplicates = false;
    std::function<void()> saveNamesList; // its "Save names-only list..." button
};

// What the seed dialog answers: the seed as typed, or the randomness of the
// drand beacon pasted, with that beacon.
struct DrawSeed {
    QString seed;
    std::optional<DrandBeacon> beacon; // the seed is its randomness
};

// What the column dialog shows of a table file: its header and first rows,
// read again when the organiser picks another separator.
struct TableColumnPreview {
    QStringList header;
    QList<QStringList> rows;
    char separator = ','; // the one the cells were read with
    QString error;        // why the table could not be read with it; then no cells
};

struct TableColumnInfo {
    QString fileName;
    char separator = 0;    // the one asked for at first; 0: found from the file
    int column = -1;       // the column shown chosen at first, from 0; -1: none
    int ticketColumn = -1; // the ticket column shown chosen at first, from 0; -1: "(none)"
    std::function<TableColumnPreview(char separator)> preview; // 0: found from the file
};

// The column dialog's answer: the name column, from 0, the separator chosen
// (0: found from the file), and the column whose cell gives each row's
// tickets, from 0 (-1: none, a row gives its name as any line does).
struct TableColumnChoice {
    int column = 0;
    char separator = 0;
    int ticketColumn = -1;
};

// A long command's progress, on screen from the moment it is made until it is
// destroyed: modal to its window, with a Cancel button.
class ProgressDialog {
  public:
    virtual ~ProgressDialog() = default;
    // `done` of `total` bytes; a `total` of 0 means the size is not known.
    virtual void setProgress(uint64_t done, uint64_t total) = 0;
    // True once the user pressed Cancel (or Escape, or closed the dialog).
    virtual bool wasCancelled() const = 0;
};

// Everything that asks the user something or waits for a click, behind one
// seam, so the window's commands can be driven by tests without a person.
class UserDialogs {
  public:
    enum class ErrorAnswer { Ok, Cancel };

    virtual ~UserDialogs() = default;

    // The chosen path, or an empty string when the user cancelled. `filter`
    // is in Qt's form ("txt (*.txt)"), empty for all files.
    virtual QString askOpenFileName(QWidget* parent, const QString& title, const QString& directory,
                                    const QString& filter) = 0;
    virtual QString askSaveFileName(QWidget* parent, const QString& title, const QString& directory,
                                    const QString& filter) = 0;

    // Asked when the name chosen in a save dialog is an existing file: true
    // to replace it. The platform's usual question, "No" being the default.
    virtual bool askReplaceFile(QWidget* parent, const QString& title, const QString& path) = 0;

    // A modal box titled `title`, no icon, one "OK" button.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;

    // A modal box with an error icon and the buttons "OK" (default) and
    // "Cancel". Only a click on Cancel answers Cancel: Esc or closing the box
    // is OK, so a reflex never ends the program.
    virtual ErrorAnswer errorReport(QWidget* parent, const QString& title, const QString& text) = 0;

    // A modal question with a warning icon and these buttons, the first one
    // the default. Returns the index of the button pressed; Esc or closing the
    // box gives `escape`.
    virtual int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                       int escape) = 0;

    // The seed dialog: the public value typed (or the drand beacon pasted) for a
    // draw anyone can check, or nothing when the user cancelled.
    virtual std::optional<DrawSeed> askDrawSeed(QWidget* parent, const SeedDialogInfo& info) = 0;

    // The column dialog, when a table file is added: which column holds the
    // names. Nothing when the user cancelled, which is all a script that
    // knows of no tables answers.
    virtual std::optional<TableColumnChoice> askTableColumn(QWidget* /*parent*/,
                                                            const TableColumnInfo& /*info*/) {
        return std::nullopt;
    }

    // Shows a progress dialog titled `title` saying `label`.
    virtual std::unique_ptr<ProgressDialog> showProgress(QWidget* parent, const QString& title,
                                                         const QString& label) = 0;
};

// The real thing: Qt's file dialogs and message boxes.
class QtUserDialogs final : public UserDialogs {
  public:
    QString askOpenFileName(QWidget* parent, const QString& title, const QString& directory,
                            const QString& filter) override;
    QString askSaveFileName(QWidget* parent, const QString& title, const QString& directory,
                            const QString& filter) override;
    bool askReplaceFile(QWidget* parent, const QString& title, const QString& path) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    ErrorAnswer errorReport(QWidget* parent, const QString& title, const QString& text) override;
    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int escape) override;
    std::optional<DrawSeed> askDrawSeed(QWidget* parent, const SeedDialogInfo& info) override;
    std::optional<TableColumnChoice> askTableColumn(QWidget* parent, const TableColumnInfo& info) override;

    std::unique_ptr<ProgressDialog> showProgress(QWidget* parent, const QString& title,
                                                 const QString& label) override;
};

} // namespace sortivo::ui
