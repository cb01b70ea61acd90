#pragma once

#include <QString>

class QWidget;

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
};
