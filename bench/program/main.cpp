// bench_program: how Sortivo's "Add competitors" and "Make extractions" scale
// with the size of a saved forum thread, next to the awk pipeline that does the
// same job. Prints markdown tables on stdout and its progress on stderr.

#include "corpus.h"
#include "measure_sortivo.h"
#include "process.h"
#include "report.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace sortivo::bench {
namespace {

// Seeds both the forum threads and the names files, so repeated runs measure the same bytes and
// their figures can be compared.
constexpr uint64_t kCorpusSeed = 20120312;
// PrintTables judges the thread targets on a corpus of exactly this many lines. The default sizes
// include it; a --sizes list without it leaves those targets unmeasured. The limits below are also
// spelled out as text in the rows of the targets table, so a changed constant needs its label
// changed too.
constexpr size_t kTargetLines = 3'000'000;
constexpr double kTargetAddMs = 500;
constexpr double kTargetAwkRatio = 4;
// Compared with a kilobyte count divided by 1024, so the limit lies at 200 × 1024 = 204,800 KB.
constexpr double kTargetPeakMb = 200;
constexpr double kTargetDrawMs = 100;
// Pools the draw of 99,999 winners is timed on: a big one, and one where every
// name wins.
constexpr size_t kDrawPools[] = {1'000'000, 99'999};

// The Unix way to the same result: cut the name between the markers, keep each
// name's first line, pick at random. Byte semantics (LC_ALL=C), as Sortivo's.
constexpr const char* kAwkCut = "awk -v from=\"$2\" -v to=\"$3\" '{ i = index($0, from); if (!i) next; "
                                "r = substr($0, i + length(from)); j = index(r, to); if (!j) next; "
                                "name = substr(r, 1, j - 1); if (!seen[name]++) print name }' \"$1\"";

// A type that a signal handler may write without a data race. Nothing sets it back to 0, so after
// one signal each later StopIfInterrupted throws.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

// Turns the flag into an exception on the normal path, since the handler itself must not throw.
// Unwinding then runs the Cleanup in RunBenchmark, which a plain death by signal would skip. Long
// steps are followed by a call to this.
void StopIfInterrupted() {
    if (interrupted)
        throw std::runtime_error("interrupted");
}

// What the command line asks for; the initialisers are the defaults that kUsage repeats as text,
// so both have to change together.
struct Options {
    std::vector<size_t> sizes = {10'000, 100'000, 1'000'000, 3'000'000};
    int runs = 5;
    // Empty means not given; ParseOptions then fills it from the environment.
    std::string dir;
    bool keep = false;
    bool draws = true;
};

const char* const kUsage =
    "usage: bench_program [--sizes N,N,...] [--runs N] [--dir DIR] [--keep] [--no-draws]\n"
    "  --sizes     line counts of the generated threads (k and M suffixes allowed);\n"
    "              default 10000,100000,1000000,3000000\n"
    "  --runs      runs of every timed command; the tables show medians (default 5)\n"
    "  --dir       where the generated files go (default $TMPDIR, else /tmp)\n"
    "  --keep      keep the generated files\n"
    "  --no-draws  skip the draw of 99,999 winners from names files of 1,000,000\n"
    "              and 99,999 names\n";

// Reads the options from left to right, so a repeated option overrides the earlier one, and a
// second --sizes replaces the whole list. Bad input throws, which main answers with the usage text
// and exit status 2.
Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        // Fetches the argument after the current option and moves i onto it, so the loop does not
        // read the value as an option. The bounds check comes before the increment, while args[i]
        // is still the option's name for the message.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::runtime_error(args[i] + " needs a value");
            return args[++i];
        };
        if (args[i] == "--sizes") {
            options.sizes.clear();
            // Splits at commas: "10k,1M" gives the items "10k" and "1M", each converted on its
            // own.
            std::stringstream list(value());
            for (std::string item; std::getline(list, item, ',');)
                options.sizes.push_back(ParseCount(item));
            // An empty value yields no items at all, and a benchmark without sizes would have no
            // thread to measure.
            if (options.sizes.empty())
                throw std::runtime_error("--sizes needs at least one line count");
        } else if (args[i] == "--runs") {
            options.runs = static_cast<int>(ParseCount(value()));
            if (options.runs > 100)
                throw std::runtime_error("--runs: at most 100");
        } else if (args[i] == "--dir") {
            options.dir = value();
        } else if (args[i] == "--keep") {
            options.keep = true;
        } else if (args[i] == "--no-draws") {
            options.draws = false;
        } else if (args[i] == "--help" || args[i] == "-h") {
            // Help that was asked for goes to stdout with status 0, while main prints the same
            // text to stderr after a bad option. No file or directory exists yet at this point, so
            // leaving at once strands nothing.
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            throw std::runtime_error("unknown option " + args[i]);
        }
    }
    // An empty TMPDIR counts as unset; otherwise the template in RunBenchmark would start at the
    // root directory.
    if (options.dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        options.dir = tmp && *tmp ? tmp : "/tmp";
    }
    return options;
}

// Reads back what Join in the measuring child wrote: "1.500,2.250" becomes {1.5, 2.25}. An empty
// text gives an empty list, and an item that does not start with a number makes std::stod throw.
std::vector<double> ParseList(const std::string& text) {
    std::vector<double> values;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        values.push_back(std::stod(item));
    return values;
}

// Finds the first line that starts with key and returns what follows its colon, without leading
// blanks: "model name : X" gives "X". A line without a colon comes back whole. A file that cannot
// be opened reads as having no lines, so it ends in "unknown" as a missing key does.
std::string FirstLineOf(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind(key, 0) == 0) {
            const size_t colon = line.find(':');
            std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "unknown";
}

// Drops the newline that a shell command leaves at the end of its output, which would otherwise
// break the heading line of the report.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The results for one corpus, a row in each thread table. RunBenchmark fills it in order: the
// corpus facts first, then the child's figures, which are checked against those facts, then the
// Unix tools.
struct Figures {
    CorpusFacts corpus;
    // Sortivo, from the measuring child
    size_t names = 0;
    // Resident memory in kilobytes. The first peak is taken after one add, the other after all the
    // adds and draws, so the second cannot be the smaller one.
    long idleRssKb = 0, firstAddPeakRssKb = 0, peakRssKb = 0;
    // addMs is the median over all runs, the first one included. The fault count is a double
    // because it passes through the same list and median code as the times.
    double addMs = 0, addFirstMs = 0, addMinMs = 0, addMaxMs = 0, addCpuMs = 0, addFaults = 0;
    double boxMs = 0, draw10Ms = 0, draw99999Ms = 0;
    // Cumulative, not separate steps: the scan also reads, and the parse also scans. The cost of
    // one step is the difference between two neighbours.
    double readMs = 0, scanMs = 0, parseMs = 0;
    // Set when the pool held fewer names than winners asked for, so the draw had to allow
    // duplicates.
    bool draw10Repeats = false, draw99999Repeats = false;
    // the Unix tools
    double wcMs = 0, awk10Ms = 0, awk99999Ms = 0;
    // Counted by awk and wc in a separate untimed run, to compare with Sortivo's own count.
    size_t awkNames = 0;
};

// Runs this program again in a hidden mode and returns the key=value figures
// it reports.
class ChildFigures {
  public:
    // Keeps the words of the tagged line that contain '=', split at the first one: "names=42" is
    // stored as "42" under "names". Other output of the child is ignored.
    explicit ChildFigures(const std::vector<std::string>& argv) {
        const ProcessResult child = RunProcess(argv, true);
        // Comes before the exit status is judged, because Ctrl+C in a terminal also reaches the
        // child, and its death would otherwise be reported as a failed measurement.
        StopIfInterrupted();
        const size_t at = child.output.find(kFiguresTag);
        if (child.exitCode != 0 || at == std::string::npos)
            throw std::runtime_error("the measuring child failed (exit " + std::to_string(child.exitCode) +
                                     ")");
        // Takes the text from the tag to the end of its line. Without a newline the length becomes
        // huge, and substr then stops at the end of the output.
        std::stringstream line(child.output.substr(at, child.output.find('\n', at) - at));
        for (std::string pair; line >> pair;)
            if (const size_t eq = pair.find('='); eq != std::string::npos)
                values_[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    // Throws with the key's name when it is absent, so a key renamed on one side only is noticed
    // instead of being read as zero. The returned reference is valid as long as this object.
    const std::string& operator()(const char* key) const {
        const auto it = values_.find(key);
        if (it == values_.end())
            throw std::runtime_error(std::string("the measuring child did not report ") + key);
        return it->second;
    }

  private:
    std::map<std::string, std::string> values_;
};

// Measures one corpus in a process of its own, so that its peak memory owes nothing to the corpora
// before it. The argument order is a contract with main, which expects the mode first, the file
// third and --runs fourth. figures.corpus must already be filled.
void MeasureSortivoInChild(const std::string& self, const std::string& file, int runs, Figures& figures) {
    const ChildFigures get(
        {self, "--one", std::to_string(figures.corpus.lines), file, "--runs", std::to_string(runs)});
    // A different line count would make the time per line and the comparison with awk meaningless,
    // so it ends the benchmark.
    if (std::stoull(get("lines")) != figures.corpus.lines)
        throw std::runtime_error("Sortivo read " + get("lines") + " lines, the corpus has " +
                                 std::to_string(figures.corpus.lines));
    figures.names = std::stoull(get("names"));
    figures.idleRssKb = std::stol(get("idle_rss_kb"));
    figures.firstAddPeakRssKb = std::stol(get("first_add_peak_rss_kb"));
    figures.peakRssKb = std::stol(get("peak_rss_kb"));
    // The first, smallest and largest values below need a list that is not empty. The child
    // ensures this by raising its run count to at least 1.
    const std::vector<double> add = ParseList(get("add_ms"));
    figures.addMs = Median(add);
    figures.addFirstMs = add.front();
    figures.addCpuMs = Median(ParseList(get("add_cpu_ms")));
    figures.addFaults = Median(ParseList(get("add_faults")));
    figures.addMinMs = *std::min_element(add.begin(), add.end());
    figures.addMaxMs = *std::max_element(add.begin(), add.end());
    figures.boxMs = Median(ParseList(get("box_ms")));
    figures.draw10Ms = Median(ParseList(get("draw10_ms")));
    figures.draw99999Ms = Median(ParseList(get("draw99999_ms")));
    figures.draw10Repeats = get("draw10_repeats") == "1";
    figures.draw99999Repeats = get("draw99999_repeats") == "1";
    figures.readMs = Median(ParseList(get("read_ms")));
    figures.scanMs = Median(ParseList(get("scan_ms")));
    figures.parseMs = Median(ParseList(get("parse_ms")));
}

// Runs the script once per run and returns the median wall time in milliseconds. The time covers
// the whole shell process, start-up included. One failing run discards the lot, since a command
// that stopped early would look fast.
double TimeShell(const std::string& script, const std::vector<std::string>& args, int runs) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        const ProcessResult result = RunShell(script, args);
        StopIfInterrupted();
        if (result.exitCode != 0)
            throw std::runtime_error("failed (exit " + std::to_string(result.exitCode) + "): " + script);
        ms.push_back(result.seconds * 1000);
    }
    return Median(ms);
}

// The results for one names file, a row in the table of draws without repeats.
struct DrawFigures {
    size_t names = 0;
    uint64_t bytes = 0;
    double drawMs = 0, drawMinMs = 0, drawMaxMs = 0; // Sortivo, from the measuring child
    double shufMs = 0;
};

// Times the same draw in Sortivo and in shuf, on the same file. Here the child also needs the
// number of names, as its second argument, because it refuses to draw from a pool of another size.
DrawFigures MeasureDrawAndShuf(const std::string& self, const std::string& file, size_t names, uint64_t bytes,
                               int runs) {
    DrawFigures figures;
    figures.bytes = bytes;
    const ChildFigures get({self, "--draw", std::to_string(names), file, "--runs", std::to_string(runs)});
    figures.names = std::stoull(get("names"));
    const std::vector<double> draw = ParseList(get("draw_ms"));
    figures.drawMs = Median(draw);
    figures.drawMinMs = *std::min_element(draw.begin(), draw.end());
    figures.drawMaxMs = *std::max_element(draw.begin(), draw.end());
    // Both entries of kDrawPools hold at least 99,999 names, so shuf can deliver the full count,
    // as Sortivo must.
    figures.shufMs = TimeShell("export LC_ALL=C; shuf -n 99999 \"$1\" >/dev/null", {file}, runs);
    return figures;
}

void MeasureUnixTools(const std::string& file, int runs, Figures& figures) {
    // The positions matter: the scripts know the file as $1 and kAwkCut knows the two markers as
    // $2 and $3. Passing them as arguments keeps the shell from interpreting their spaces.
    const std::vector<std::string> args = {file, kParseFrom, kParseTo};
    const std::string cut = std::string("export LC_ALL=C; ") + kAwkCut;
    // An untimed run that captures the count. It also reads the file once before the timed
    // commands start.
    const ProcessResult count = RunShell(cut + " | wc -l", args, true);
    StopIfInterrupted();
    if (count.exitCode != 0)
        throw std::runtime_error("the awk pipeline failed");
    // stoull skips leading blanks and stops at the newline, so the output of wc needs no trimming.
    figures.awkNames = std::stoull(count.output);
    figures.wcMs = TimeShell("wc -l \"$1\" >/dev/null", args, runs);
    figures.awk10Ms = TimeShell(cut + " | shuf -n 10 >/dev/null", args, runs);
    figures.awk99999Ms = TimeShell(cut + " | shuf -n 99999 >/dev/null", args, runs);
}

// Prints the whole report at the end, when every measurement has succeeded; a benchmark that
// throws leaves no half-finished tables on stdout. It derives ratios and differences from the
// medians and changes none of the figures.
void PrintTables(const std::vector<Figures>& all, const std::vector<DrawFigures>& draws,
                 const Options& options, const std::string& awkName, const std::string& loadAtStart) {
    const std::time_t now = std::time(nullptr);
    // The format needs 16 characters and a terminator, as in "2000-01-01 00:00", so 32 bytes are
    // ample.
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    std::printf("## Sortivo at scale\n\n");
    std::printf("%s · %s, %ld cores, load average %s at start, %s at end · Qt %s · awk is %s · median of %d "
                "runs · files in the page cache\n",
                date, FirstLineOf("/proc/cpuinfo", "model name").c_str(), sysconf(_SC_NPROCESSORS_ONLN),
                loadAtStart.c_str(), LoadAverage().c_str(), qVersion(), awkName.c_str(), options.runs);
#ifndef NDEBUG
    // Decided by NDEBUG, the macro that also switches off assert.
    std::printf("\n**Unoptimised build: these figures say nothing about the program.**\n");
#endif

    std::printf("\n### Corpora\n\n");
    std::printf("| lines | file MB | name lines | distinct names | kept by Sortivo | kept by awk |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    // The last three columns should agree; RunBenchmark warns on stderr when they do not.
    for (const Figures& f : all)
        std::printf("| %s | %s | %s | %s | %s | %s |\n", Grouped(f.corpus.lines).c_str(),
                    Mb(static_cast<double>(f.corpus.bytes)).c_str(), Grouped(f.corpus.nameLines).c_str(),
                    Grouped(f.corpus.distinctNames).c_str(), Grouped(f.names).c_str(),
                    Grouped(f.awkNames).c_str());

    bool anyRepeats = false;
    std::printf("\n### Time (ms, median)\n\n");
    std::printf(
        "| lines | Sortivo add | first add | ns per line | draw 10 | draw 99,999 | awk + shuf -n 10 | "
        "awk + shuf -n 99999 | wc -l | awk ÷ add | add ÷ wc |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Figures& f : all) {
        // Collected over the rows so that the footnote for the asterisk is printed once, and only
        // if some row carries one.
        anyRepeats = anyRepeats || f.draw10Repeats || f.draw99999Repeats;
        // Time per line is milliseconds × 1e6 / lines: 300 ms for 3,000,000 lines is 100 ns. In
        // the ratio with awk a larger number favours Sortivo, in the one with wc a smaller number
        // does.
        std::printf("| %s | %s | %s | %s | %s%s | %s%s | %s | %s | %s | %s× | %s× |\n",
                    Grouped(f.corpus.lines).c_str(), Ms(f.addMs).c_str(), Ms(f.addFirstMs).c_str(),
                    Fixed(f.addMs * 1e6 / static_cast<double>(f.corpus.lines), 0).c_str(),
                    Ms(f.draw10Ms).c_str(), f.draw10Repeats ? " *" : "", Ms(f.draw99999Ms).c_str(),
                    f.draw99999Repeats ? " *" : "", Ms(f.awk10Ms).c_str(), Ms(f.awk99999Ms).c_str(),
                    Ms(f.wcMs).c_str(), Fixed(f.awk10Ms / f.addMs, 1).c_str(),
                    Fixed(f.addMs / f.wcMs, 1).c_str());
    }
    std::printf("\nSortivo add: from the click on \"Add competitors\" (file chosen) to the competitors box "
                "painted; the first run is in a new window, the others after \"Clear all competitors\"; runs "
                "ranged");
    for (size_t i = 0; i < all.size(); ++i)
        std::printf("%s %s–%s", i ? "," : "", Ms(all[i].addMinMs).c_str(), Ms(all[i].addMaxMs).c_str());
    std::printf(" ms. Draws: click on \"Make extractions\" to the winners box painted, without repeats, "
                "system random source, visual effect off.");
    if (anyRepeats)
        std::printf(" \\* with repeats: the pool has fewer names than winners asked for.");
    std::printf(" awk and wc: the whole `sh -c` process.\n");

    std::printf("\n### Where \"Add competitors\" spends its time (ms, median)\n\n");
    std::printf("| lines | read + split lines | + cut names | + drop repeats (= parse) | box reset + paint | "
                "add | rest | add, CPU | page faults per add |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    // "rest" is what the bare parse and the box do not explain: an add of 400 ms with a parse of
    // 300 and a box of 20 leaves 80.
    for (const Figures& f : all)
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", Grouped(f.corpus.lines).c_str(),
                    Ms(f.readMs).c_str(), Ms(f.scanMs).c_str(), Ms(f.parseMs).c_str(), Ms(f.boxMs).c_str(),
                    Ms(f.addMs).c_str(), Ms(f.addMs - f.parseMs - f.boxMs).c_str(), Ms(f.addCpuMs).c_str(),
                    Grouped(static_cast<uint64_t>(f.addFaults)).c_str());
    std::printf(
        "\nThe first four columns are separate passes over the file, each stopping after its step: the "
        "library's own reader, name cut and pool, then the window's box alone. \"rest\" is add − parse − "
        "box (noise can make it negative). \"add, CPU\" is the process's CPU time during the add: far "
        "below the wall time means the machine was busy with other work.\n");

    std::printf("\n### Memory (MB, peak RSS of a process that loaded only this file)\n\n");
    std::printf("| lines | file | names kept | window idle | peak | peak − idle | bytes per name kept | "
                "peak ÷ file | peak after every run |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Figures& f : all) {
        // Kilobytes become bytes here so they can be divided by names and by file size. With
        // 50,000 KB idle, a peak of 150,000 KB and 1,000,000 names, the difference is 102,400,000
        // bytes, or 102 per name. A pool without names gets a dash instead of a division by zero.
        const double idle = static_cast<double>(f.idleRssKb) * 1024,
                     peak = static_cast<double>(f.firstAddPeakRssKb) * 1024;
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", Grouped(f.corpus.lines).c_str(),
                    Mb(static_cast<double>(f.corpus.bytes)).c_str(), Grouped(f.names).c_str(),
                    Mb(idle).c_str(), Mb(peak).c_str(), Mb(peak - idle).c_str(),
                    f.names ? Fixed((peak - idle) / static_cast<double>(f.names), 0).c_str() : "–",
                    Fixed(peak / static_cast<double>(f.corpus.bytes), 2).c_str(),
                    Mb(static_cast<double>(f.peakRssKb) * 1024).c_str());
    }
    std::printf("\npeak: once the first add is painted. peak after every run: after all the adds, each "
                "after \"Clear all competitors\", which keeps the cleared list for Ctrl+Z, and the "
                "draws.\n");

    // The list is empty after --no-draws, and the section is then left out.
    if (!draws.empty()) {
        std::printf("\n### Draw of 99,999 winners without repeats (draw + render)\n\n");
        std::printf("| names in the pool | file MB | Sortivo (ms) | shuf -n 99999 (ms) | shuf ÷ Sortivo |\n");
        std::printf("|---:|---:|---:|---:|---:|\n");
        for (const DrawFigures& d : draws)
            std::printf("| %s | %s | %s | %s | %s× |\n", Grouped(d.names).c_str(),
                        Mb(static_cast<double>(d.bytes)).c_str(), Ms(d.drawMs).c_str(), Ms(d.shufMs).c_str(),
                        Fixed(d.shufMs / d.drawMs, 1).c_str());
        std::printf(
            "\nA file of distinct member names, one per CR LF line, loaded through \"Add competitors\" "
            "with both patterns empty. Sortivo: click on \"Make extractions\" to the winners box "
            "painted, 99,999 winners, no duplicates, system random source, visual effect off; every run "
            "listed each winner once; runs ranged");
        for (size_t i = 0; i < draws.size(); ++i)
            std::printf("%s %s–%s", i ? "," : "", Ms(draws[i].drawMinMs).c_str(),
                        Ms(draws[i].drawMaxMs).c_str());
        std::printf(" ms. shuf: the whole `sh -c` process on the same file.\n");
    }

    std::printf("\n### Targets\n\n");
    // Needs an exact match: a thread of 2,999,999 lines does not stand in for the target size.
    const auto target =
        std::find_if(all.begin(), all.end(), [](const Figures& f) { return f.corpus.lines == kTargetLines; });
    const std::string threadSize = Grouped(kTargetLines) + "-line thread";
    if (target == all.end())
        std::printf("Thread targets not measured: add %s to --sizes.\n\n", Grouped(kTargetLines).c_str());
    if (draws.empty())
        std::printf("Draw targets not measured: --no-draws.\n\n");
    // Leaves before the header, so that no table is printed without rows.
    if (target == all.end() && draws.empty())
        return;
    // Prints one verdict. The caller does the comparison, and a figure exactly on its limit counts
    // as met.
    auto row = [](const std::string& what, const std::string& on, const std::string& measured, bool met) {
        std::printf("| %s | %s | %s | %s |\n", what.c_str(), on.c_str(), measured.c_str(),
                    met ? "met" : "**missed**");
    };
    std::printf("| target | on | measured | |\n|---|---|---:|---|\n");
    if (target != all.end()) {
        const Figures& f = *target;
        // Judges the peak after the first add, not the later one, which also holds the lists kept
        // for undo.
        const double peakMb = static_cast<double>(f.firstAddPeakRssKb) / 1024;
        row("\"Add competitors\" ≤ 500 ms", threadSize, Ms(f.addMs) + " ms", f.addMs <= kTargetAddMs);
        row("\"Add competitors\" ≥ 4× faster than awk + shuf -n 10", threadSize,
            Fixed(f.awk10Ms / f.addMs, 1) + "×", f.awk10Ms / f.addMs >= kTargetAwkRatio);
        row("peak memory ≤ 200 MB", threadSize, Fixed(peakMb, 1) + " MB", peakMb <= kTargetPeakMb);
        row("draw of 99,999 ≤ 100 ms", threadSize + " (" + Grouped(f.names) + " names)",
            Ms(f.draw99999Ms) + " ms" + (f.draw99999Repeats ? " (with repeats)" : ""),
            f.draw99999Ms <= kTargetDrawMs);
    }
    for (const DrawFigures& d : draws)
        row("draw of 99,999 without repeats ≤ 100 ms", Grouped(d.names) + " names", Ms(d.drawMs) + " ms",
            d.drawMs <= kTargetDrawMs);
    // The breakdown appears only when the add itself missed its time or its ratio to awk; a miss
    // on memory or draws does not bring it up. Neighbouring passes are subtracted: read 100, scan
    // 250, parse 400, box 50 and add 600 give steps of 100, 150, 150, 50 and 150, which add up to
    // 600.
    if (target != all.end() &&
        (target->addMs > kTargetAddMs || target->awk10Ms / target->addMs < kTargetAwkRatio)) {
        const Figures& f = *target;
        std::printf("\nThe add at %s lines, step by step: read and split lines %s ms, cut names %s ms, drop "
                    "repeats %s ms (%s page faults), box %s ms, rest %s ms.\n",
                    Grouped(f.corpus.lines).c_str(), Ms(f.readMs).c_str(), Ms(f.scanMs - f.readMs).c_str(),
                    Ms(f.parseMs - f.scanMs).c_str(), Grouped(static_cast<uint64_t>(f.addFaults)).c_str(),
                    Ms(f.boxMs).c_str(), Ms(f.addMs - f.parseMs - f.boxMs).c_str());
    }
}

// Generates each file, measures it, and prints the report once all are done. A missed target still
// returns 0, as the verdict stands only in the table; a failure leaves as an exception. The
// handlers are installed before the directory is created, so a signal cannot end the program with
// the directory left behind.
int RunBenchmark(const Options& options) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Sampled before any work starts; the report sets it beside the load at the end, which
    // includes the benchmark's own.
    const std::string loadAtStart = LoadAverage();
    const std::string self = SelfPath();
    std::string dirTemplate = options.dir + "/sortivo-bench-XXXXXX";
    // mkdtemp replaces the six X characters inside the string itself, so the name it chose is read
    // from dirTemplate afterwards.
    if (!mkdtemp(dirTemplate.data()))
        throw std::runtime_error("cannot create a directory in " + options.dir + ": " + std::strerror(errno));
    const std::filesystem::path dir = dirTemplate;
    // Removes the directory on a normal return and when an exception unwinds. It refers to dir, so
    // it must be declared after it to be destroyed first. remove_all gets an error_code because an
    // exception thrown during unwinding would terminate the program.
    struct Cleanup {
        const std::filesystem::path& dir;
        bool keep;
        ~Cleanup() {
            std::error_code ignored;
            if (keep)
                std::fprintf(stderr, "corpora kept in %s\n", dir.c_str());
            else
                std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{dir, options.keep};

    // awk is often a symbolic link to one of several implementations with very different speeds,
    // so the report names the program the link ends at.
    const std::string awkName =
        Trimmed(RunShell("basename \"$(readlink -f \"$(command -v awk)\")\"", {}, true).output);

    std::vector<Figures> all;
    for (const size_t lines : options.sizes) {
        Figures figures;
        const std::string file = (dir / ("thread-" + std::to_string(lines) + ".txt")).string();
        const std::string label = "[" + Grouped(lines) + " lines] ";

        // This time goes to the progress output only and enters no table.
        const auto start = std::chrono::steady_clock::now();
        figures.corpus = WriteForumThread(file, lines, kCorpusSeed);
        std::fprintf(stderr, "%sthread of %s MB written in %.1f s\n", label.c_str(),
                     Mb(static_cast<double>(figures.corpus.bytes)).c_str(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The corpus is written in this process, so a signal that arrived meanwhile is acted on
        // only now.
        StopIfInterrupted();

        std::fprintf(stderr, "%sSortivo...\n", label.c_str());
        MeasureSortivoInChild(self, file, options.runs, figures);
        std::fprintf(stderr, "%sawk, shuf and wc...\n", label.c_str());
        MeasureUnixTools(file, options.runs, figures);
        // Only a warning: the report still prints all three counts side by side, and the times
        // remain worth seeing.
        if (figures.names != figures.corpus.distinctNames || figures.awkNames != figures.names)
            std::fprintf(stderr, "%swarning: %zu names generated, Sortivo kept %zu, awk %zu\n", label.c_str(),
                         figures.corpus.distinctNames, figures.names, figures.awkNames);
        all.push_back(figures);
        // Deleting each thread once it is measured keeps the disk use down to one corpus at a
        // time.
        if (!options.keep)
            std::filesystem::remove(file);
    }

    std::vector<DrawFigures> draws;
    // Without draws the loop gets an empty list and PrintTables an empty result, which is how it
    // knows they were skipped.
    for (const size_t names : options.draws
                                  ? std::vector<size_t>(std::begin(kDrawPools), std::end(kDrawPools))
                                  : std::vector<size_t>()) {
        const std::string file = (dir / ("names-" + std::to_string(names) + ".txt")).string();
        const std::string label = "[draw from " + Grouped(names) + " names] ";
        const uint64_t bytes = WriteNamesFile(file, names, kCorpusSeed);
        StopIfInterrupted();
        std::fprintf(stderr, "%sSortivo and shuf...\n", label.c_str());
        draws.push_back(MeasureDrawAndShuf(self, file, names, bytes, options.runs));
        // Fatal, unlike the warning for threads, because the report labels the row with this pool
        // size.
        if (draws.back().names != names)
            throw std::runtime_error(label + "Sortivo kept " + std::to_string(draws.back().names) + " names");
        if (!options.keep)
            std::filesystem::remove(file);
    }
    PrintTables(all, draws, options, awkName, loadAtStart);
    return 0;
}

} // namespace
} // namespace sortivo::bench

// Serves three modes. The hidden --one and --draw, used by the benchmark to start itself again,
// are checked before ParseOptions, which would reject them as unknown. They hand argc and argv on
// because QApplication needs them. The platform variable is set before any application object
// exists, and child processes inherit it.
int main(int argc, char** argv) {
    using namespace sortivo::bench;
    // Headless unless the caller chose a platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() >= 3 && args[0] == "--one") {
            int runs = 5;
            if (args.size() == 5 && args[3] == "--runs")
                runs = std::max(1, std::atoi(args[4].c_str()));
            return MeasureSortivo(argc, argv, args[2], runs);
        }
        if (args.size() >= 3 && args[0] == "--draw") {
            int runs = 5;
            if (args.size() == 5 && args[3] == "--runs")
                runs = std::max(1, std::atoi(args[4].c_str()));
            // The second argument is the number of names the pool must hold after loading.
            return MeasureDraw(argc, argv, args[2], std::stoull(args[1]), runs);
        }
        Options options;
        // A separate try, so that only a bad command line brings up the usage text and status 2;
        // failures while measuring end with status 1.
        try {
            options = ParseOptions(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_program: %s\n%s", e.what(), kUsage);
            return 2;
        }
        return RunBenchmark(options);
    } catch (const std::exception& e) {
        // An interrupted benchmark ends here too, after the unwinding has dealt with the temporary
        // directory.
        std::fprintf(stderr, "bench_program: %s\n", e.what());
        return 1;
    }
}
