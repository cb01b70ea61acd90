// bench_long_paste: a line of a million characters pasted into the excluded
// box of the real window, and the keys a user then presses on it, each with
// the repaint that shows it. The window must stay responsive whatever is
// pasted. Prints a markdown table on stdout.

#include "report.h"
#include "scripted_dialogs.h"

#include "ui/form_main.h"
#include "ui/lines_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sortivo::bench;
using namespace sortivo::ui;

namespace {

constexpr double kPasteBudgetMs = 100; // the paste and the repaint that shows it
constexpr double kKeyBudgetMs = 50;    // any key on the line, and its repaint

// sendEvent delivers the event before it returns, so the widget has handled the key when Key
// returns, and the events can live on the stack. Typed characters need their text as well as the
// key code.
void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// QApplication keeps a reference to argc, which is why it is passed by reference from main. The
// dialogs are declared before the form because the form's services point to them, so the form is
// destroyed first.
int Run(int& argc, char** argv, size_t characters, int runs) {
    QApplication app(argc, argv);
    ScriptedDialogs dialogs;
    FormMainServices services;
    services.dialogs = &dialogs;
    TFormMain form(std::move(services));
    form.show();
    QApplication::processEvents();
    auto* box = form.findChild<LinesEdit*>(QStringLiteral("MemoExcludedCompetitors"));
    if (!box)
        throw std::runtime_error("no excluded box");
    box->setFocus();

    // Names as a forum's members write them: ASCII, accents, symbols, emoji.
    QString line;
    // QString::size counts UTF-16 units, so the emoji adds two to the length and the UTF-8 byte
    // count printed later is larger than the character count.
    while (static_cast<size_t>(line.size()) < characters)
        line += QString::fromUtf8("Mario.Rossi J\u00F6rg \u20AC \U0001F600 Ann ");
    line.truncate(static_cast<qsizetype>(characters));
    const std::string bytes = line.toUtf8().toStdString();
    QGuiApplication::clipboard()->setText(line);

    // repaint() paints at once, where update() would just queue the work, so the painting falls
    // inside the measured time.
    auto timed = [&](const std::function<void()>& keys) {
        return TimedMedianMs(
            runs,
            [&] {
                keys();
                box->viewport()->repaint();
            },
            false);
    };
    // Ctrl+A comes first so that each run replaces the line pasted by the run before. Without it
    // the line would grow with each paste and the comparison below would fail.
    const double paste = timed([&] {
        Key(box, Qt::Key_A, Qt::ControlModifier);
        Key(box, Qt::Key_V, Qt::ControlModifier);
    });
    if (box->lineCount() != 1 || box->lines().front() != bytes)
        throw std::runtime_error("the pasted line is not kept byte for byte");
    struct Step {
        const char* what;
        std::function<void()> keys;
    };
    // The steps run in this order on the same box, each starting from the text, cursor and scroll
    // position the previous one left. Backspace, for example, takes back characters typed by the
    // step before it, so reordering changes what is measured.
    const std::vector<Step> steps{
        {"a character typed at the end", [&] { Key(box, Qt::Key_X, {}, QStringLiteral("x")); }},
        {"Backspace at the end", [&] { Key(box, Qt::Key_Backspace); }},
        {"Home (scrolls to the start)", [&] { Key(box, Qt::Key_Home); }},
        {"a character typed at the start", [&] { Key(box, Qt::Key_X, {}, QStringLiteral("x")); }},
        {"Delete at the start", [&] { Key(box, Qt::Key_Delete); }},
        {"End (scrolls to the end)", [&] { Key(box, Qt::Key_End); }},
        {"Shift+Home (selects the whole line)", [&] { Key(box, Qt::Key_Home, Qt::ShiftModifier); }},
        {"a scroll to the middle",
         [&] {
             // Setting a scroll bar to the value it already has does nothing, so this alternates
             // between two neighbours. With a maximum of 1000 it goes to 500, then 501, then 500
             // again, and each run really scrolls.
             QScrollBar* bar = box->horizontalScrollBar();
             bar->setValue(bar->value() == bar->maximum() / 2 ? bar->maximum() / 2 + 1 : bar->maximum() / 2);
         }},
    };
    std::printf("## A line of %zu characters (%zu bytes) pasted into the excluded box\n\n", characters,
                bytes.size());
    std::printf("Median of %d runs, each with the repaint that shows it.\n\n", runs);
    std::printf("| step | ms | budget | |\n|---|---:|---:|---|\n");
    std::printf("| the paste (Ctrl+A, Ctrl+V) | %s | %.0f ms | %s |\n", Ms(paste).c_str(), kPasteBudgetMs,
                paste <= kPasteBudgetMs ? "met" : "**missed**");
    for (const Step& step : steps) {
        // A missed budget is marked in the table and doesn't change the exit status.
        const double ms = timed(step.keys);
        std::printf("| %s | %s | %.0f ms | %s |\n", step.what, Ms(ms).c_str(), kKeyBudgetMs,
                    ms <= kKeyBudgetMs ? "met" : "**missed**");
    }
    // A dialog here means the window complained about some step, so the run fails even though the
    // table is already printed.
    if (!dialogs.shown.isEmpty())
        throw std::runtime_error("the window said: " + dialogs.shown.join(" / ").toStdString());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a platform the user has already chosen. It has to be set before
    // QApplication is created, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    try {
        size_t characters = 1'000'000;
        int runs = 5;
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--chars")
                characters = ParseCount(argv[i + 1]);
            else if (option == "--runs")
                runs = std::max(1, std::atoi(argv[i + 1]));
            else
                throw std::runtime_error("usage: bench_long_paste [--chars N] [--runs N]");
        }
        return Run(argc, argv, characters, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_long_paste: %s\n", e.what());
        return 1;
    }
}
