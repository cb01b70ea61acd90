#include "ui/user_dialogs.h"

#include "ui/seed_dialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Message texts use CR as their line break; Qt's labels break at LF.
QString ForDisplay(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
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
    return QFileDialog::getSaveFileName(parent, title, directory, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

void QtUserDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, ForDisplay(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // names and paths are never markup
    box.exec();
}

UserDialogs::ErrorAnswer QtUserDialogs::errorReport(QWidget* parent, const QString& title,
                                                    const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, ForDisplay(text), QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? ErrorAnswer::Ok : ErrorAnswer::Cancel;
}

std::optional<QString> QtUserDialogs::askDrawSeed(QWidget* parent, const SeedDialogInfo& info) {
    TSeedDialog dialog(info, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.seed();
}
