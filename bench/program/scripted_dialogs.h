#pragma once

#include "ui/user_dialogs.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace sortivo::bench {

// The dialogs of a window driven by a benchmark: the open dialog answers with
// `nextFile` once, every other question is declined, and every message or
// error report is kept in `shown`, where any is a failed measurement, never
// something to click away. A long add shows the program's own progress
// dialog, as the user sees it. A benchmark that answers another dialog
// derives from it.
class ScriptedDialogs : public ui::UserDialogs {
  public:
    QString nextFile;
    QStringList shown;

    QString askOpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return std::exchange(nextFile, QString());
    }
    QString askSaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    bool askReplaceFile(QWidget*, const QString&, const QString&) override { return false; }
    void information(QWidget*, const QString&, const QString& text) override { shown << text; }
    ErrorAnswer errorReport(QWidget*, const QString&, const QString& text) override {
        shown << text;
        return ErrorAnswer::Ok;
    }
    int choose(QWidget*, const QString&, const QString& text, const QStringList&, int escape) override {
        shown << text;
        return escape;
    }
    std::optional<ui::DrawSeed> askDrawSeed(QWidget*, const ui::SeedDialogInfo&) override {
        return std::nullopt;
    }
    std::unique_ptr<ui::ProgressDialog> showProgress(QWidget* parent, const QString& title,
                                                     const QString& label) override {
        return ui::QtUserDialogs().showProgress(parent, title, label);
    }
};

} // namespace sortivo::bench
