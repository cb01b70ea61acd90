#pragma once

#include "ui/user_dialogs.h"

#include <QDir>
#include <QStringList>

// Answers the window's dialogs from a script and records what was shown.
class FakeDialogs final : public UserDialogs {
  public:
    struct Asked {
        QString title, directory, filter;
    };

    QStringList nextFiles; // each file dialog takes the first; none left = cancel
    ErrorAnswer nextErrorAnswer = ErrorAnswer::Ok;
    QList<Asked> asked;
    QStringList informations;
    QStringList errors;
    QString currentDirectoryDuringDialog; // set to change directory inside a dialog, as real ones may
    QStringList nextSeeds;                // each seed dialog takes the first; none left = cancel
    QList<SeedDialogInfo> seedDialogs;    // what each seed dialog showed
    bool saveListInSeedDialog = false;    // press its "Save names-only list..." before answering

    QString askOpenFileName(QWidget*, const QString& title, const QString& directory,
                            const QString& filter) override {
        return answer(title, directory, filter);
    }
    QString askSaveFileName(QWidget*, const QString& title, const QString& directory,
                            const QString& filter) override {
        return answer(title, directory, filter);
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        informations << title + QLatin1Char('|') + text;
    }
    ErrorAnswer errorReport(QWidget*, const QString& title, const QString& text) override {
        errors << title + QLatin1Char('|') + text;
        return nextErrorAnswer;
    }

    std::optional<QString> askDrawSeed(QWidget*, const SeedDialogInfo& info) override {
        seedDialogs << info;
        if (saveListInSeedDialog && info.saveNamesList)
            info.saveNamesList();
        if (nextSeeds.isEmpty())
            return std::nullopt;
        return nextSeeds.takeFirst();
    }

  private:
    QString answer(const QString& title, const QString& directory, const QString& filter) {
        asked << Asked{title, directory, filter};
        if (!currentDirectoryDuringDialog.isEmpty())
            QDir::setCurrent(currentDirectoryDuringDialog);
        return nextFiles.isEmpty() ? QString() : nextFiles.takeFirst();
    }
};

// The error report's full text for a message.
inline QString ReportText(const QString& message) {
    return QStringLiteral("Sortivo|") + message +
           QStringLiteral(
               "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
}
