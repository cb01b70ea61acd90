// bench_profile: how long the window takes to appear, and how much memory it
// takes, when the start-up profile lists a million excluded competitors; and
// what the close, which writes them all back, costs. Prints a markdown table
// on stdout and its progress on stderr.

#include "process.h"
#include "report.h"
#include "scripted_dialogs.h"

#include "ui/form_main.h"
#include "ui/lines_edit.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace sortivo::bench;
using namespace sortivo::ui;

namespace {

using Clock = std::chrono::steady_clock;

// Limits for the medians, in the units of the table. The 300 MB limit applies to the peak read
// before the close; the peak at the end is held against the figure below instead.
constexpr double kTargetShownMs = 2000;
constexpr double kTargetPeakMb = 300;
constexpr double kTargetCloseMs = 500;
constexpr double kPeakBeforeMb = 391.1; // the peak at the end before the close streamed the profile
// Marks the child's line of figures, so the parent can find it among anything else the child
// prints.
constexpr const char* kTag = "sortivo-profile-figures";

// Uses the steady clock, so a change of the system time during a run can't distort a measurement.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Names as a forum's members pick them: ASCII, digits, some UTF-8, and now and
// then a byte that is not UTF-8 at all (an old export in Latin-1).
std::string MemberName(size_t i) {
    static const char* const kStems[] = {
        "Mario.Rossi", "DarkWolf", "jos\xC3\xA9", "xX_Shadow_Xx", "\xD0\xBE\xD0\xBB\xD0\xB5\xD0\xB3",
        "Giulia",      "J\xF6rg",  "ninja"};
    // 7919 and 1000003 share no factor, so the number doesn't repeat for indexes below 1,000,003.
    // Index 200, for example, takes the first stem and 1583800 % 1000003, giving
    // "Mario.Rossi583797".
    return kStems[i % 8] + std::to_string(i * 7919 % 1000003);
}

// The profile a user who excluded `lines` names would have saved.
uint64_t WriteProfile(const std::string& path, size_t lines) {
    // Binary mode writes the CR LF pairs as they stand. The total in the header must equal the
    // number of ExcludedCompetitorsLine entries written by the loop.
    std::ofstream out(path, std::ios::binary);
    out << "[Settings]\r\nParseFrom=#posted by #\r\nParseTo=# on#\r\nHowManyWinners=3\r\n"
           "AllowDuplicateWinners=0\r\nEnableVisualEffect=0\r\nExcludedCompetitorsTotalLines="
        << lines << "\r\n";
    for (size_t i = 0; i < lines; ++i)
        out << "ExcludedCompetitorsLine" << i << '=' << MemberName(i) << "\r\n";
    // Flushing first brings a failed buffered write, such as a full disk, to light before the
    // stream is tested.
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    // The file was opened empty, so the position at the end is its size in bytes.
    return static_cast<uint64_t>(out.tellp());
}

// User plus system time of the whole process, its threads included. 1 s and 250,000 µs come out as
// 1250 ms.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// In a child of its own: start the window in `dir`, whose Settings.ini holds
// `lines` excluded names, until it is shown and painted; then close it, which
// writes the profile back.
int MeasureChild(int& argc, char** argv, const std::string& dir, size_t lines) {
    // Has to come before the window is created, since the window is to find the Settings.ini of
    // this directory and write back to it.
    if (chdir(dir.c_str()) != 0)
        throw std::runtime_error("cannot enter " + dir);
    QApplication app(argc, argv);
    ScriptedDialogs dialogs; // any message it shows is a failed measurement
    // The clocks start after QApplication exists, so the start-up of Qt itself isn't counted.
    const auto start = Clock::now();
    const double cpuStart = CpuMs();
    FormMainServices services;
    services.dialogs = &dialogs;
    TFormMain form(std::move(services));
    form.show();
    // Handles the events that show() queued; the repaint after it draws synchronously, so the
    // window is painted when the time is read.
    QApplication::processEvents();
    form.repaint();
    const double shownMs = MsSince(start);
    const double shownCpuMs = CpuMs() - cpuStart;
    // Read before the close because peak memory never goes down within a process. The second
    // reading, at the end, therefore includes whatever the close adds.
    const long shownPeakKb = PeakRssKb();
    const auto* memo = form.findChild<LinesEdit*>(QStringLiteral("MemoExcludedCompetitors"));
    // These checks wait until the figures are taken, so their cost isn't measured.
    if (!dialogs.shown.isEmpty())
        throw std::runtime_error("the window said: " + dialogs.shown.join(" / ").toStdString());
    // The box has to hold exactly one line more than the profile has names: 3 names must give 4
    // lines.
    if (!memo || memo->lineCount() != lines + 1)
        throw std::runtime_error("the excluded box does not hold every line");

    const auto closeStart = Clock::now();
    // close() runs the window's closing work before it returns and gives false when the window
    // refuses, which would make the time meaningless.
    if (!form.close())
        throw std::runtime_error("the window did not close");
    const double closeMs = MsSince(closeStart);
    if (!dialogs.shown.isEmpty())
        throw std::runtime_error("the close said: " + dialogs.shown.join(" / ").toStdString());
    // The line is the tag followed by name=value pairs separated by spaces. Run splits it at the
    // spaces and looks the values up by these names, so a change here needs the same change there.
    std::printf("%s shown_ms=%.3f shown_cpu_ms=%.3f shown_peak_kb=%ld close_ms=%.3f peak_kb=%ld\n", kTag,
                shownMs, shownCpuMs, shownPeakKb, closeMs, PeakRssKb());
    std::fflush(stdout);
    return 0;
}

const char* const kUsage = "usage: bench_profile [--lines N] [--runs N] [--dir DIR]\n"
                           "  --lines  excluded names in the start-up profile (default 1000000)\n"
                           "  --runs   window starts; the table shows medians (default 3)\n"
                           "  --dir    where the profile is written (default $TMPDIR, else /tmp)\n";

// Writes a profile, measures one window start in a child process, and repeats this before printing
// medians. A new process for each start matters because peak memory is a high mark for the
// process's whole life: a second start in the same process would report at least the peak of the
// first.
int Run(const std::vector<std::string>& args) {
    size_t lines = 1'000'000;
    int runs = 3;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    for (size_t i = 0; i < args.size(); ++i) {
        // Each option takes a value, so one standing last is refused with the usage text. The
        // branches below step over the value with ++i.
        if (i + 1 >= args.size())
            throw std::runtime_error(std::string("an option without a value\n") + kUsage);
        if (args[i] == "--lines")
            lines = std::stoull(args[++i]);
        else if (args[i] == "--runs")
            runs = std::max(1, std::stoi(args[++i]));
        else if (args[i] == "--dir")
            base = args[++i];
        else
            throw std::runtime_error("unknown option " + args[i] + "\n" + kUsage);
    }
    // mkdtemp fills in the X characters in place, so the string afterwards holds the real
    // directory name.
    std::string dirTemplate = base + "/sortivo-profile-XXXXXX";
    if (!mkdtemp(dirTemplate.data()))
        throw std::runtime_error("cannot create a directory in " + base);
    const std::filesystem::path dir = dirTemplate;
    // Removes the directory on return and also when an exception leaves Run. The error_code form
    // of remove_all reports failures without throwing, which a destructor must not do.
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{dir};

    const std::string profile = (dir / "Settings.ini").string();
    std::vector<double> shown, shownCpu, close, shownPeak, peak;
    uint64_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        // Rewritten for each start because the close of the previous one replaced the file.
        bytes = WriteProfile(profile, lines); // each start reads the profile as a user saved it
        std::fprintf(stderr, "[%zu excluded names] start %d of %d...\n", lines, run + 1, runs);
        // These three arguments are the form main recognises as a child; the number of lines lets
        // the child check what the window loaded.
        const auto child = RunProcess({SelfPath(), "--child", dir.string(), std::to_string(lines)}, true);
        // Both tests are needed: a child can exit with 0 and still have printed no figures.
        const size_t at = child.output.find(kTag);
        if (child.exitCode != 0 || at == std::string::npos)
            throw std::runtime_error("the measuring child failed");
        std::map<std::string, double> got;
        std::stringstream line(child.output.substr(at));
        // Words without "=" are skipped, which drops the tag itself. "shown_ms=812.5" is stored as
        // 812.5 under "shown_ms".
        for (std::string pair; line >> pair;)
            if (const size_t eq = pair.find('='); eq != std::string::npos)
                got[pair.substr(0, eq)] = std::stod(pair.substr(eq + 1));
        // operator[] yields 0 for a name that isn't in the map, so these names must be spelled as
        // MeasureChild prints them.
        shown.push_back(got["shown_ms"]);
        shownCpu.push_back(got["shown_cpu_ms"]);
        close.push_back(got["close_ms"]);
        // The child reports kilobytes: 307200 becomes 300 MB.
        shownPeak.push_back(got["shown_peak_kb"] / 1024);
        peak.push_back(got["peak_kb"] / 1024);
    }

    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    const double shownMs = Median(shown), shownMb = Median(shownPeak);
    std::printf("## A start-up profile of %zu excluded names\n\n%s · median of %d starts\n\n", lines, date,
                runs);
    std::printf(
        "| excluded names | profile MB | window shown (ms) | of which CPU (ms) | peak until shown (MB) | "
        "close, profile written (ms) | peak at the end (MB) |\n|---:|---:|---:|---:|---:|---:|---:|\n");
    // The size is that of the last profile written, which stands for the others because each run
    // writes the same content.
    std::printf("| %zu | %.1f | %.0f | %.0f | %.1f | %.0f | %.1f |\n\n", lines,
                static_cast<double>(bytes) / (1 << 20), shownMs, Median(shownCpu), shownMb, Median(close),
                Median(peak));
    std::printf(
        "Window shown: from creating the main window, which loads Settings.ini, to the window shown "
        "and painted; its CPU time far below it means the machine was busy with other work. Peak: the "
        "process's peak RSS. The close writes every name back to Settings.ini.\n\n");
    std::printf("| target | measured | |\n|---|---:|---|\n");
    // A value equal to the limit counts as met. Missed targets show up in the table and leave the
    // exit status at 0.
    std::printf("| window shown ≤ 2 s | %.0f ms | %s |\n", shownMs,
                shownMs <= kTargetShownMs ? "met" : "**missed**");
    std::printf("| peak memory until shown ≤ 300 MB | %.1f MB | %s |\n", shownMb,
                shownMb <= kTargetPeakMb ? "met" : "**missed**");
    const double closeMs = Median(close), endMb = Median(peak);
    std::printf("| close, profile written, ≤ 0.5 s | %.0f ms | %s |\n", closeMs,
                closeMs <= kTargetCloseMs ? "met" : "**missed**");
    std::printf(
        "| peak memory at the end ≤ %.1f MB (before the close streamed the profile) | %.1f MB | %s |\n",
        kPeakBeforeMb, endMb, endMb <= kPeakBeforeMb ? "met" : "**missed**");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    try {
        // Copied before QApplication exists, since Qt removes the options it recognises from argv.
        const std::vector<std::string> args(argv + 1, argv + argc);
        // Tested before Run sees the arguments, because its option parser would refuse "--child"
        // as unknown.
        if (args.size() == 3 && args[0] == "--child")
            return MeasureChild(argc, argv, args[1], std::stoull(args[2]));
        return Run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_profile: %s\n", e.what());
        return 1;
    }
}
