// Prints the time of a draw anyone can check next to the ordinary draw, in the
// same run: 99,999 winners from 1,000,000 names, the system random source
// against the seeded HMAC_DRBG stream, both through the draw the window makes
// (DrawSession) and bare (DrawWinners); the competitor fingerprint; and saving
// and checking a draw record of 99,999 winners.
//
// Targets: the seeded draw at most twice the system draw; saving the record
// at most 100 ms.

#include "competitors/competitor_pool.h"
#include "extraction/draw.h"
#include "extraction/draw_record.h"
#include "extraction/fingerprint.h"
#include "extraction/random_source.h"
#include "extraction/seeded_draw.h"
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using sortivo::bench::PairedMediansMs;
using sortivo::bench::TimedMedianMs;

constexpr uint32_t kPool = 1000000;
constexpr uint32_t kWinners = 99999;
constexpr int kRuns = 9;

// The timed closures store a result here because a volatile write has to be carried out, so the
// optimizer can't discard the value as unused.
volatile size_t sink;

// The verdict is printed straight after "ms", so a caller passes its own leading spaces.
void Row(const char* what, double ms, const char* verdict = "") {
    std::printf("  %-64s %9.2f ms%s\n", what, ms, verdict);
}

} // namespace

int main() {
    using namespace sortivo;
    // The window's own pool, filled with distinct forum-style names of about
    // 13 bytes, and the same names as a plain list for the checker.
    CompetitorPool pool;
    std::vector<std::string> names;
    names.reserve(kPool);
    // Counting from 1000000 to 1999999 keeps the suffix at seven digits, so the names differ from
    // each other and have equal length.
    for (uint32_t i = 0; i < kPool; ++i)
        names.push_back("member_" + std::to_string(1000000 + i));
    for (const std::string& name : names)
        pool.AddCompetitor(name);
    const auto nameAt = [&pool](uint32_t i) { return pool.at(i); };
    const std::string seed =
        "drand 4512000 7a1bc2d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0";
    // Computed once, outside the timed draws, so the seeded times don't contain it. It is timed on
    // its own further down and added back for the last row of the table.
    const Sha256Digest fingerprint = CompetitorFingerprint(pool.size(), nameAt);

    std::printf("Draws of %u winners from %u names, median of %d runs taking turns, fresh memory each run\n",
                kWinners, kPool, 2 * kRuns + 1);
    auto system = std::make_shared<SystemRandomSource>();
    const auto [systemBare, seededBare] = PairedMediansMs(
        2 * kRuns + 1, [&] { sink = DrawWinners(*system, kPool, kWinners, false).size(); },
        [&] {
            // The source is built inside the timed closure: seeding counts as part of the draw,
            // and each run starts the stream from its beginning.
            SeededRandomSource source(seed, fingerprint, false);
            sink = DrawWinners(source, kPool, kWinners, false).size();
        });
    const auto [systemSession, seededSession] = PairedMediansMs(
        2 * kRuns + 1, [&] { sink = DrawSession(system, kPool, kWinners, false).Picks().size(); },
        [&] {
            // DrawSession takes a shared source, hence make_shared. The temporary session lives
            // until the end of the statement, long enough for Picks().size().
            auto source = std::make_shared<SeededRandomSource>(seed, fingerprint, false);
            sink = DrawSession(source, kPool, kWinners, false).Picks().size();
        });
    const auto [systemRepeats, seededRepeats] = PairedMediansMs(
        2 * kRuns + 1, [&] { sink = DrawWinners(*system, kPool, kWinners, true).size(); },
        [&] {
            SeededRandomSource source(seed, fingerprint, true);
            sink = DrawWinners(source, kPool, kWinners, true).size();
        });
    const double fingerprintMs =
        TimedMedianMs(kRuns, [&] { sink = CompetitorFingerprint(pool.size(), nameAt)[0]; });

    // Returns a static buffer that the next call overwrites, so print each result before asking
    // for another, as the Row calls below do. For example, 30 ms against 20 ms gives "1.50 x
    // system, ok", and 41 ms against 20 ms gives 2.05 and the over-target text.
    const auto ratio = [](double seeded, double systemMs) {
        static char text[64];
        std::snprintf(text, sizeof text, "   %.2f x system%s", seeded / systemMs,
                      seeded <= 2 * systemMs ? ", ok" : ", OVER TARGET (2 x)");
        return text;
    };
    Row("system source, no repeats, DrawWinners", systemBare);
    Row("public seed (HMAC_DRBG), no repeats, DrawWinners", seededBare, ratio(seededBare, systemBare));
    Row("system source, DrawSession (as the window draws)", systemSession);
    Row("public seed, DrawSession (as the window draws)", seededSession, ratio(seededSession, systemSession));
    Row("system source, with repeats", systemRepeats);
    Row("public seed, with repeats", seededRepeats, ratio(seededRepeats, systemRepeats));
    Row("competitor fingerprint of the 1,000,000 names (SHA-256)", fingerprintMs);
    // Adds two separately measured medians and compares the sum with a system draw that computes
    // no fingerprint.
    Row("public seed, fingerprint + DrawSession (the seed command's work)", fingerprintMs + seededSession,
        ratio(fingerprintMs + seededSession, systemSession));

    std::printf("\nDraw record of %u winners, median of %d runs\n", kWinners, kRuns);
    // Drawn once before the clock starts, so the save is timed alone. The seed and fingerprint are
    // the ones written to the record, which lets the check recompute this draw.
    const DrawSession session(std::make_shared<SeededRandomSource>(seed, fingerprint, false), kPool, kWinners,
                              false);
    // mkstemp replaces the X characters in place, so this has to be a writable array. It also
    // creates the file, and the descriptor can be closed at once because the record is saved and
    // read by path.
    char path[] = "/tmp/bench_verifiable_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    ::close(fd);
    const auto when = std::chrono::system_clock::now();
    const double save = TimedMedianMs(kRuns, [&] {
        SaveDrawRecord(path, session, fingerprint, seed, when, nameAt);
        sink = 1;
    });
    Row("save the record, as the window does (complete or not at all)", save,
        save <= 100 ? "   ok (target 100 ms)" : "   OVER TARGET (100 ms)");
    // Declared outside the closure so that the outcome of the last run is still there after
    // timing.
    DrawCheck check;
    const double verify =
        TimedMedianMs(kRuns, [&] { check = VerifyDrawRecord(ReadDrawRecord(path), names); });
    Row("read the record and check it against the list (recomputes the draw)", verify);
    ::unlink(path);
    // Tested after the temporary file is removed, so a mismatch leaves nothing behind. It makes
    // the exit status 1, while a missed time target changes just the printed text.
    if (check.outcome != DrawCheck::Outcome::Match) {
        std::printf("the record did not check: %s\n", check.report.back().c_str());
        return 1;
    }
    return 0;
}
