/*
 * Drives the real main window through its own buttons and boxes and times what a user would wait
 * for, from a click until the result is painted. Each of the two entry points opens one window,
 * loads one file with its dialogs answered by script, and prints a single tagged line of key=value
 * figures for the parent process to parse. Checks run after the clock has been read, so they cost
 * no measured time. A failed check throws, and the process then returns 1 without a figures line.
 * Memory figures depend on the order of steps, because a peak never falls again.
 */
#include "measure_sortivo.h"
#include "report.h"

#include "corpus.h"
#include "scripted_dialogs.h"

#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "textio/text_lines.h"
#include "ui/form_main.h"
#include "ui/lines_edit.h"
#include "ui/lines_view.h"
#include "ui/spin_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace sortivo::bench {
namespace {

using namespace sortivo::ui;

using Clock = std::chrono::steady_clock;

// A control of the window found by its object name, as a user finds it by its caption.
template <class T> T* Control(const QWidget& window, const char* name) {
    // Matches both name and type, through all levels of children. A control that was renamed or
    // changed its class ends the run with a clear message instead of a null pointer.
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("the window has no control named ") + name);
    return found;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the paints a widget gets, to prove the timed span drew the box.
class PaintCounter final : public QObject {
  public:
    // Grows for as long as the filter is installed; callers compare the values before and after a
    // click.
    int paints = 0;

  protected:
    // The base class returns false, which lets the event continue to the widget. Returning true
    // would swallow the paint that is being timed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Reads the current resident size, not the peak. From a line such as "VmRSS: 12345 kB" it returns
// 12345, and 0 if there is no such line.
long CurrentRssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Skips the rest of a line that is not wanted, so the next word read is a key again.
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Totals since the process started, so only the difference between two readings says something
// about a single add.
struct Usage {
    double cpuMs;
    long minorFaults;
};

// Adds user and system time over all threads of the process. 1 s and 250,000 µs become 1000 + 250
// = 1250 ms.
Usage ProcessUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return Usage{ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_minflt};
}

// Unlike assert, this also checks in optimised builds, which are the ones worth measuring. The
// message is built even when the check passes, another reason to call it outside the timed spans.
void Require(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

// A message means the command did something other than the plain job, so its time would not count.
// The list is emptied in OpenWindow, and anything shown since then fails the run.
void RequireQuiet(const ScriptedDialogs& dialogs, const char* command) {
    if (!dialogs.shown.isEmpty())
        throw std::runtime_error(std::string(command) +
                                 " showed: " + dialogs.shown.join(" / ").toStdString());
}

// Paints the box now and lets everything it queued run, as the event loop would
// before the user sees the result.
void Render(LinesView* box) {
    // repaint() paints before it returns, whereas update() would only queue a request.
    box->viewport()->repaint();
    QApplication::processEvents();
}

// Writes {1.5, 2} as "1.500,2.000". There must be no blanks, because the parent splits the figures
// line at white space.
std::string Join(const std::vector<double>& values) {
    std::string out;
    char number[32];
    for (double v : values) {
        std::snprintf(number, sizeof number, "%s%.3f", out.empty() ? "" : ",", v);
        out += number;
    }
    return out;
}

// The window reads and writes Settings.ini in the current directory: keep it
// beside the corpus, away from the user's.
void EnterDirectoryOf(const std::string& file) {
    // For "/a/b.txt" this enters "/a"; a bare file name leaves the current directory as it is.
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos && chdir(file.substr(0, slash).c_str()) != 0)
        throw std::runtime_error("cannot enter the corpus directory");
}

// The window is given a pointer to dialogs, so callers declare dialogs first and it outlives the
// window. The terminate handler leaves at once with status 3, which the parent treats as a failed
// child.
std::unique_ptr<TFormMain> OpenWindow(ScriptedDialogs& dialogs) {
    FormMainServices services;
    services.dialogs = &dialogs;
    services.terminate = [] {
        std::fputs("the error report asked to end the program\n", stderr);
        std::_Exit(3);
    };
    auto form = std::make_unique<TFormMain>(std::move(services));
    dialogs.shown.clear(); // whatever the start-up profile load said is not measured here
    return form;
}

// Every winner line must be there, each name drawn from the pool and none twice.
void RequireDistinctWinners(const TFormMain& form, uint32_t k) {
    const std::vector<std::string> lines = form.WinnerLines();
    Require(lines.size() == k + 1 && Control<LinesView>(form, "MemoWinners")->lineCount() == k + 1,
            "the draw did not list every winner");
    const CompetitorPool& pool = form.Competitors();
    // Starts with the whole pool, and each winner takes its name out. The set holds views rather
    // than copies, so the pool must not change during the check.
    std::unordered_set<std::string_view> left;
    left.reserve(pool.size());
    for (size_t i = 0; i < pool.size(); ++i)
        left.insert(pool.at(i));
    for (uint32_t rank = 1; rank <= k; ++rank) {
        // For rank 7 the line must begin with "7 ", and what follows is the name to look up. The
        // blank keeps rank 7 from matching a line numbered 70.
        const std::string prefix = std::to_string(rank) + ' ';
        const std::string_view line = lines[rank];
        Require(line.substr(0, prefix.size()) == prefix, "winner line " + prefix + "is misnumbered");
        // erase returns 0 both for a name that was never in the pool and for one that an earlier
        // winner has already removed.
        Require(left.erase(line.substr(prefix.size())) == 1,
                "winner " + prefix + "is not in the pool or was drawn twice");
    }
}

} // namespace

// Measures adding, showing and drawing in the window, then the parsing steps without it. Those
// bare passes come last so that they affect neither the window's times nor its peak memory. The
// result is the process's exit status.
int MeasureSortivo(int& argc, char** argv, const std::string& file, int runs) {
    try {
        EnterDirectoryOf(file);
        QApplication app(argc, argv);
        ScriptedDialogs dialogs;
        const std::unique_ptr<TFormMain> window = OpenWindow(dialogs);
        TFormMain& form = *window;
        // The start-up profile may have left other values, so each setting the figures depend on
        // is set here. A leftover exclusion, for example, would lower the number of names kept.
        Control<QLineEdit>(form, "EditParseFrom")->setText(QString::fromUtf8(kParseFrom));
        Control<QLineEdit>(form, "EditParseTo")->setText(QString::fromUtf8(kParseTo));
        Control<LinesEdit>(form, "MemoExcludedCompetitors")->clear();
        Control<QCheckBox>(form, "CheckBoxEnableVisualEffect")->setChecked(false);
        form.show();
        QApplication::processEvents();
        // Taken after the first show has been processed, so the cost of building and painting the
        // window counts as idle and not as part of the add.
        const long idleRssKb = CurrentRssKb();

        PaintCounter playersPaints, winnersPaints;
        Control<LinesView>(form, "MemoPlayers")->viewport()->installEventFilter(&playersPaints);
        Control<LinesView>(form, "MemoWinners")->viewport()->installEventFilter(&winnersPaints);
        const QString path = QFile::decodeName(QByteArray::fromStdString(file));

        std::vector<double> add, addCpu, addFaults;
        long firstAddPeakRssKb = 0;
        for (int run = 0; run < runs; ++run) {
            // Later runs must start from an empty pool; otherwise each name would be a repeat and
            // the add would have less to store.
            if (run > 0) {
                Control<QPushButton>(form, "BitBtnClearAllCompetitors")->click();
                QApplication::processEvents();
                Require(form.Competitors().empty(), "Clear all competitors left names behind");
            }
            dialogs.nextFile = path;
            // Paint count and process usage are read before the clock starts, which keeps their
            // own cost out of the time.
            const int paintsBefore = playersPaints.paints;
            const Usage before = ProcessUsage();
            const auto start = Clock::now();
            Control<QPushButton>(form, "BitBtnAddCompetitors")->click();
            Render(Control<LinesView>(form, "MemoPlayers"));
            add.push_back(MsSince(start));
            const Usage after = ProcessUsage();
            addCpu.push_back(after.cpuMs - before.cpuMs);
            addFaults.push_back(static_cast<double>(after.minorFaults - before.minorFaults));
            RequireQuiet(dialogs, "Add competitors");
            // The peak of the window with this file loaded once: each later
            // run's "Clear all competitors" keeps the cleared list for Ctrl+Z.
            if (run == 0)
                firstAddPeakRssKb = PeakRssKb();
            Require(playersPaints.paints > paintsBefore, "the competitors box was not painted");
            Require(Control<LinesView>(form, "MemoPlayers")->lineCount() == form.Competitors().size(),
                    "the competitors box does not show the pool");
            // An add is expected to leave the end of the list in view, so the scrolling belongs to
            // the timed work.
            const QScrollBar* bar = Control<LinesView>(form, "MemoPlayers")->verticalScrollBar();
            Require(bar->value() == bar->maximum(), "the competitors box is not scrolled to its last line");
        }
        // The count that the bare parse further down must reproduce.
        const size_t names = form.Competitors().size();

        // The box on its own: model reset, layout, scroll and paint.
        std::vector<double> box;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            // The pool is unchanged here and no file is read, so this is the display share of an
            // add.
            form.ShowCompetitors();
            Render(Control<LinesView>(form, "MemoPlayers"));
            box.push_back(MsSince(start));
        }

        // One entry per draw size: the number of winners, whether duplicates had to be allowed,
        // and the time of each run.
        struct Draw {
            uint32_t k;
            bool repeats = false;
            std::vector<double> ms;
        } draws[] = {{10, false, {}}, {99999, false, {}}};
        for (Draw& draw : draws) {
            // A thread of 10,000 lines has 3,334 name lines, so at most that many names: 99,999
            // winners need duplicates, while 10 do not if the pool holds 10 or more.
            draw.repeats = names < draw.k;
            Control<TSpinEdit>(form, "SpinEditHowManyWinners")->setValue(static_cast<int>(draw.k));
            Control<QCheckBox>(form, "CheckBoxAllowDuplicateWinners")->setChecked(draw.repeats);
            for (int run = 0; run < runs; ++run) {
                const int paintsBefore = winnersPaints.paints;
                const auto start = Clock::now();
                Control<QPushButton>(form, "BitBtnMakeExtractions")->click();
                Render(Control<LinesView>(form, "MemoWinners"));
                draw.ms.push_back(MsSince(start));
                RequireQuiet(dialogs, "Make extractions");
                Require(winnersPaints.paints > paintsBefore, "the winners box was not painted");
                Require(form.WinnerLines().size() == draw.k + 1, "the draw did not list every winner");
            }
        }
        // Has to be read before the passes below, whose memory would otherwise count towards the
        // window's peak.
        const long peakRssKb = PeakRssKb();

        // The add's phases one at a time, on the same file, with the window's
        // pool emptied so they do not stack on it.
        Control<QPushButton>(form, "BitBtnClearAllCompetitors")->click();
        QApplication::processEvents();
        const ParsePatterns patterns{kParseFrom, kParseTo};
        std::vector<double> read, scan, parse;
        size_t lines = 0;
        for (int run = 0; run < runs; ++run) {
            size_t count = 0;
            const auto start = Clock::now();
            // The callback only counts, so this time is for reading and splitting alone.
            ReadTextLines(file, [&count](std::string_view) { ++count; });
            read.push_back(MsSince(start));
            lines = count;
        }
        for (int run = 0; run < runs; ++run) {
            size_t found = 0;
            const auto start = Clock::now();
            ReadTextLines(file,
                          [&](std::string_view line) { found += ExtractName(line, patterns).has_value(); });
            scan.push_back(MsSince(start));
            // The first line and every third one after it carry a name, which is a third of the
            // lines rounded up: 10 lines have names on 1, 4, 7 and 10, and (10 + 2) / 3 = 4.
            Require(found == (lines + 2) / 3, "the scan did not find a name on every third line");
        }
        for (int run = 0; run < runs; ++run) {
            // A fresh pool for each run, created before the clock starts; in a used one all names
            // would already be known. The empty exclusion list matches the box cleared in the
            // window.
            CompetitorPool pool;
            pool.CaptureExcludedCompetitors({});
            const auto start = Clock::now();
            ParseCompetitorFile(file, patterns, pool);
            parse.push_back(MsSince(start));
            Require(pool.size() == names, "a bare parse kept a different number of names");
        }

        // The keys must match those MeasureSortivoInChild asks for. The flags are printed as 0 or
        // 1, and the parent compares them with "1".
        std::printf(
            "%s lines=%zu names=%zu idle_rss_kb=%ld first_add_peak_rss_kb=%ld peak_rss_kb=%ld add_ms=%s "
            "add_cpu_ms=%s "
            "add_faults=%s box_ms=%s "
            "draw10_repeats=%d draw10_ms=%s draw99999_repeats=%d draw99999_ms=%s read_ms=%s "
            "scan_ms=%s parse_ms=%s\n",
            kFiguresTag, lines, names, idleRssKb, firstAddPeakRssKb, peakRssKb, Join(add).c_str(),
            Join(addCpu).c_str(), Join(addFaults).c_str(), Join(box).c_str(), draws[0].repeats,
            Join(draws[0].ms).c_str(), draws[1].repeats, Join(draws[1].ms).c_str(), Join(read).c_str(),
            Join(scan).c_str(), Join(parse).c_str());
        // Sends the line out before the window and the application are torn down on return.
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_program: measuring %s failed: %s\n", file.c_str(), e.what());
        return 1;
    }
}

// Loads a names file once and times repeated draws without duplicates from it. The pool must hold
// at least 99,999 names; with exactly that many, every name wins and only the order is random.
int MeasureDraw(int& argc, char** argv, const std::string& file, size_t names, int runs) {
    constexpr uint32_t kWinners = 99999;
    try {
        EnterDirectoryOf(file);
        QApplication app(argc, argv);
        ScriptedDialogs dialogs;
        const std::unique_ptr<TFormMain> window = OpenWindow(dialogs);
        TFormMain& form = *window;
        // One name per line: both patterns empty take the whole line.
        Control<QLineEdit>(form, "EditParseFrom")->clear();
        Control<QLineEdit>(form, "EditParseTo")->clear();
        Control<LinesEdit>(form, "MemoExcludedCompetitors")->clear();
        Control<TSpinEdit>(form, "SpinEditHowManyWinners")->setValue(static_cast<int>(kWinners));
        Control<QCheckBox>(form, "CheckBoxAllowDuplicateWinners")->setChecked(false);
        Control<QCheckBox>(form, "CheckBoxEnableVisualEffect")->setChecked(false);
        form.show();
        QApplication::processEvents();
        // A spin box can limit a value to its range without reporting an error, so the number is
        // read back before anything is timed.
        Require(Control<TSpinEdit>(form, "SpinEditHowManyWinners")->value() == static_cast<int>(kWinners),
                "the spin box refused 99999 winners");

        dialogs.nextFile = QFile::decodeName(QByteArray::fromStdString(file));
        const auto addStart = Clock::now();
        Control<QPushButton>(form, "BitBtnAddCompetitors")->click();
        Render(Control<LinesView>(form, "MemoPlayers"));
        const double addMs = MsSince(addStart);
        RequireQuiet(dialogs, "Add competitors");
        // Compared with the count the parent generated: a lost or merged name would change the
        // size of the pool being drawn from.
        Require(form.Competitors().size() == names, "Add competitors kept " +
                                                        std::to_string(form.Competitors().size()) +
                                                        " names of " + std::to_string(names));

        PaintCounter winnersPaints;
        Control<LinesView>(form, "MemoWinners")->viewport()->installEventFilter(&winnersPaints);
        std::vector<double> draw;
        for (int run = 0; run < runs; ++run) {
            const int paintsBefore = winnersPaints.paints;
            const auto start = Clock::now();
            Control<QPushButton>(form, "BitBtnMakeExtractions")->click();
            Render(Control<LinesView>(form, "MemoWinners"));
            draw.push_back(MsSince(start));
            RequireQuiet(dialogs, "Make extractions");
            Require(winnersPaints.paints > paintsBefore, "the winners box was not painted");
            // Looks at the complete result after each run. It builds a set of the whole pool,
            // which is slow, but the clock has already been read.
            RequireDistinctWinners(form, kWinners);
        }

        // The parent takes names and draw_ms from this line.
        std::printf("%s names=%zu add_ms=%.3f draw_ms=%s peak_rss_kb=%ld\n", kFiguresTag,
                    form.Competitors().size(), addMs, Join(draw).c_str(), PeakRssKb());
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_program: drawing from %s failed: %s\n", file.c_str(), e.what());
        return 1;
    }
}

} // namespace sortivo::bench
