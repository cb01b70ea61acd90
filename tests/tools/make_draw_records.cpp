// Writes the draw records and names-only lists that test_verify_draw.py hands
// to tools/verify_draw.py, through the same library calls the program uses.
//
//   make_draw_records DIR
//
// Prints one line per case: name, then the expected outcome ("match",
// "not replayable"), tab-separated. Each case is DIR/NAME.record and
// DIR/NAME.list.

#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "extraction/draw_record.h"
#include "extraction/fingerprint.h"
#include "extraction/seeded_draw.h"
#include "extraction/ticket_draw.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace sortivo;

namespace {

// `tickets`, when given, holds each name's tickets: a draw by tickets, whose
// list is the ticket list.
void WriteCase(const std::string& dir, const std::string& name, const std::vector<std::string>& names,
               const std::optional<std::string>& seed, uint32_t k, bool repeats,
               const std::vector<uint32_t>& replaceRanks, const std::vector<uint64_t>& tickets = {}) {
    // Each case builds its own pool and session, so nothing carries over from one case to the
    // next.
    CompetitorPool pool;
    // An empty `tickets` gives every name one ticket. Otherwise it is indexed without a check, so
    // it needs at least as many entries as `names`; extra entries are ignored.
    for (size_t i = 0; i < names.size(); ++i)
        pool.AddCompetitorTickets(names[i], tickets.empty() ? 1 : tickets[i]);
    // A pool smaller than `names` would no longer be the case the caller described, so stop before
    // either file is written.
    if (pool.size() != names.size())
        throw std::runtime_error(name + ": the names repeat");
    const auto nameAt = [&pool](size_t i) { return pool.at(i); };
    // This has to come before the source, because a seeded source takes the fingerprint as well as
    // the seed. The same value later goes into the record.
    const Sha256Digest fingerprint =
        pool.HasTickets()
            ? TicketListFingerprint(pool.size(), nameAt, [&pool](size_t i) { return pool.TicketsAt(i); })
            : CompetitorFingerprint(pool.size(), nameAt);
    std::unique_ptr<RandomSource> source;
    if (seed)
        source = std::make_unique<SeededRandomSource>(*seed, fingerprint, repeats);
    else
        source = std::make_unique<SystemRandomSource>();
    // Only the chosen branch runs, so `source` is moved once even though both name it.
    DrawSession session = pool.HasTickets() ? DrawSession(std::move(source), pool.Tickets(), k, repeats,
                                                          seed ? TicketDraw::Replayable : TicketDraw::System)
                                            : DrawSession(std::move(source), pool.size(), k, repeats);
    // Order matters: a rank above `k` refers to a line that an earlier replacement in the same
    // list added.
    for (const uint32_t rank : replaceRanks)
        session.Replace(rank);
    const auto when = std::chrono::system_clock::now();
    SaveDrawRecord(dir + "/" + name + ".record", session, fingerprint, seed, when,
                   [&pool](uint32_t i) { return pool.at(i); });
    SaveDrawListToFile(dir + "/" + name + ".list", pool);
    // Printed only after both files are saved, so a case that throws leaves no line here.
    std::cout << name << '\t' << (seed ? "match" : "not replayable") << '\n';
}

// The index suffix keeps the names distinct, as WriteCase requires: "member" gives member0,
// member1 and so on.
std::vector<std::string> Numbered(const std::string& stem, size_t n) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i)
        names.push_back(stem + std::to_string(i));
    return names;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_draw_records DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    // The first case that throws ends the run with exit code 1; later cases are not written, while
    // earlier files stay.
    try {
        const std::vector<std::string> ascii = {"Ann", "Bob", "Carl", "Dora", "Eve", "Finn", "Gus"};
        // The NUL name passes its length, 8, because a plain literal would end at the NUL. The
        // "bom" literal is split because `b` is a hex digit and would be read as part of the
        // `\xbf` escape.
        const std::vector<std::string> odd = {"Ann",
                                              "",
                                              " lead",
                                              "trail ",
                                              "tab\there",
                                              std::string("nul\0byte", 8),
                                              "\x01\x1b[31mred\x7f",
                                              "\xff\xfe invalid",
                                              "cut \xe2\x82",
                                              "100%",
                                              "%41",
                                              "jos\xc3\xa9 \xf0\x9f\x8e\x89",
                                              "\xef\xbb\xbf"
                                              "bom",
                                              "rtl \xe2\x80\xae override",
                                              "line\xe2\x80\xa8sep",
                                              "c1 \xc2\x85 nel"};
        WriteCase(dir, "ascii", ascii, "drand 1234 7a1bc2", 3, false, {});
        WriteCase(dir, "odd-names-k-equals-n", odd, "seed \xff with %, tab\t and \xe2\x80\xae ", odd.size(),
                  false, {});
        WriteCase(dir, "two-winners-replaced", ascii, "giveaway 2026-12-18", 3, false, {3, 1});
        // Twelve winners from seven names need repeats. Rank 13 is the line added by replacing 3.
        WriteCase(dir, "repeats", ascii, "lottery 2026-12-12: 4 8 15 16 23 42", 12, true, {3, 13, 1});
        // Ten winners plus six replacements use up all 16 names; rank 11 is the first replacement.
        WriteCase(dir, "replaced-until-exhausted", odd, "block 0000000000000000000a1b2c", 10, false,
                  {1, 2, 3, 4, 5, 11});
        WriteCase(dir, "large-pool", Numbered("member", 100000), "beacon", 5000, false, {17});
        WriteCase(dir, "one-name", {"solo"}, "x", 1, false, {});
        WriteCase(dir, "system-source", ascii, std::nullopt, 3, false, {2});

        // Draws by tickets (record format 3), with replacements until nobody
        // is left, and with repeats where one competitor holds nearly all.
        std::vector<uint64_t> few;
        // Tickets cycle 1, 2, 3, 4, which makes 40 over the 16 names.
        for (size_t i = 0; i < odd.size(); ++i)
            few.push_back(i % 4 + 1);
        std::vector<uint32_t> untilExhausted;
        // The 3 must equal the `k` passed below: 3 winners plus 13 replacements make 16 names.
        for (uint32_t line = 1; line <= odd.size() - 3; ++line)
            untilExhausted.push_back(line);
        WriteCase(dir, "tickets-replaced-until-exhausted", odd, "round 42", 3, false, untilExhausted, few);
        // The other six hold 15 tickets between them. The shift needs a 64-bit operand, since
        // shifting a plain int by 62 is undefined.
        const std::vector<uint64_t> nearlyAll = {uint64_t{1} << 62, 1, 3, 2, 1, 1, 7};
        WriteCase(dir, "tickets-repeats-one-holds-nearly-all", ascii, "round 42", 5, true, {1, 2, 6, 3, 8, 7},
                  nearlyAll);
        // 5000000000 and 9000000000 do not fit in 32 bits, and neither does the total,
        // 18000000007.
        const std::vector<uint64_t> large = {5000000000, 1, 4000000000, 2, 9000000000, 3, 1};
        // Four winners and three replacements take all seven names.
        WriteCase(dir, "tickets-64-bit", ascii, "lottery: 4 8 15 16 23 42", 4, false, {4, 1, 2}, large);
        WriteCase(dir, "tickets-64-bit-repeats", ascii, "lottery: 4 8 15 16 23 42", 6, true, {6, 1, 7},
                  large);
        // `few` was sized for `odd`; only its first seven entries are used here.
        WriteCase(dir, "tickets-system-source", ascii, std::nullopt, 3, false, {2}, few);
        WriteCase(dir, "tickets-system-source-repeats", ascii, std::nullopt, 3, true, {2, 1}, nearlyAll);
    } catch (const std::exception& e) {
        std::cerr << "make_draw_records: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
