#pragma once

class QWidget;

namespace sortivo::ui {
class UserDialogs;
}

#include <functional>

namespace sortivo {

// What a test may put in place of the outside world when it runs the program.
// The program itself passes nothing and gets the real ones.
struct ProgramSeams {
    ui::UserDialogs* dialogs = nullptr; // the main window's dialogs and message boxes
    // Called once the event loop runs, after the files named on the command
    // line were added.
    std::function<void(QWidget& mainWindow)> running;
};

// The whole program, from the command line to the end of the event loop:
// `sortivo [--help | --version | FILE...]`. Returns the process's exit code.
int RunProgram(int& argc, char** argv, ProgramSeams seams = {});

} // namespace sortivo
