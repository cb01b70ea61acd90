/*
 * Lets the user pick a name column, and optionally a ticket column, from a preview of a table
 * file. Each change of separator runs ShowPreview, which reads the file again through the caller's
 * callback, refills both lists and the table, and ends in PickColumn. Clicks on the table go
 * through the name list, whose index is the one record of the column picked; PickColumn brings the
 * table's selection and the accept button in line with it. choice() reads the answer straight from
 * the lists.
 */
#include "ui/table_column_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace sortivo::ui {

namespace {

// The separators offered, as the list shows them; 0 is "found in the file".
struct Separator {
    char byte;
    const char* shown;
};
constexpr Separator kSeparators[] = {
    {0, "Found in the file"}, {',', "Comma ( , )"}, {';', "Semicolon ( ; )"}, {'\t', "Tab"}};

// Empty for 0 and for a separator that is not in the list.
QString SeparatorName(char separator) {
    for (const Separator& s : kSeparators)
        if (s.byte == separator && s.byte != 0)
            return QString::fromLatin1(s.shown);
    return {};
}

// A cell as the preview shows it: its first characters, so that a long
// cell (a message of a chat export, a file that is not what it seems) costs
// no more to lay out than a short one and leaves the other columns in view.
QString ShownCell(const QString& cell) {
    constexpr qsizetype kShown = 120;
    if (cell.size() <= kShown)
        return cell;
    qsizetype cut = kShown;
    // A cut between the halves of a surrogate pair would leave a broken character, so the cell
    // then keeps 119 units instead of 120 before the ellipsis.
    if (cell.at(cut - 1).isHighSurrogate())
        --cut;
    return cell.left(cut) + QChar(0x2026);
}

} // namespace

TTableColumnDialog::TTableColumnDialog(TableColumnInfo info, QWidget* parent)
    : QDialog(parent), info_(std::move(info)) {
    setObjectName(QStringLiteral("TableColumnDialog"));
    setWindowTitle(QStringLiteral("Name column"));
    setModal(true);

    LabelQuestion = new QLabel(
        QStringLiteral("Which column of \"%1\" holds the competitors' names? The first row is the header. "
                       "A line break inside a name becomes one space; \"Parse from :\" and \"to\", when set, "
                       "cut the name out of the cell.")
            .arg(info_.fileName),
        this);
    LabelQuestion->setObjectName(QStringLiteral("LabelQuestion"));
    LabelQuestion->setWordWrap(true);

    ComboBoxSeparator = new QComboBox(this);
    ComboBoxSeparator->setObjectName(QStringLiteral("ComboBoxSeparator"));
    for (const Separator& s : kSeparators)
        ComboBoxSeparator->addItem(QString::fromLatin1(s.shown), QVariant(int(s.byte)));
    ComboBoxSeparator->setToolTip(
        QStringLiteral("What stands between the cells of a row. Found in the file: "
                       "a first line sep=X, else the one the header row holds most of."));
    // findData gives -1 for a separator that is not offered, and the list then falls back to
    // "Found in the file". The signal is connected further down, so this does not read the file
    // yet.
    ComboBoxSeparator->setCurrentIndex(
        std::max(0, ComboBoxSeparator->findData(QVariant(int(info_.separator)))));

    // Left empty here: ShowPreview takes an empty list as the sign to start from info_.column.
    ComboBoxColumn = new QComboBox(this);
    ComboBoxColumn->setObjectName(QStringLiteral("ComboBoxColumn"));
    ComboBoxColumn->setToolTip(
        QStringLiteral("The column whose cell on each row is a competitor's name; kept in "
                       "the settings for the next table"));

    // No signal of this list is connected; its index is read by ShowPreview, to keep the choice,
    // and by choice().
    ComboBoxTicketColumn = new QComboBox(this);
    ComboBoxTicketColumn->setObjectName(QStringLiteral("ComboBoxTicketColumn"));
    ComboBoxTicketColumn->setToolTip(
        QStringLiteral("A column that holds each row's count of entries, as entry platforms export it: "
                       "each row gives its name that many tickets, a name on several rows the sum, "
                       "0 no entry. (none): a row is one name, as a line is"));

    TablePreview = new QTableWidget(this);
    TablePreview->setObjectName(QStringLiteral("TablePreview"));
    TablePreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TablePreview->setSelectionBehavior(QAbstractItemView::SelectColumns);
    TablePreview->setSelectionMode(QAbstractItemView::SingleSelection);
    TablePreview->setWordWrap(false);
    TablePreview->horizontalHeader()->setSectionsClickable(true);
    TablePreview->setMinimumSize(560, 200);
    TablePreview->setToolTip(
        QStringLiteral("The header and the first rows of the file: click a column to pick it"));

    LabelNote = new QLabel(this);
    LabelNote->setObjectName(QStringLiteral("LabelNote"));
    LabelNote->setWordWrap(true);

    ButtonBox = new QDialogButtonBox(this);
    // PickColumn finds this button by its AcceptRole to turn it on and off, so the role must stay.
    QPushButton* add = ButtonBox->addButton(QStringLiteral("Add competitors"), QDialogButtonBox::AcceptRole);
    add->setObjectName(QStringLiteral("ButtonAdd"));
    add->setDefault(true);
    add->setToolTip(QStringLiteral("Add the names of the column picked to the competitors"));
    QPushButton* cancel = ButtonBox->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setToolTip(QStringLiteral("Add nothing from this file"));
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Separator :"), ComboBoxSeparator);
    form->addRow(QStringLiteral("Name column :"), ComboBoxColumn);
    form->addRow(QStringLiteral("Tickets from column:"), ComboBoxTicketColumn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelQuestion);
    layout->addLayout(form);
    // The stretch of 1 gives the preview the extra height when the dialog grows.
    layout->addWidget(TablePreview, 1);
    layout->addWidget(LabelNote);
    layout->addWidget(ButtonBox);

    // The new index is not passed on; ShowPreview reads the separator from the list itself.
    connect(ComboBoxSeparator, &QComboBox::currentIndexChanged, this, &TTableColumnDialog::ShowPreview);
    connect(ComboBoxColumn, &QComboBox::currentIndexChanged, this, &TTableColumnDialog::PickColumn);
    // Header and cell clicks only set the list's index; its change signal then calls PickColumn,
    // so every way of picking ends in the same place.
    connect(TablePreview->horizontalHeader(), &QHeaderView::sectionClicked, ComboBoxColumn,
            &QComboBox::setCurrentIndex);
    connect(TablePreview, &QTableWidget::cellClicked, this,
            [this](int, int column) { ComboBoxColumn->setCurrentIndex(column); });
    // Fills the lists and the table for the first time, so all the controls must exist by now.
    ShowPreview();
}

void TTableColumnDialog::ShowPreview() {
    const char separator = static_cast<char>(ComboBoxSeparator->currentData().toInt());
    // Both choices must be read before the lists are cleared below. An empty name list, on the
    // first call or after a table with no columns, takes the column asked for in info_.
    const int before = ComboBoxColumn->count() > 0 ? ComboBoxColumn->currentIndex() : info_.column;
    // The ticket list has "(none)" at index 0, so index 3 stands for column 2 and "(none)" becomes
    // -1.
    const int ticketsBefore =
        ComboBoxTicketColumn->count() > 0 ? ComboBoxTicketColumn->currentIndex() - 1 : info_.ticketColumn;
    // Without a callback the preview is empty, and the dialog shows no columns.
    preview_ = info_.preview ? info_.preview(separator) : TableColumnPreview{};
    // Clearing and filling the list changes its index, which would call PickColumn on a half-built
    // table. Signals stay blocked to the end of the function, so PickColumn is called by hand
    // there.
    const QSignalBlocker blocker(ComboBoxColumn);
    ComboBoxColumn->clear();
    ComboBoxTicketColumn->clear();
    ComboBoxTicketColumn->addItem(QStringLiteral("(none)"));
    TablePreview->clear();
    const int columns = int(preview_.header.size());
    TablePreview->setColumnCount(columns);
    TablePreview->setRowCount(int(preview_.rows.size()));
    QStringList labels;
    for (int c = 0; c < columns; ++c) {
        const QString& cell = preview_.header[c];
        // Numbered from 1 for the reader, while the indexes count from 0; the number also tells
        // apart columns with equal or empty headers.
        labels << QStringLiteral("%1: %2").arg(c + 1).arg(ShownCell(cell));
        ComboBoxColumn->addItem(labels.back());
        ComboBoxTicketColumn->addItem(labels.back());
    }
    // Column 2 goes back to index 3 if the new reading still has it; a column that is gone becomes
    // "(none)".
    ComboBoxTicketColumn->setCurrentIndex(ticketsBefore >= 0 && ticketsBefore < columns ? ticketsBefore + 1
                                                                                        : 0);
    TablePreview->setHorizontalHeaderLabels(labels);
    // A row shorter than the header leaves its last cells blank, and cells beyond the header are
    // not shown. The table owns the items.
    for (int r = 0; r < int(preview_.rows.size()); ++r)
        for (int c = 0; c < columns && c < int(preview_.rows[r].size()); ++c)
            TablePreview->setItem(r, c, new QTableWidgetItem(ShownCell(preview_.rows[r][c])));
    TablePreview->resizeColumnsToContents();
    // No column wider than half the view: the others stay in sight.
    const int widest = std::max(TablePreview->viewport()->width() / 2, 120);
    for (int c = 0; c < columns; ++c)
        TablePreview->setColumnWidth(c, std::min(TablePreview->columnWidth(c), widest));
    // An error comes first, as a failed reading may have no columns either. The separator is named
    // only when it was found from the file; one picked by hand leaves the note empty.
    if (!preview_.error.isEmpty())
        LabelNote->setText(preview_.error);
    else if (columns == 0)
        LabelNote->setText(QStringLiteral("The file has no header row."));
    else
        LabelNote->setText(
            separator == 0
                ? QStringLiteral("Separator found in the file: %1.").arg(SeparatorName(preview_.separator))
                : QString());
    // The column picked is kept by position, not by header. If column 4 was picked and the new
    // reading has one column, column 0 is taken; so is it when info_ asked for none. With no
    // columns, -1 turns the accept button off.
    PickColumn(before >= 0 && before < columns ? before : (columns > 0 ? 0 : -1));
}

// Called by the name list's signal and at the end of ShowPreview; a column out of range changes no
// selection.
void TTableColumnDialog::PickColumn(int column) {
    if (column >= 0 && column < ComboBoxColumn->count()) {
        // Keeps setCurrentIndex from calling this method again. Inside ShowPreview signals are
        // blocked already, and this blocker restores that state when it goes.
        const QSignalBlocker blocker(ComboBoxColumn);
        ComboBoxColumn->setCurrentIndex(column);
        TablePreview->selectColumn(column);
    }
    // Runs for -1 too, so that the button goes off when there is no column. A preview with an
    // error keeps it off whatever the column; Cancel is left alone.
    for (QAbstractButton* button : ButtonBox->buttons())
        if (ButtonBox->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(column >= 0 && preview_.error.isEmpty());
}

// Meant for after the dialog is accepted: the accept button works only with a column picked, so
// the name column is then 0 or more.
TableColumnChoice TTableColumnDialog::choice() const {
    TableColumnChoice choice;
    choice.column = ComboBoxColumn->currentIndex();
    choice.separator = static_cast<char>(ComboBoxSeparator->currentData().toInt());
    // Undoes the shift made by "(none)": index 0 gives -1, which means no ticket column.
    choice.ticketColumn = ComboBoxTicketColumn->currentIndex() - 1;
    return choice;
}

} // namespace sortivo::ui
