/*
 * Runs a file choice as a loop: ask for a path, put the current directory back, complete the name,
 * remember its folder and, for a save, ask before replacing. A refused replacement goes round
 * again; a cancel or an accepted name ends it. The dialogs themselves belong to UserDialogs, so
 * this code decides only what becomes of the answer.
 */
#include "ui/file_dialog.h"

#include "ui/user_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sortivo::ui {

TFileDialog::TFileDialog(Kind kind, QString title, QString filter, QString defaultExtension)
    : kind_(kind), title_(std::move(title)), qtFilter_(ToQtFilter(filter)),
      defaultExtension_(std::move(defaultExtension)) {}

QString TFileDialog::ToQtFilter(const QString& filter) {
    if (filter.isEmpty())
        return {};
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts are taken in pairs, so a last part without a partner is dropped: "txt|*.txt|ini" gives
    // only "txt (*.txt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return entries.join(QStringLiteral(";;"));
}

std::optional<std::string> TFileDialog::Execute(UserDialogs& dialogs, QWidget* parent) {
    const QString currentBefore = QDir::currentPath();
    QString directory = lastDirectory_.isEmpty() ? currentBefore : lastDirectory_;
    for (;;) {
        QString chosen = kind_ == Kind::Open ? dialogs.askOpenFileName(parent, title_, directory, qtFilter_)
                                             : dialogs.askSaveFileName(parent, title_, directory, qtFilter_);
        if (QDir::currentPath() != currentBefore)
            QDir::setCurrent(currentBefore);
        if (chosen.isEmpty())
            return std::nullopt;

        const QFileInfo info(chosen);
        // Typing "list" gives "list.txt" unless a file "list" exists; the replace question below
        // has to see the completed name.
        if (!defaultExtension_.isEmpty() && !info.fileName().contains(QLatin1Char('.')) && !info.exists())
            chosen += defaultExtension_;
        lastDirectory_ = QFileInfo(chosen).absolutePath();
        // An existing file is replaced only when the user says so; "No" opens
        // the dialog again on that name, to choose another. A folder cannot be
        // replaced: the save reports it.
        const QFileInfo target(chosen);
        // A link whose target is gone reports exists() as false, so isSymLink() is what brings it
        // to the question.
        if (kind_ == Kind::Save && ((target.exists() && !target.isDir()) || target.isSymLink()) &&
            !dialogs.askReplaceFile(parent, title_, chosen)) {
            directory = chosen;
            continue;
        }
        return QFile::encodeName(chosen).toStdString();
    }
}

} // namespace sortivo::ui
