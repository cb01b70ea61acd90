#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

class QWidget;

// What the seed dialog shows before a draw from a public seed.
struct SeedDialogInfo {
    size_t competitors = 0;
    QString fingerprint; // 64 hex digits
    int winners = 0;
    bool allowDuplicates = false;
    std::function<void()> saveNamesList; // its "Save names-only list..." button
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

    // A modal box titled `title`, no icon, one "OK" button.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;

    // A modal box with an error icon and the buttons "OK" (default) and
    // "Cancel"; Esc or closing it counts as Cancel.
    virtual ErrorAnswer errorReport(QWidget* parent, const QString& title, const QString& text) = 0;

    // The seed dialog: the public value typed for a draw anyone can check, or
    // nothing when the user cancelled.
    virtual std::optional<QString> askDrawSeed(QWidget* parent, const SeedDialogInfo& info) = 0;
};

// The real thing: Qt's file dialogs and message boxes.
class QtUserDialogs final : public UserDialogs {
  public:
    QString askOpenFileName(QWidget* parent, const QString& title, const QString& directory,
                            const QString& filter) override;
    QString askSaveFileName(QWidget* parent, const QString& title, const QString& directory,
                            const QString& filter) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    ErrorAnswer errorReport(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> askDrawSeed(QWidget* parent, const SeedDialogInfo& info) override;
};
