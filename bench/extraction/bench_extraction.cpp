// Prints the time of the winner draw for the window's largest request (99,999
// winners), with and without repeats, next to `shuf -n` on the same list.

#include "extraction/draw.h"
#include "extraction/random_source.h"
#include "extraction/winners_list.h"
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using sortivo::bench::TimedMedianMs;

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMostWinners = 99999;
constexpr int kRuns = 9;
constexpr double kTargetMs = 100.0;

// Keeps results alive so the optimiser cannot drop the work.
volatile size_t sink;

// Adds a verdict to targeted rows: 100.0 ms still passes, 100.1 does not. A miss changes the
// printed text and nothing else, as main returns 0 either way.
void Row(const char* what, double ms, bool targeted) {
    std::printf("  %-58s %9.2f ms%s\n", what, ms,
                targeted ? (ms <= kTargetMs ? "   ok" : "   OVER TARGET") : "");
}

std::string SyntheticName(uint32_t i) {
    return "Competitor " + std::to_string(i) + " from the forum thread";
}

// Returns the path of a new temporary file, which the caller must unlink. mkstemp fills in the X's
// and creates the file, so its descriptor can be closed at once and the stream opens the path by
// name. The stream is destroyed, and so flushed, before the caller can start shuf on it.
std::string WriteList(uint32_t n) {
    char path[] = "/tmp/bench_extraction_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    ::close(fd);
    std::ofstream out(path, std::ios::binary);
    for (uint32_t i = 0; i < n; ++i)
        out << SyntheticName(i) << '\n';
    return path;
}

// Wall time of `shuf -n k file > /dev/null`, or a negative value if it cannot run.
double ShufMs(const std::string& file, uint32_t k) {
    const std::string count = std::to_string(k);
    const char* argv[] = {"shuf", "-n", count.c_str(), file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens /dev/null as its own standard output, so the speed of a terminal or pipe
    // stays out of the time.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Started before the spawn and read after waitpid, so the figure includes process start and
    // exit, unlike the in-process rows.
    const auto start = Clock::now();
    pid_t pid;
    // posix_spawnp returns an error number rather than -1; on failure there is no child to wait
    // for, but the file actions still need destroying.
    if (posix_spawnp(&pid, "shuf", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    // A spawn can succeed and the command still fail, for instance with exit code 127 when it
    // cannot be executed, so the time counts only after a normal exit with 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

} // namespace

int main() {
    using namespace sortivo;
    SystemRandomSource source;

    std::printf(
        "Winner draw, SystemRandomSource, median of %d runs, fresh memory each run (target <= %.0f ms "
        "per draw)\n",
        kRuns, kTargetMs);

    Row("99,999 values from the system source alone",
        TimedMedianMs(kRuns,
                      [&] {
                          // The XOR makes the result depend on all the values drawn, one per
                          // winner, so the loop cannot be dropped.
                          uint32_t x = 0;
                          for (uint32_t i = 0; i < kMostWinners; ++i)
                              x ^= source.Next32();
                          sink = x;
                      }),
        false);

    struct Pool {
        const char* label;
        uint32_t n;
    };
    const Pool pools[] = {{"1,000,000", 1000000}, {"99,999 (k = n)", kMostWinners}};
    for (const Pool& pool : pools) {
        const std::string noRepeats = std::string("no repeats, 99,999 of ") + pool.label;
        Row(noRepeats.c_str(),
            TimedMedianMs(kRuns, [&] { sink = DrawWinners(source, pool.n, kMostWinners, false).size(); }),
            true);
        const std::string repeats = std::string("repeats, 99,999 of ") + pool.label;
        Row(repeats.c_str(),
            TimedMedianMs(kRuns, [&] { sink = DrawWinners(source, pool.n, kMostWinners, true).size(); }),
            true);
    }

    std::vector<std::string> names;
    names.reserve(1000000);
    for (uint32_t i = 0; i < 1000000; ++i)
        names.push_back(SyntheticName(i));
    // Names, picks and header are made outside the timed lambda, so the row measures filling the
    // list and not the draw.
    const std::vector<uint32_t> picks = DrawWinners(source, names.size(), kMostWinners, false);
    const std::string header = ExtractionHeader(LocalDateTimeAt(std::chrono::system_clock::now()), ':');
    WinnersList winners;
    Row("winners list for 99,999 picks (names kept once each)",
        TimedMedianMs(kRuns,
                      [&] {
                          winners.Set(header, picks,
                                      [&](uint32_t i) -> const std::string& { return names[i]; });
                          sink = winners.LineCount();
                      }),
        false);

    std::printf("\nPartial shuffle forms, 99,999 winners without repeats, ms (the draw takes the dense one "
                "when k >= n / 4)\n");
    std::printf("  %12s %12s %12s %12s %12s %8s\n", "pool", "dense cold", "sparse cold", "dense warm",
                "sparse warm", "takes");
    // The sizes lie on both sides of the switch: n / 4 is 50,000 for 200,000, below 99,999, so
    // dense; for 400,000 it is 100,000, just above, so sparse. The smallest equals the winner
    // count, the least a draw without repeats can work with.
    for (const uint32_t n : {99999u, 200000u, 400000u, 800000u, 1000000u, 2000000u, 5000000u, 20000000u}) {
        // Both forms are called directly rather than through DrawWinners, so each is timed even at
        // sizes where the other is preferred.
        auto dense = [&] { sink = detail::DrawWithoutRepeatsDense(source, n, kMostWinners).size(); };
        auto sparse = [&] { sink = detail::DrawWithoutRepeatsSparse(source, n, kMostWinners).size(); };
        std::printf("  %12u %12.2f %12.2f %12.2f %12.2f %8s\n", n, TimedMedianMs(kRuns, dense),
                    TimedMedianMs(kRuns, sparse), TimedMedianMs(kRuns, dense, false),
                    TimedMedianMs(kRuns, sparse, false),
                    detail::PrefersDenseShuffle(n, kMostWinners) ? "dense" : "sparse");
    }

    std::printf("\nshuf -n 99999 on the same names, one process per run, median of 5\n");
    for (const Pool& pool : pools) {
        const std::string file = WriteList(pool.n);
        const std::string what = std::string("shuf -n 99999 of ") + pool.label;
        // This first run is a probe whose time is thrown away; a negative result prints a note and
        // skips the timed runs.
        if (ShufMs(file, kMostWinners) < 0) {
            std::printf("  %-58s %12s\n", what.c_str(), "(shuf did not run)");
        } else {
            std::vector<double> times;
            for (int i = 0; i < 5; ++i)
                times.push_back(ShufMs(file, kMostWinners));
            std::sort(times.begin(), times.end());
            // The middle of five sorted times is at index 2: 12, 9, 30, 10, 11 becomes 9, 10, 11,
            // 12, 30 and gives 11, so one slow run does not shift it.
            Row(what.c_str(), times[2], false);
        }
        ::unlink(file.c_str());
    }
    return 0;
}
