#pragma once

#include "ui/user_dialogs.h"

#include <QDir>
#include <QStringList>

#include <functional>
#include <memory>

// Answers the window's dialogs from a script and records what was shown.
class FakeDialogs final : public sortivo::ui::UserDialogs {
  public:
    struct Asked {
        QString title, directory, filter;
    };

    QStringList nextFiles; // each file dialog takes the first; none left = cancel
    ErrorAnswer nextErrorAnswer = ErrorAnswer::Ok;
    bool realErrorReport = false; // show the program's real error report instead of answering
    QList<Asked> asked;
    QStringList replaceQuestions;   // the paths a save dialog asked to replace
    QList<bool> nextReplaceAnswers; // each question takes the first; none left = yes, replace
    QStringList informations;
    QStringList errors;
    QString currentDirectoryDuringDialog; // set to change directory inside a dialog, as real ones may
    QList<int> nextChoices;               // each question takes the first; none left = its escape answer
    QStringList choices;                  // each question's text, then " | " and its buttons joined by "/"
    bool realChoose = false; // show the program's real question box, for a test to answer with keys
    QList<sortivo::ui::DrawSeed> nextSeeds;         // each seed dialog takes the first; none left = cancel
    QList<sortivo::ui::SeedDialogInfo> seedDialogs; // what each seed dialog showed
    bool saveListInSeedDialog = false;              // press its "Save names-only list..." before answering
    bool realSeedDialog = false; // show the program's real seed dialog, for a test to answer with keys
    // Column dialogs: each takes the first answer; none left = cancel. What
    // each showed at first (its file and preview) is kept.
    QList<sortivo::ui::TableColumnChoice> nextTableColumns;
    struct TableDialog {
        sortivo::ui::TableColumnInfo info;
        sortivo::ui::TableColumnPreview shown;
    };
    QList<TableDialog> tableDialogs;
    bool realTableDialog = false; // show the program's real column dialog, for a test to answer with keys

    // Progress dialogs shown, each with the (done, total) updates it got.
    struct Progress {
        QString title, label;
        QList<std::pair<uint64_t, uint64_t>> updates;
        bool open = true;
    };
    QList<Progress> progresses;
    int cancelAtUpdate = -1;              // Cancel is pressed at this update of a dialog (-1: never)
    std::function<void()> duringProgress; // runs at every update, while the command is under way

    QString askOpenFileName(QWidget*, const QString& title, const QString& directory,
                            const QString& filter) override {
        return answer(title, directory, filter);
    }
    QString askSaveFileName(QWidget*, const QString& title, const QString& directory,
                            const QString& filter) override {
        return answer(title, directory, filter);
    }
    bool askReplaceFile(QWidget*, const QString&, const QString& path) override {
        replaceQuestions << path;
        return nextReplaceAnswers.isEmpty() || nextReplaceAnswers.takeFirst();
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        informations << title + QLatin1Char('|') + text;
    }
    ErrorAnswer errorReport(QWidget* parent, const QString& title, const QString& text) override {
        errors << title + QLatin1Char('|') + text;
        if (realErrorReport) // the program's own box, for a test to answer with keys
            return sortivo::ui::QtUserDialogs().errorReport(parent, title, text);
        return nextErrorAnswer;
    }

    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int escape) override {
        choices << title + QLatin1Char('|') + text + QStringLiteral(" | ") + buttons.join(QLatin1Char('/'));
        if (realChoose)
            return sortivo::ui::QtUserDialogs().choose(parent, title, text, buttons, escape);
        return nextChoices.isEmpty() ? escape : nextChoices.takeFirst();
    }

    std::optional<sortivo::ui::DrawSeed> askDrawSeed(QWidget* parent,
                                                     const sortivo::ui::SeedDialogInfo& info) override {
        seedDialogs << info;
        if (realSeedDialog)
            return sortivo::ui::QtUserDialogs().askDrawSeed(parent, info);
        if (saveListInSeedDialog && info.saveNamesList)
            info.saveNamesList();
        if (nextSeeds.isEmpty())
            return std::nullopt;
        return nextSeeds.takeFirst();
    }

    std::optional<sortivo::ui::TableColumnChoice>
    askTableColumn(QWidget* parent, const sortivo::ui::TableColumnInfo& info) override {
        tableDialogs << TableDialog{info, info.preview ? info.preview(info.separator)
                                                       : sortivo::ui::TableColumnPreview{}};
        if (realTableDialog)
            return sortivo::ui::QtUserDialogs().askTableColumn(parent, info);
        if (nextTableColumns.isEmpty())
            return std::nullopt;
        return nextTableColumns.takeFirst();
    }

    std::unique_ptr<sortivo::ui::ProgressDialog> showProgress(QWidget*, const QString& title,
                                                              const QString& label) override {
        progresses << Progress{title, label, {}, true};
        return std::make_unique<FakeProgress>(*this, progresses.size() - 1);
    }

  private:
    class FakeProgress final : public sortivo::ui::ProgressDialog {
      public:
        FakeProgress(FakeDialogs& owner, qsizetype index) : owner_(owner), index_(index) {}
        ~FakeProgress() override { owner_.progresses[index_].open = false; }
        void setProgress(uint64_t done, uint64_t total) override {
            auto& updates = owner_.progresses[index_].updates;
            updates << std::pair(done, total);
            if (owner_.duringProgress)
                owner_.duringProgress();
            if (owner_.cancelAtUpdate >= 0 && updates.size() > owner_.cancelAtUpdate)
                cancelled_ = true;
        }
        bool wasCancelled() const override { return cancelled_; }

      private:
        FakeDialogs& owner_;
        qsizetype index_;
        bool cancelled_ = false;
    };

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
