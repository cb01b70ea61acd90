#pragma once

#include "ui/user_dialogs.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTableWidget;

namespace sortivo::ui {

// Asks which column of a table file holds the competitors' names. It shows
// the header and the first rows as the file is read with the separator
// chosen ("Found in the file" at first); a click on a column, or the list of
// columns, picks it. A line break inside a name becomes one space, as the
// dialog says. "Tickets from column:" may pick a count column too ("(none)"
// at first): each row then gives its name as many tickets as its cell there
// says. "Add competitors" accepts once the table reads and a column is picked.
class TTableColumnDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit TTableColumnDialog(TableColumnInfo info, QWidget* parent = nullptr);

    TableColumnChoice choice() const;

  private:
    void ShowPreview();
    void PickColumn(int column);

    TableColumnInfo info_;
    TableColumnPreview preview_;
    QLabel* LabelQuestion;
    QComboBox* ComboBoxSeparator;
    QComboBox* ComboBoxColumn;
    QComboBox* ComboBoxTicketColumn; // "(none)", then the columns
    QTableWidget* TablePreview;
    QLabel* LabelNote;
    QDialogButtonBox* ButtonBox;
};

} // namespace sortivo::ui
