#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace sortivo::ui {
class UserDialogs;

// One of the window's named file dialogs: its own title, filter and default
// extension, and the directory of the file last chosen in it.
class TFileDialog {
  public:
    enum class Kind { Open, Save };

    // `filter` as the user sees it written, "txt|*.txt" (empty: all files);
    // `defaultExtension` with its dot, ".txt" (empty: none).
    TFileDialog(Kind kind, QString title, QString filter, QString defaultExtension);

    // Asks for a file. Returns the chosen path as the file system's bytes, or
    // nothing when cancelled. A name without extension that does not exist as
    // typed gets the default extension. A save dialog asks before replacing an
    // existing file, and is shown again when the answer is no. The current
    // directory is the same afterwards as before.
    std::optional<std::string> Execute(UserDialogs& dialogs, QWidget* parent);

    // "txt|*.txt|ini|*.ini" → "txt (*.txt);;ini (*.ini)".
    static QString ToQtFilter(const QString& filter);

  private:
    Kind kind_;
    QString title_;
    QString qtFilter_;
    QString defaultExtension_;
    QString lastDirectory_;
};

} // namespace sortivo::ui
