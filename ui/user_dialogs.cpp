#include "ui/user_dialogs.h"

#include "ui/seed_dialog.h"
#include "ui/table_column_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace sortivo::ui {

namespace {

// Message texts use CR as their line break; Qt's labels break at LF.
QString ForDisplay(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Room beside a message box's title for what a window manager puts in its
// title bar: the window's icon and its buttons, with their spacing.
constexpr int kTitleBarRoom = 160;

// A message box is as wide as its text, and Qt leaves only 50 px beside the
// title for the title bar: a short message ("Make a draw first") gets a box
// whose title the window manager cuts to "So… o". A strut across the box's
// grid makes it wide enough for the whole title in the title bar's font.
void RoomForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true); // title bars mostly draw it bold
    const QMargins margins = grid->contentsMargins();
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarRoom -
                      margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

QString QtUserDialogs::askOpenFileName(QWidget* parent, const QString& title, const QString& directory,
                                       const QString& filter) {
    // An open dialog here does not insist on an existing file: a name that does
    // not exist is reported by the command that reads it.
    // Qt's own dialog: a native one may refuse a name that does not exist.
    QFileDialog dialog(parent, title, directory, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, QFileDialog::tr("&Open"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtUserDialogs::askSaveFileName(QWidget* parent, const QString& title, const QString& directory,
                                       const QString& filter) {
    // The question about an existing file comes from TFileDialog, once the
    // default extension is on the name: the file dialog would ask about the
    // name as typed.
    return QFileDialog::getSaveFileName(parent, title, directory, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

bool QtUserDialogs::askReplaceFile(QWidget* parent, const QString& title, const QString& path) {
    // Qt's file dialog's own question, in its words and translation.
    QMessageBox box(
        QMessageBox::Warning, title,
        QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    RoomForTitle(box);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtUserDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, ForDisplay(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // names and paths are never markup
    RoomForTitle(box);
    box.exec();
}

UserDialogs::ErrorAnswer QtUserDialogs::errorReport(QWidget* parent, const QString& title,
                                                    const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, ForDisplay(text), QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    RoomForTitle(box);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok); // Esc and the close button too
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Cancel) ? ErrorAnswer::Cancel : ErrorAnswer::Ok;
}

namespace {

QString Megabytes(uint64_t bytes) {
    return QLocale().toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// Qt's progress dialog, shown at once: the caller decides when an operation
// is long enough to need one.
class QtProgressDialog final : public ProgressDialog {
  public:
    QtProgressDialog(QWidget* parent, const QString& title, const QString& label)
        : dialog_(label, QProgressDialog::tr("Cancel"), 0, 0, parent), label_(label) {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
        dialog_.setMinimumDuration(0);
        dialog_.setMinimumWidth(360);
        dialog_.show();
        dialog_.raise();
    }

    void setProgress(uint64_t done, uint64_t total) override {
        constexpr int kSteps = 1000;
        const int maximum = total ? kSteps : 0; // 0..0: busy, no end known
        if (dialog_.maximum() != maximum)
            dialog_.setRange(0, maximum);
        if (total)
            dialog_.setValue(static_cast<int>(std::min<uint64_t>(done, total) * kSteps / total));
        const uint64_t tenthsOfMb = done / (1024 * 1024 / 10);
        if (tenthsOfMb != shownTenths_) { // a new label only when its figure changes
            shownTenths_ = tenthsOfMb;
            dialog_.setLabelText(
                total ? QStringLiteral("%1\n%2 MB of %3 MB").arg(label_, Megabytes(done), Megabytes(total))
                      : QStringLiteral("%1\n%2 MB").arg(label_, Megabytes(done)));
        }
    }
    bool wasCancelled() const override { return dialog_.wasCanceled(); }

  private:
    QProgressDialog dialog_;
    QString label_;
    uint64_t shownTenths_ = UINT64_MAX;
};

} // namespace

std::unique_ptr<ProgressDialog> QtUserDialogs::showProgress(QWidget* parent, const QString& title,
                                                            const QString& label) {
    return std::make_unique<QtProgressDialog>(parent, title, label);
}

int QtUserDialogs::choose(QWidget* parent, const QString& title, const QString& text,
                          const QStringList& buttons, int escape) {
    QMessageBox box(QMessageBox::Warning, title, ForDisplay(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton*> pressed;
    for (const QString& caption : buttons)
        pressed << box.addButton(caption,
                                 pressed.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (pressed.isEmpty())
        return escape;
    box.setDefaultButton(pressed.constFirst());
    if (escape >= 0 && escape < pressed.size())
        box.setEscapeButton(pressed[escape]);
    box.exec();
    const qsizetype index = pressed.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return index >= 0 ? static_cast<int>(index) : escape;
}

std::optional<DrawSeed> QtUserDialogs::askDrawSeed(QWidget* parent, const SeedDialogInfo& info) {
    TSeedDialog dialog(info, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return DrawSeed{dialog.seed(), dialog.beacon()};
}

std::optional<TableColumnChoice> QtUserDialogs::askTableColumn(QWidget* parent, const TableColumnInfo& info) {
    TTableColumnDialog dialog(info, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

} // namespace sortivo::ui
