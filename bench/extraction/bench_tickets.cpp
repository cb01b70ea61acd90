// Prints the time of a draw by tickets next to the ordinary draw, in the same
// run: 99,999 winners from 1,000,000 competitors holding 1 to 10 tickets each
// (and, for the 64-bit picks, up to 2^40 each), the system random source and
// the seeded stream, without repeats and with them, bare (DrawTicketWinners
// against DrawWinners) and through the draw the window makes (DrawSession).
//
// Target: a draw by tickets at most 3 x the ordinary draw of the same pool.

#include "extraction/draw.h"
#include "extraction/fingerprint.h"
#include "extraction/random_source.h"
#include "extraction/seeded_draw.h"
#include "extraction/ticket_draw.h"
#include "report.h"

#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using sortivo::bench::PairedMediansMs;

constexpr uint32_t kPool = 1000000;
constexpr uint32_t kWinners = 99999;
constexpr int kRuns = 9;

volatile size_t sink;

void Compare(const char* what, std::pair<double, double> times) {
    const auto [plain, tickets] = times;
    std::printf("  %-44s %9.2f ms %9.2f ms   %5.2f x%s\n", what, plain, tickets, tickets / plain,
                tickets <= 3 * plain ? ", ok" : ", OVER TARGET (3 x)");
}

} // namespace

int main() {
    using namespace sortivo;
    std::mt19937_64 chance(20261220);
    std::vector<uint64_t> few(kPool), many(kPool);
    for (uint32_t i = 0; i < kPool; ++i) {
        few[i] = 1 + chance() % 10;
        many[i] = 1 + chance() % (uint64_t{1} << 40);
    }
    Sha256Digest fingerprint{};
    fingerprint[0] = 1;
    const std::string seed =
        "drand 4512000 7a1bc2d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0";
    auto system = std::make_shared<SystemRandomSource>();

    std::printf("Draws of %u winners from %u competitors, median of %d runs taking turns\n", kWinners, kPool,
                2 * kRuns + 1);
    std::printf("  %-44s %12s %12s   %s\n", "", "one each", "by tickets", "ratio");
    for (const bool repeats : {false, true}) {
        for (const auto* tickets : {&few, &many}) {
            const char* kind = tickets == &few ? "1-10 tickets" : "up to 2^40 tickets";
            char what[96];
            std::snprintf(what, sizeof what, "system, %s, %s", repeats ? "repeats" : "no repeats", kind);
            Compare(what,
                    PairedMediansMs(
                        2 * kRuns + 1, [&] { sink = DrawWinners(*system, kPool, kWinners, repeats).size(); },
                        [&] { sink = DrawTicketWinnersFast(*system, *tickets, kWinners, repeats).size(); }));
            std::snprintf(what, sizeof what, "public seed, %s, %s", repeats ? "repeats" : "no repeats", kind);
            Compare(what, PairedMediansMs(
                              2 * kRuns + 1,
                              [&] {
                                  SeededRandomSource source(seed, fingerprint, repeats);
                                  sink = DrawWinners(source, kPool, kWinners, repeats).size();
                              },
                              [&] {
                                  SeededRandomSource source(seed, fingerprint, repeats);
                                  sink = DrawTicketWinners(source, *tickets, kWinners, repeats).size();
                              }));
        }
    }
    // The window's pool shares its tickets with the draw.
    const auto shared = std::make_shared<const std::vector<uint64_t>>(few);
    Compare(
        "DrawSession (as the window draws), system",
        PairedMediansMs(
            2 * kRuns + 1, [&] { sink = DrawSession(system, kPool, kWinners, false).Picks().size(); },
            [&] { sink = DrawSession(system, shared, kWinners, false, TicketDraw::System).Picks().size(); }));
    return 0;
}
