// bench_tables: a form-like CSV of 1,000,000 rows (5 columns, quoted fields,
// some over two lines, one person answering several times) read for its
// distinct names by `sortivo-cli extract --column`, by "Add competitors" in a
// real window, and by Python's csv module keeping the distinct names in a
// dict, in turns, run after run. Prints markdown tables on stdout and its
// progress on stderr.

#include "process.h"
#include "report.h"
#include "scripted_dialogs.h"

#include "ui/form_main.h"
#include "ui/lines_view.h"
#include "ui/user_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace sortivo::bench {
namespace {

constexpr double kTargetPythonRatio = 5; // at least this many times faster than Python's csv module
constexpr const char* kColumn = "Name";

const char* const kUsage = "usage: bench_tables [--rows N] [--runs N] [--dir DIR] [--keep]\n"
                           "  --rows  rows of the generated form responses (default 1000000)\n"
                           "  --runs  runs of every timed command; the tables show medians (default 5)\n"
                           "  --dir   where the generated file goes (default $TMPDIR, else /tmp)\n"
                           "  --keep  keep the generated file\n";

// Python's csv module on the same file, keeping the distinct names of the
// column in first-seen order, each line break in a name made one space, as
// Sortivo does, and printing them.
constexpr const char* kPython = R"(import csv, sys
seen = {}
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = csv.reader(f)
    col = next(rows).index(sys.argv[2])
    for row in rows:
        name = row[col]
        if "\n" in name or "\r" in name:
            name = name.replace("\r\n", " ").replace("\n", " ").replace("\r", " ")
        seen.setdefault(name, None)
sys.stdout.write("".join(name + "\n" for name in seen))
)";

// Form responses: "Timestamp,Email Address,Name,Why do you want to win?,Score",
// CR LF; a third of the answers are by someone who answered before; every
// answer and half the names quoted, one answer in five over two lines, some
// with "" inside.
void WriteForm(const std::string& path, size_t rows) {
    std::mt19937_64 rng(20261218);
    const char* words[] = {"the",    "a",      "prize", "want",      "win", "because", "love",    "this",
                           "please", "thanks", "great", "giveaway,", "my",  "friend",  "\"yes\"", "really"};
    const char* surnames[] = {"Rossi", "Smith", "Jos\xC3\xA9", "\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xB3",
                              "Nakamura"};
    std::ofstream out(path, std::ios::binary);
    std::string buffer = "Timestamp,Email Address,Name,Why do you want to win?,Score\r\n";
    std::vector<size_t> people;
    for (size_t i = 0; i < rows; ++i) {
        size_t who = i;
        if (!people.empty() && rng() % 100 < 35)
            who = people[rng() % people.size()];
        else
            people.push_back(i);
        std::string answer;
        for (size_t w = 3 + rng() % 12; w > 0; --w) {
            const std::string word = words[rng() % std::size(words)];
            for (const char c : word)
                answer += c == '"' ? std::string("\"\"") : std::string(1, c);
            answer += ' ';
        }
        if (rng() % 5 == 0)
            answer += "\r\nand another line";
        const std::string name = "Person " + std::to_string(who) + " " + surnames[who % std::size(surnames)];
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026/12/%02zu %02zu:%02zu:%02zu", 1 + i % 28, i % 24, i % 60,
                      i % 59);
        buffer += std::string(stamp) + ",p" + std::to_string(who) + "@example.org," +
                  (rng() % 2 ? "\"" + name + "\"" : name) + ",\"" + answer + "\"," +
                  std::to_string(rng() % 10) + "\r\n";
        if (buffer.size() > (size_t{1} << 20)) {
            out << buffer;
            buffer.clear();
        }
    }
    out << buffer;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The window's dialogs as the other benchmarks script them, and the column
// dialog answered with the name column.
class Dialogs final : public ScriptedDialogs {
  public:
    int tableDialogs = 0;
    std::optional<ui::TableColumnChoice> askTableColumn(QWidget*, const ui::TableColumnInfo& info) override {
        ++tableDialogs;
        const ui::TableColumnPreview preview = info.preview(info.separator);
        const int column = int(preview.header.indexOf(QString::fromLatin1(kColumn)));
        if (column < 0)
            return std::nullopt;
        return ui::TableColumnChoice{column, 0};
    }
};

// The child that measures the window: a real main window in the file's
// folder, "Add competitors" clicked, the column picked in the dialog, the
// box painted. Prints "seconds names peakKb idleKb".
int MeasureWindow(int& argc, char** argv, const std::string& file) {
    std::filesystem::current_path(std::filesystem::path(file).parent_path());
    QApplication app(argc, argv);
    Dialogs dialogs;
    ui::FormMainServices services;
    services.dialogs = &dialogs;
    auto form = std::make_unique<ui::TFormMain>(std::move(services));
    form->show();
    QApplication::processEvents();
    const long idleKb = PeakRssKb();
    dialogs.nextFile = QFile::decodeName(file.c_str());
    const auto start = std::chrono::steady_clock::now();
    form->findChild<QPushButton*>("BitBtnAddCompetitors")->click();
    auto* box = form->findChild<ui::LinesView*>("MemoPlayers");
    box->viewport()->repaint();
    QApplication::processEvents();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!dialogs.shown.isEmpty() || dialogs.tableDialogs != 1) {
        std::fprintf(stderr, "the window said: %s\n", qPrintable(dialogs.shown.join("\n")));
        return 1;
    }
    std::printf("%.6f %zu %ld %ld\n", seconds, form->Competitors().size(), PeakRssKb(), idleKb);
    std::fflush(stdout);
    std::_Exit(0); // the close would write Settings.ini: not part of the add
}

struct Figures {
    std::vector<double> seconds;
    long peakKb = 0;
};

void Note(Figures& figures, double seconds, long kb) {
    figures.seconds.push_back(seconds);
    figures.peakKb = std::max(figures.peakKb, kb);
}

int Main(int argc, char** argv) {
    size_t rows = 1'000'000;
    int runs = 5;
    std::string dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--rows")
            rows = ParseCount(value());
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--dir")
            dir = value();
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--one-window")
            return MeasureWindow(argc, argv, value());
        else {
            std::fputs(kUsage, stderr);
            return arg == "--help" ? 0 : 2;
        }
    }
    if (dir.empty())
        dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    char pattern[] = "bench_tables.XXXXXX";
    const std::filesystem::path work = std::filesystem::path(dir) / pattern;
    std::string workDir = work.string();
    if (!mkdtemp(workDir.data()))
        throw std::runtime_error("cannot make a folder in " + dir);
    const std::string file = workDir + "/form.csv";
    const std::string script = workDir + "/distinct_names.py";
    std::fprintf(stderr, "writing %s rows to %s\n", Grouped(rows).c_str(), file.c_str());
    WriteForm(file, rows);
    std::ofstream(script) << kPython;
    const double fileBytes = static_cast<double>(std::filesystem::file_size(file));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const std::string cli = SORTIVO_CLI_PATH;
    // The same names, in the same order, from both.
    const ProcessResult ours = RunProcess({cli, "extract", "--column", kColumn, file}, true);
    const ProcessResult theirs = RunProcess({"python3", script, file, kColumn}, true);
    if (ours.exitCode != 0 || theirs.exitCode != 0 || ours.output != theirs.output)
        throw std::runtime_error("sortivo-cli and Python's csv module do not give the same names");
    const size_t names = static_cast<size_t>(std::count(ours.output.begin(), ours.output.end(), '\n'));

    Figures cliFigures, pythonFigures, windowFigures;
    long windowIdleKb = 0;
    for (int run = 0; run < runs; ++run) {
        std::fprintf(stderr, "run %d of %d\n", run + 1, runs);
        const ProcessResult c =
            RunShell("\"$1\" extract --column \"$2\" \"$3\" > /dev/null", {cli, kColumn, file});
        const ProcessResult p = RunShell("python3 \"$1\" \"$2\" \"$3\" > /dev/null", {script, file, kColumn});
        const ProcessResult w = RunProcess({SelfPath(), "--one-window", file}, true);
        if (c.exitCode != 0 || p.exitCode != 0 || w.exitCode != 0)
            throw std::runtime_error("a measured command failed");
        Note(cliFigures, c.seconds, c.maxRssKb);
        Note(pythonFigures, p.seconds, p.maxRssKb);
        double seconds = 0;
        size_t windowNames = 0;
        long peakKb = 0;
        if (std::sscanf(w.output.c_str(), "%lf %zu %ld %ld", &seconds, &windowNames, &peakKb,
                        &windowIdleKb) != 4 ||
            windowNames != names)
            throw std::runtime_error("the window did not add the names sortivo-cli printed");
        Note(windowFigures, seconds, peakKb);
    }

    const double python = Median(pythonFigures.seconds);
    std::printf("## Table files: %s rows of form responses (%s, %s distinct names)\n\n",
                Grouped(rows).c_str(), (Mb(fileBytes) + " MB").c_str(), Grouped(names).c_str());
    std::printf("%d runs in turns, medians; load average %s; %u cores.\n\n", runs, LoadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::printf("| what | time | peak memory | Python's time / this |\n|---|---|---|---|\n");
    auto row = [&](const char* what, const Figures& f, const std::string& memory) {
        const double t = Median(f.seconds);
        std::printf("| %s | %s s | %s | %s |\n", what, Fixed(t, 3).c_str(), memory.c_str(),
                    Fixed(python / t, 1).c_str());
    };
    row("`sortivo-cli extract --column Name`", cliFigures, Mb(double(cliFigures.peakKb) * 1024) + " MB");
    row("window: \"Add competitors\", click to box painted", windowFigures,
        Mb(double(windowFigures.peakKb) * 1024) + " MB (" + Mb(double(windowIdleKb) * 1024) +
            " MB before the add)");
    row("Python 3 `csv` module, distinct names in a dict", pythonFigures,
        Mb(double(pythonFigures.peakKb) * 1024) + " MB");
    const double ratio = python / Median(cliFigures.seconds);
    const double windowRatio = python / Median(windowFigures.seconds);
    std::printf(
        "\nTarget: at least %.0f times faster than Python: sortivo-cli %s (%.1f times), the window %s "
        "(%.1f times).\n",
        kTargetPythonRatio, ratio >= kTargetPythonRatio ? "met" : "NOT met", ratio,
        windowRatio >= kTargetPythonRatio ? "met" : "NOT met", windowRatio);
    if (!keep)
        std::filesystem::remove_all(workDir);
    else
        std::fprintf(stderr, "kept %s\n", workDir.c_str());
    return 0;
}

} // namespace
} // namespace sortivo::bench

int main(int argc, char** argv) {
    try {
        return sortivo::bench::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tables: %s\n", e.what());
        return 1;
    }
}
