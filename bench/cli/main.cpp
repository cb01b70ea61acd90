// bench_cli: sortivo-cli on a generated forum thread and a names file, next to
// the awk pipeline, wc -l and shuf doing the same jobs in the same run, and
// held to one core with taskset. The commands it compares take turns, run
// after run, so that other work on the machine weighs on both sides of each
// ratio alike. Prints markdown tables on stdout and its progress on stderr.

#include "corpus.h"
#include "process.h"
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace sortivo::bench {
namespace {

constexpr uint64_t kCorpusSeed = 20120312; // the same thread bench_program reads
constexpr double kTargetAwkRatio = 10;     // at least this many times faster than awk
constexpr double kTargetWcRatio = 2.5;     // extract: at most this many times the time of wc -l
constexpr double kTargetOneCoreRatio = 4;  // the same, both held to one core
constexpr double kTargetDraw10Ratio = 4;   // draw -n 10: at most this many times the time of wc -l
constexpr double kTargetShufRatio = 0.8;   // draw -n 99999 --plain: at most this part of shuf's time
constexpr uint32_t kManyWinners = 99999;

// The Unix way to the same names: the text between the markers, each name's
// first line kept. Byte semantics (LC_ALL=C), as Sortivo's.
constexpr const char* kAwkCut = "awk -v from=\"$2\" -v to=\"$3\" '{ i = index($0, from); if (!i) next; "
                                "r = substr($0, i + length(from)); j = index(r, to); if (!j) next; "
                                "name = substr(r, 1, j - 1); if (!seen[name]++) print name }' \"$1\"";

const char* const kUsage =
    "usage: bench_cli [--lines N] [--names N] [--runs N] [--dir DIR] [--keep] [--cli PATH]\n"
    "  --lines  lines of the generated forum thread (default 3000000)\n"
    "  --names  names in the names file for the draw of 99,999 (default 1000000)\n"
    "  --runs   runs of every timed command; the tables show medians (default 5)\n"
    "  --dir    where the generated files go (default $TMPDIR, else /tmp)\n"
    "  --keep   keep the generated files\n"
    "  --cli    the sortivo-cli to measure (default: the one built beside this benchmark)\n";

struct Options {
    size_t lines = 3'000'000;
    size_t names = 1'000'000;
    int runs = 5;
    std::string dir;
    bool keep = false;
    std::string cli = SORTIVO_CLI_PATH;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--lines")
            options.lines = ParseCount(value());
        else if (arg == "--names")
            options.names = std::max<size_t>(ParseCount(value()), kManyWinners);
        else if (arg == "--runs")
            options.runs = static_cast<int>(std::min<size_t>(ParseCount(value()), 100));
        else if (arg == "--dir")
            options.dir = value();
        else if (arg == "--keep")
            options.keep = true;
        else if (arg == "--cli")
            options.cli = value();
        else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else
            throw std::runtime_error("unknown option " + arg);
    }
    if (options.dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        options.dir = tmp && *tmp ? tmp : "/tmp";
    }
    return options;
}

std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

struct Timing {
    std::vector<double> ms, cpuMs; // run by run
    long peakKb = 0;               // the largest peak of any run
    double Wall() const { return Median(ms); }
    double Cpu() const { return Median(cpuMs); }
    double Min() const { return *std::min_element(ms.begin(), ms.end()); }
    double Max() const { return *std::max_element(ms.begin(), ms.end()); }
};

// The median, over the runs, of a run's ratio a / b: each pair of runs was
// made one just after the other, under the same load.
double RatioOfRuns(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return Median(ratios);
}

// Hidden mode: runs the command, then prints its wall time in seconds, its
// peak memory in KB and its CPU time in seconds. A process's peak counts the
// memory of the process it was started from, so the command is started from
// this small process rather than from the benchmark, which holds the
// generated files' facts and outputs.
int Measure(int argc, char** argv) {
    std::vector<std::string> command(argv + 2, argv + argc);
    const ProcessResult result = RunProcess(command, false);
    std::printf("%d %.6f %ld %.6f\n", result.exitCode, result.seconds, result.maxRssKb, result.cpuSeconds);
    return 0;
}

// A shell script run with its output thrown away; `exec` in front of a single
// command makes the timed process that command itself, so its peak memory is
// the command's.
struct Command {
    std::string script;
    std::vector<std::string> args;
    Timing timing;
};

// Runs every command once, in turn, `runs` times over; every run must succeed.
void TimeInTurns(std::vector<Command*> commands, int runs) {
    for (int run = 0; run < runs; ++run) {
        for (Command* command : commands) {
            std::vector<std::string> argv = {
                SelfPath(), "--measure", "sh", "-c", "export LC_ALL=C; " + command->script + " >/dev/null",
                "sh"};
            argv.insert(argv.end(), command->args.begin(), command->args.end());
            const ProcessResult measured = RunProcess(argv, true);
            int exitCode = -1;
            double seconds = 0, cpuSeconds = 0;
            long peakKb = 0;
            if (measured.exitCode != 0 || std::sscanf(measured.output.c_str(), "%d %lf %ld %lf", &exitCode,
                                                      &seconds, &peakKb, &cpuSeconds) != 4)
                throw std::runtime_error("the measuring process failed: " + command->script);
            if (exitCode != 0)
                throw std::runtime_error("failed (exit " + std::to_string(exitCode) +
                                         "): " + command->script);
            command->timing.ms.push_back(seconds * 1000);
            command->timing.cpuMs.push_back(cpuSeconds * 1000);
            command->timing.peakKb = std::max(command->timing.peakKb, peakKb);
        }
    }
}

std::string Output(const std::string& script, const std::vector<std::string>& args) {
    const ProcessResult result = RunShell("export LC_ALL=C; " + script, args, true);
    if (result.exitCode != 0)
        throw std::runtime_error("failed (exit " + std::to_string(result.exitCode) + "): " + script);
    return result.output;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error("wrong output: " + what);
}

std::string Met(bool met) {
    return met ? "met" : "**missed**";
}

int Run(const Options& options) {
    if (::access(options.cli.c_str(), X_OK) != 0)
        throw std::runtime_error("no sortivo-cli at " + options.cli + " (build it, or give --cli)");
    const std::string loadAtStart = LoadAverage();
    std::string dirTemplate = options.dir + "/sortivo-bench-cli-XXXXXX";
    if (!::mkdtemp(dirTemplate.data()))
        throw std::runtime_error("cannot create a directory in " + options.dir);
    const std::string dir = dirTemplate;
    const std::string thread = dir + "/thread-" + std::to_string(options.lines) + ".txt";
    const std::string names = dir + "/names-" + std::to_string(options.names) + ".txt";

    std::fprintf(stderr, "writing %s\n", thread.c_str());
    const CorpusFacts facts = WriteForumThread(thread, options.lines, kCorpusSeed);
    std::fprintf(stderr, "writing %s\n", names.c_str());
    const uint64_t namesBytes = WriteNamesFile(names, options.names, kCorpusSeed);

    const std::vector<std::string> args = {thread, kParseFrom, kParseTo, options.cli};
    const std::string cliExtract = "exec \"$4\" extract --from \"$2\" --to \"$3\" \"$1\"";
    const std::string cliDraw10 = "exec \"$4\" draw -n 10 --from \"$2\" --to \"$3\" \"$1\"";

    // The same names, in the same order, from both; ten winners.
    std::fprintf(stderr, "checking the outputs\n");
    const std::string cliNames = Output(cliExtract, args);
    const std::string awkNames = Output(kAwkCut, args);
    Check(cliNames == awkNames, "extract differs from awk");
    const size_t kept = Lines(cliNames).size();
    Check(kept == facts.distinctNames, "extract kept " + std::to_string(kept) + " names, the thread has " +
                                           std::to_string(facts.distinctNames));
    Check(Lines(Output(cliDraw10, args)).size() == 11, "draw -n 10 printed other than a header and 10 lines");
    const std::vector<std::string> drawArgs = {names, std::to_string(kManyWinners), options.cli};
    const std::string cliDrawMany = "exec \"$3\" draw -n \"$2\" --plain \"$1\"";
    {
        const std::vector<std::string> winners = Lines(Output(cliDrawMany, drawArgs));
        Check(winners.size() == kManyWinners,
              "draw --plain printed " + std::to_string(winners.size()) + " lines");
        Check(std::set<std::string>(winners.begin(), winners.end()).size() == kManyWinners,
              "a name won twice in a draw without repeats");
    }

    // Both sides of each ratio take turns: the thread's commands, both cores
    // and one, and the draw from the names file beside shuf.
    std::fprintf(stderr, "timing, %d runs of each, in turns\n", options.runs);
    const std::string oneCore = "exec taskset -c 0 ";
    Command wc{"exec wc -l \"$1\"", args, {}};
    Command extract{cliExtract, args, {}};
    Command wcOne{oneCore + "wc -l \"$1\"", args, {}};
    Command extractOne{oneCore + "\"$4\" extract --from \"$2\" --to \"$3\" \"$1\"", args, {}};
    Command draw10{cliDraw10, args, {}};
    Command drawMany{cliDrawMany, drawArgs, {}};
    Command shufMany{"exec shuf -n \"$2\" \"$1\"", drawArgs, {}};
    TimeInTurns({&wc, &extract, &wcOne, &extractOne, &draw10, &drawMany, &shufMany}, options.runs);
    std::fprintf(stderr, "timing awk, %d runs each\n", options.runs);
    Command awk{kAwkCut, args, {}};
    Command awkShuf10{std::string(kAwkCut) + " | shuf -n 10", args, {}};
    TimeInTurns({&awk, &awkShuf10}, options.runs);
    const std::string loadAtEnd = LoadAverage();

    const double fileBytes = static_cast<double>(facts.bytes);
    const double namesFileBytes = static_cast<double>(namesBytes);
    auto peak = [](const Command& c) { return static_cast<double>(c.timing.peakKb) * 1024; };

    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    std::printf("## sortivo-cli at scale\n\n");
    std::printf("%s · %s, %ld cores, load average %s at start, %s at end · median of %d runs, the commands "
                "taking turns · files in the page cache · every command timed as a whole `sh -c` process, "
                "output to /dev/null\n\n",
                date, CpuName().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN), loadAtStart.c_str(),
                loadAtEnd.c_str(), options.runs);

    std::printf("### The %s-line forum thread (%s MB, %s names kept)\n\n", Grouped(facts.lines).c_str(),
                Mb(fileBytes).c_str(), Grouped(kept).c_str());
    std::printf("| command | ms (median) | runs ranged | CPU ms | peak MB | peak ÷ file |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    auto row = [&](const char* name, const Command& c, double file) {
        const Timing& t = c.timing;
        std::printf("| %s | %s | %s–%s | %s | %s | %s |\n", name, Ms(t.Wall()).c_str(), Ms(t.Min()).c_str(),
                    Ms(t.Max()).c_str(), Ms(t.Cpu()).c_str(), Mb(peak(c)).c_str(),
                    Fixed(peak(c) / file, 2).c_str());
    };
    row("`sortivo-cli extract`", extract, fileBytes);
    row("`taskset -c 0 sortivo-cli extract`", extractOne, fileBytes);
    row("`sortivo-cli draw -n 10`", draw10, fileBytes);
    row("awk (cut, first of each name)", awk, fileBytes);
    row("awk … \\| shuf -n 10", awkShuf10, fileBytes);
    row("wc -l", wc, fileBytes);
    row("`taskset -c 0 wc -l`", wcOne, fileBytes);
    std::printf("\nextract and awk print the same bytes. CPU: user and system time, all threads.\n\n");

    std::printf("### A draw of 99,999 winners from %s names (%s MB, one per CR LF line)\n\n",
                Grouped(options.names).c_str(), Mb(namesFileBytes).c_str());
    std::printf("| command | ms (median) | runs ranged | CPU ms | peak MB | peak ÷ file |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    row("`sortivo-cli draw -n 99999 --plain`", drawMany, namesFileBytes);
    row("`shuf -n 99999`", shufMany, namesFileBytes);
    std::printf("\nEvery winner is a different name.\n\n");

    // Ratios run by run: each pair of runs was made one just after the other.
    const double shufWall = RatioOfRuns(drawMany.timing.ms, shufMany.timing.ms);
    const double shufCpu = RatioOfRuns(drawMany.timing.cpuMs, shufMany.timing.cpuMs);
    const double wcRatio = RatioOfRuns(extract.timing.ms, wc.timing.ms);
    const double oneCoreRatio = RatioOfRuns(extractOne.timing.ms, wcOne.timing.ms);
    const double draw10Ratio = RatioOfRuns(draw10.timing.ms, wc.timing.ms);
    const double awkRatio = awk.timing.Wall() / extract.timing.Wall();
    const double awkRatio10 = awkShuf10.timing.Wall() / draw10.timing.Wall();
    std::printf("### Targets\n\nRatios are the median over the runs of each run's ratio.\n\n");
    std::printf("| target | measured | |\n|---|---:|---|\n");
    std::printf("| draw -n 99999 --plain ≤ %.1f× the time of shuf -n 99999 | %s× | %s |\n", kTargetShufRatio,
                Fixed(shufWall, 2).c_str(), Met(shufWall <= kTargetShufRatio).c_str());
    std::printf("| draw -n 99999 --plain CPU time ≤ shuf's | %s× | %s |\n", Fixed(shufCpu, 2).c_str(),
                Met(shufCpu <= 1).c_str());
    std::printf("| extract ≤ %.1f× the time of wc -l | %s× | %s |\n", kTargetWcRatio,
                Fixed(wcRatio, 2).c_str(), Met(wcRatio <= kTargetWcRatio).c_str());
    std::printf("| extract ≤ %.0f× the time of wc -l, both on one core (taskset -c 0) | %s× | %s |\n",
                kTargetOneCoreRatio, Fixed(oneCoreRatio, 2).c_str(),
                Met(oneCoreRatio <= kTargetOneCoreRatio).c_str());
    std::printf("| extract ≥ %.0f× faster than awk | %s× | %s |\n", kTargetAwkRatio,
                Fixed(awkRatio, 1).c_str(), Met(awkRatio >= kTargetAwkRatio).c_str());
    std::printf("| draw -n 10 ≤ %.0f× the time of wc -l | %s× | %s |\n", kTargetDraw10Ratio,
                Fixed(draw10Ratio, 2).c_str(), Met(draw10Ratio <= kTargetDraw10Ratio).c_str());
    std::printf("| draw -n 10 ≥ %.0f× faster than awk \\| shuf -n 10 | %s× | %s |\n", kTargetAwkRatio,
                Fixed(awkRatio10, 1).c_str(), Met(awkRatio10 >= kTargetAwkRatio).c_str());
    auto peakRow = [&](const char* what, const Command& c, double file) {
        std::printf("| %s peak memory ≤ the input file's size | %s MB of %s MB | %s |\n", what,
                    Mb(peak(c)).c_str(), Mb(file).c_str(), Met(peak(c) <= file).c_str());
    };
    peakRow("extract", extract, fileBytes);
    peakRow("draw -n 10", draw10, fileBytes);
    peakRow("draw -n 99999 --plain", drawMany, namesFileBytes);

    if (options.keep) {
        std::fprintf(stderr, "kept %s\n", dir.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return 0;
}

} // namespace
} // namespace sortivo::bench

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--measure")
        return sortivo::bench::Measure(argc, argv);
    try {
        return sortivo::bench::Run(sortivo::bench::ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cli: %s\n", e.what());
        return 1;
    }
}
