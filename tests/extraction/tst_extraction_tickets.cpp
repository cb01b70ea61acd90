// Draws by tickets: the documented example replayed, the 64-bit pick, the
// fairness of the weighted draws, and records of format 3 that hold only as
// drawn.

#include "extraction/draw.h"
#include "extraction/draw_record.h"
#include "extraction/fingerprint.h"
#include "extraction/random_source.h"
#include "extraction/seeded_draw.h"
#include "extraction/ticket_draw.h"
#include "support/chi_square.h"
#include "support/files.h"
#include "textio/error.h"

#include <QtTest>

#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace sortivo;

namespace {

// Hands out the given values in order; running dry is a test fault.
class ScriptedSource final : public RandomSource {
  public:
    // The values stand in for raw 32-bit output, so a test can steer a pick to an exact edge and
    // then check how many numbers it took.
    explicit ScriptedSource(std::vector<uint32_t> values) : values_(std::move(values)) {}
    uint32_t Next32() override {
        // Running past the end throws instead of reading outside the vector, so a draw that takes
        // more numbers than the test foresaw fails at that point.
        if (next_ >= values_.size())
            throw std::logic_error("scripted source exhausted");
        return values_[next_++];
    }
    size_t consumed() const { return next_; }

  private:
    std::vector<uint32_t> values_;
    size_t next_ = 0;
};

struct ExampleDraw {
    bool repeats = false;
    uint32_t k = 0;
    // Ranks count from 1 in the order drawn, and each replacement takes the next free rank, so a
    // later entry may name an earlier replacement.
    std::vector<uint32_t> replaced;
    // The draw code returns indices from 0, so the test adds one to its picks before comparing
    // them with these.
    std::vector<uint64_t> positions; // from 1
};

struct Example {
    std::string name;
    std::vector<uint64_t> tickets;
    std::vector<std::string> names;
    std::string seed;
    std::string fingerprint;
    // Indexed by the repeats flag itself, false giving 0 and true giving 1.
    std::vector<uint32_t> streams[2]; // no repeats, repeats
    std::vector<ExampleDraw> draws;
};

// tests/tools/ticket-example.txt, whose first lines say its layout.
std::vector<Example> LoadExamples() {
    // A file that cannot be opened yields no lines and so an empty result, which the size check in
    // documentedExample_data turns into a failure.
    std::ifstream in(SORTIVO_SOURCE_DIR "/tests/tools/ticket-example.txt");
    std::vector<Example> examples;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first space separates key from value, so the value keeps its own spaces.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        std::istringstream words(value);
        if (key == "example") {
            // Every other key fills in the example opened last, so an "example" line has to come
            // before any of them.
            examples.push_back({});
            examples.back().name = value;
            continue;
        }
        Example& example = examples.back();
        if (key == "ticket") {
            // Cut at the first space only: "2 7 Ann" is two tickets for the name "7 Ann".
            const size_t cut = value.find(' ');
            example.tickets.push_back(std::stoull(value.substr(0, cut)));
            example.names.push_back(value.substr(cut + 1));
        } else if (key == "seed") {
            example.seed = value;
        } else if (key == "fingerprint") {
            example.fingerprint = value;
        } else if (key == "stream") {
            std::string mode, hex;
            words >> mode;
            // The comparison picks the stream, 1 for "repeats" and 0 for any other word. The
            // values are hexadecimal.
            while (words >> hex)
                example.streams[mode == "repeats"].push_back(uint32_t(std::stoul(hex, nullptr, 16)));
        } else if (key == "draw") {
            ExampleDraw draw;
            std::string mode, word;
            words >> mode >> draw.k;
            draw.repeats = mode == "repeats";
            // Words before the "=" are replaced ranks, those after it are positions. "repeats 2 1
            // = 4 5 2" would read as k = 2, rank 1 replaced, and the picks 4, 5 and 2 with the
            // replacement last.
            bool after = false;
            while (words >> word) {
                if (word == "=")
                    after = true;
                else if (after)
                    draw.positions.push_back(std::stoull(word));
                else
                    draw.replaced.push_back(uint32_t(std::stoul(word)));
            }
            example.draws.push_back(draw);
        }
    }
    return examples;
}

// The count comes from names, so tickets must be at least as long. The first lambda spells out its
// reference return type because a plain lambda would return a copy of the string that is gone once
// the call ends.
Sha256Digest Fingerprint(const std::vector<std::string>& names, const std::vector<uint64_t>& tickets) {
    return TicketListFingerprint(
        names.size(), [&](size_t i) -> const std::string& { return names[i]; },
        [&](size_t i) { return tickets[i]; });
}

// Pearson's statistic of observed counts against expected ones.
double ChiSquare(const std::vector<uint64_t>& counts, const std::vector<double>& expected) {
    // Both vectors must run over the same competitors, and no expected count may be zero, since
    // each is a divisor.
    double chi = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        chi += (double(counts[i]) - expected[i]) * (double(counts[i]) - expected[i]) / expected[i];
    return chi;
}

// A fixed time keeps the saved text independent of the clock.
const std::chrono::system_clock::time_point kWhen =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1341181865042));

// Paired by index with kTickets. The 8 tickets fall as Ann 0, Bob 1 to 3, Carl 4, Dora 5 and 6,
// Eve 7, which helps when tracing a pick by hand.
const std::vector<std::string> kNames = {"Ann", "Bob", "Carl", "Dora", "Eve"};
const std::vector<uint64_t> kTickets = {1, 3, 1, 2, 1};

// Goes through a real file so that the tests see the record just as it is written. The seed is
// nullopt for a session whose source has no seed to record.
std::string SaveRecord(const DrawSession& session, const std::vector<std::string>& names,
                       const Sha256Digest& fingerprint, const std::optional<std::string>& seed,
                       const std::optional<DrandBeacon>& beacon = std::nullopt) {
    // The directory is deleted when this function returns, so the text has to be read back before
    // that.
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.txt").toStdString();
    SaveDrawRecord(
        path, session, fingerprint, seed, kWhen, [&names](uint32_t i) { return std::string_view(names[i]); },
        beacon);
    return Slurp(path);
}

} // namespace

class TestExtractionTickets : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs a slot ending in _data first and then its namesake once for each row it added,
    // so the two names must stay in step.
    void documentedExample_data();
    void documentedExample();
    void treeIsTheDocumentedWalk();
    void pick64();
    void oneTicketEachIsTheOrdinaryDraw();
    void winRatesFollowTickets_data();
    void winRatesFollowTickets();
    void secondWinnerWithoutRepeats();
    void systemDrawIsOnePrefix();
    void replacementTakesOnePick();
    void replacementsUntilNobodyIsLeft();
    void recordOfFormat3_data();
    void recordOfFormat3();
    void singleChangesDiffer_data();
    void singleChangesDiffer();
    void ticketListRefusals_data();
    void ticketListRefusals();
};

void TestExtractionTickets::documentedExample_data() {
    QTest::addColumn<int>("example");
    const std::vector<Example> examples = LoadExamples();
    // Guards against a missing or shortened example file, which would otherwise leave little or
    // nothing to test.
    QVERIFY(examples.size() >= 3);
    for (size_t i = 0; i < examples.size(); ++i)
        QTest::newRow(examples[i].name.c_str()) << int(i);
}

// The documentation's values, through the code a checker uses and through
// the draw session the window and sortivo-cli draw with.
void TestExtractionTickets::documentedExample() {
    QFETCH(int, example);
    // The row carries only an index, and the file is loaded again here, so both loads must give
    // the examples in the same order.
    const Example ex = LoadExamples()[size_t(example)];
    const Sha256Digest fingerprint = Fingerprint(ex.names, ex.tickets);
    QCOMPARE(DigestToHex(fingerprint), ex.fingerprint);
    // The same digest is built a second way, by hashing the whole list as text with CRLF after
    // each line. This ties the fingerprint to the bytes of a ticket list.
    std::string list;
    for (size_t i = 0; i < ex.names.size(); ++i)
        list += TicketLine(ex.tickets[i], ex.names[i]) + "\r\n";
    Sha256 hash;
    hash.Update(list);
    QCOMPARE(hash.Final(), fingerprint);
    // The repeats flag goes into the source as well as the draw, so one seed and fingerprint have
    // two streams, each checked from its first number.
    for (const bool repeats : {false, true}) {
        SeededRandomSource source(ex.seed, fingerprint, repeats);
        for (const uint32_t value : ex.streams[repeats])
            QCOMPARE(source.Next32(), value);
    }
    for (const ExampleDraw& draw : ex.draws) {
        const std::vector<uint32_t> picks = SeededTicketDrawWithReplacements(
            ex.seed, fingerprint, ex.tickets, draw.k, draw.repeats, draw.replaced);
        std::vector<uint64_t> positions(picks.begin(), picks.end());
        for (uint64_t& p : positions)
            ++p;
        QCOMPARE(positions, draw.positions);
        // The session gets a source of its own, since it must start at the beginning of the stream
        // to arrive at the same picks.
        DrawSession session(std::make_shared<SeededRandomSource>(ex.seed, fingerprint, draw.repeats),
                            ex.tickets, draw.k, draw.repeats);
        // The session is asked for replacements one at a time, while the function above got the
        // whole list at once. Equal picks show that both take numbers from the stream in the same
        // order.
        for (const uint32_t rank : draw.replaced)
            session.Replace(rank);
        QCOMPARE(session.Picks(), picks);
    }
}

// The documentation's walk, step by step over the current order, against the
// tree the draw uses, on pools that span many of its blocks.
void TestExtractionTickets::treeIsTheDocumentedWalk() {
    // A fixed seed makes the same pools on every run, so a failing trial can be repeated.
    std::mt19937_64 chance(20261220);
    for (int trial = 0; trial < 40; ++trial) {
        // The first 20 trials have at most 40 competitors, the rest up to 5000.
        const size_t n = 1 + chance() % (trial < 20 ? 40 : 5000);
        std::vector<uint64_t> t(n);
        // Every third trial has counts up to 2^40, whose sum can need 64-bit picks. The others
        // stay at 7 or less, at most 35000 in all, so their picks take the 32-bit way.
        for (uint64_t& c : t)
            c = trial % 3 == 0 ? 1 + chance() % (uint64_t{1} << 40) : 1 + chance() % 7;
        const uint32_t k = uint32_t(1 + chance() % n);
        // Twins with one seed: a feeds the tree, b the walk. The winners agree only if both use
        // the numbers alike.
        Mt19937Source a{uint32_t(trial)}, b{uint32_t(trial)};
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        uint64_t left = std::accumulate(t.begin(), t.end(), uint64_t{0});
        std::vector<uint32_t> walked;
        for (uint32_t i = 0; i < k; ++i) {
            // Entries before i have already won and are out. With tickets 1, 3, 1, 2, 1 and r = 5
            // the running sum goes 1, 4, 5, 7 and stops at index 3, the first sum above r.
            uint64_t r = DrawIndex64(b, left);
            uint64_t running = 0;
            size_t j = i;
            // The break is always reached, because r is below left and left is the sum of the
            // entries from i on. So j is a valid index at the swap.
            for (; j < n; ++j) {
                running += t[order[j]];
                if (running > r)
                    break;
            }
            // The winner is swapped into place, not removed, and the entry it displaces moves to
            // j. Later picks depend on that order: closing the gap by shifting would give other
            // winners from the same numbers.
            std::swap(order[i], order[j]);
            walked.push_back(order[i]);
            left -= t[order[i]];
        }
        QCOMPARE(DrawTicketWinners(a, t, k, false), walked);
        // With repeats: the holder of each pick, by a walk from the start.
        Mt19937Source c{uint32_t(trial)}, d{uint32_t(trial)};
        const TicketRanges ranges(t);
        const uint64_t total = std::accumulate(t.begin(), t.end(), uint64_t{0});
        for (int pick = 0; pick < 50; ++pick) {
            uint64_t r = DrawIndex64(d, total);
            uint32_t holder = 0;
            // Ticket 4 of 1, 3, 1, 2, 1 leaves 3, then 0, and stops at holder 2. As r starts below
            // the total, holder never runs past the end.
            while (r >= t[holder])
                r -= t[holder++];
            QCOMPARE(ranges.Draw(c), holder);
        }
    }
}

void TestExtractionTickets::pick64() {
    // Below 2^32 the pick is DrawIndex's, one number each.
    ScriptedSource small({0x80000001u});
    QCOMPARE(DrawIndex64(small, 10), uint64_t{5});
    QCOMPARE(small.consumed(), size_t{1});
    // From 2^32 on: u is two numbers, the first the high half.
    const uint64_t m = (uint64_t{1} << 32) + 1;
    // Here u is 2^63, half of the 64-bit range, so the pick is half of m rounded down, 2^31.
    // Swapped halves would make u only 2^31 and the pick 0.
    ScriptedSource half({0x80000000u, 0});
    QCOMPARE(DrawIndex64(half, m), m / 2);
    QCOMPARE(half.consumed(), size_t{2});
    // m = 3 * 2^62: 2^64 mod m = 2^62; u = 0 gives a low half of 0 < 2^62,
    // rejected; u = 2^63 gives low half 2^63 * 3 * 2^62 mod 2^64 = 0, also
    // rejected; u = 2^62 + 1 gives a low half of m, kept.
    const uint64_t big = uint64_t{3} << 62;
    ScriptedSource rejected({0, 0, 0x80000000u, 0, 0x40000000u, 1});
    QCOMPARE(DrawIndex64(rejected, big), uint64_t{3} << 60); // (2^62 + 1) * 3 * 2^62 / 2^64
    // Three tries of two numbers each: a rejected try gives up both of its halves.
    QCOMPARE(rejected.consumed(), size_t{6});
    // The largest u gives the last index, m - 1, and never m itself.
    ScriptedSource top({0xFFFFFFFFu, 0xFFFFFFFFu});
    QCOMPARE(DrawIndex64(top, (uint64_t{1} << 63) - 1), (uint64_t{1} << 63) - 2);
    // The script is empty, so a range of 0 has to be refused before any number is asked for.
    // Otherwise the source's plain logic_error would come out, which is not the type expected.
    ScriptedSource none({});
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DrawIndex64(none, 0));
}

// With one ticket each the weighted walk stops r entries on: the draw of
// format 1, for every stream, and a session given one ticket each is an
// ordinary draw (its record of format 1).
void TestExtractionTickets::oneTicketEachIsTheOrdinaryDraw() {
    for (const bool repeats : {false, true}) {
        for (const uint32_t n : {1u, 2u, 7u, 1000u}) {
            // With repeats k may exceed n, even 50 picks from one competitor. Without repeats k =
            // n is the most there is and empties the pool.
            const uint32_t k = repeats ? 50 : n;
            Mt19937Source a(n * 31 + repeats), b(n * 31 + repeats);
            QCOMPARE(DrawTicketWinners(a, std::vector<uint64_t>(n, 1), k, repeats),
                     DrawWinners(b, n, k, repeats));
        }
    }
    // Such a session counts as an ordinary one, so its record is saved with the fingerprint of the
    // names alone.
    const DrawSession session(std::make_shared<Mt19937Source>(1), std::vector<uint64_t>(5, 1), 2, false);
    QVERIFY(!session.ByTickets());
    const std::string text = SaveRecord(session, kNames, CompetitorFingerprint(kNames), std::nullopt);
    QVERIFY(text.starts_with("Sortivo draw record, format 1\r\n"));
    QVERIFY(text.find("Tickets:") == std::string::npos);
}

void TestExtractionTickets::winRatesFollowTickets_data() {
    QTest::addColumn<QList<quint64>>("tickets");
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<bool>("repeats");
    // 20 tickets in all, so in 200000 draws each ticket is worth 10000 expected wins.
    const QList<quint64> small = {1, 2, 3, 4, 10};
    // Above 2^32 in all: every pick is of 64 bits.
    const QList<quint64> large = {5000000000ull, 1, 4000000000ull, 2500000000ull, 8000000000ull};
    for (const bool seeded : {true, false}) {
        for (const bool repeats : {true, false}) {
            const QByteArray tail =
                QByteArray(seeded ? ", seeded" : ", system") + (repeats ? ", repeats" : "");
            QTest::newRow("1 2 3 4 10" + tail) << small << seeded << repeats;
            QTest::newRow("above 2^32" + tail) << large << seeded << repeats;
            // The system draw's tries would mostly fail here: it goes by the tree.
            QTest::newRow("one holds nearly all" + tail)
                << QList<quint64>{1000, 3, 1, 2, 1} << seeded << repeats;
        }
    }
}

// The first winner of many draws: each competitor's rate is its share of the
// tickets, with repeats and without.
void TestExtractionTickets::winRatesFollowTickets() {
    QFETCH(QList<quint64>, tickets);
    QFETCH(bool, seeded);
    QFETCH(bool, repeats);
    const std::vector<uint64_t> t(tickets.begin(), tickets.end());
    // A seeded row has the same counts on every run. A system row draws anew, so even a fair draw
    // goes over the critical value about once in a thousand runs.
    std::unique_ptr<RandomSource> source;
    if (seeded)
        source = std::make_unique<SeededRandomSource>("fairness", Fingerprint(kNames, t), repeats);
    else
        source = std::make_unique<SystemRandomSource>();
    // The system source draws as DrawTicketWinnersFast does, a seed as the
    // documentation says.
    const auto draw = seeded ? &DrawTicketWinners : &DrawTicketWinnersFast;
    constexpr int kDraws = 200000;
    std::vector<uint64_t> counts(t.size());
    // Only the first winner is counted. Without repeats two are drawn, so that the way without
    // repeats is really taken, and the second cannot change the odds of the first.
    for (int i = 0; i < kDraws; ++i)
        ++counts[draw(*source, t, repeats ? 1 : 2, repeats)[0]];
    const double total = double(std::accumulate(t.begin(), t.end(), uint64_t{0}));
    std::vector<double> expected;
    for (const uint64_t c : t)
        expected.push_back(kDraws * double(c) / total);
    // The competitor with one ticket among billions is expected about never.
    if (expected[1] < 1) {
        QVERIFY(counts[1] <= 1);
        counts.erase(counts.begin() + 1);
        expected.erase(expected.begin() + 1);
    }
    const double chi = ChiSquare(counts, expected);
    const double critical = expected.size() == 5 ? 18.467 : 16.266; // significance 0.001, df 4 or 3
    QVERIFY2(chi < critical, DescribeChiSquare(counts, chi, critical).constData());
}

// Without repeats the second winner is drawn from the tickets left: its rate
// is the sum over each first winner a of p(a) * t(c) / (T - t(a)).
void TestExtractionTickets::secondWinnerWithoutRepeats() {
    // For 10 tickets of 20 the second-place rate is 10/20 * 0 for its own win plus 1/20 * 10/19 +
    // 2/20 * 10/18 + 3/20 * 10/17 + 4/20 * 10/16, about 0.295 or 59021 of 200000 draws, well below
    // its first-place rate of one half.
    for (const std::vector<uint64_t>& t : {std::vector<uint64_t>{1, 2, 3, 4, 10}, {60, 20, 30, 40, 100}})
        for (const bool seeded : {true, false}) {
            const double total = double(std::accumulate(t.begin(), t.end(), uint64_t{0}));
            const auto draw = seeded ? &DrawTicketWinners : &DrawTicketWinnersFast;
            std::unique_ptr<RandomSource> source;
            if (seeded)
                source = std::make_unique<SeededRandomSource>("second", Fingerprint(kNames, t), false);
            else
                source = std::make_unique<SystemRandomSource>();
            constexpr int kDraws = 200000;
            std::vector<uint64_t> counts(t.size());
            for (int i = 0; i < kDraws; ++i) {
                const std::vector<uint32_t> w = draw(*source, t, 2, false);
                QVERIFY(w[0] != w[1]);
                ++counts[w[1]];
            }
            std::vector<double> expected(t.size());
            for (size_t c = 0; c < t.size(); ++c)
                for (size_t a = 0; a < t.size(); ++a)
                    if (a != c)
                        expected[c] +=
                            kDraws * (double(t[a]) / total) * (double(t[c]) / (total - double(t[a])));
            const double chi = ChiSquare(counts, expected);
            QVERIFY2(chi < 18.467, DescribeChiSquare(counts, chi, 18.467).constData());
        }
}

// The system draw: a draw of k + 1 begins with the draw of k (a replacement
// without repeats draws once more over the same stream), however far the
// draw goes on by the tree; no winner twice without repeats.
void TestExtractionTickets::systemDrawIsOnePrefix() {
    // One pool of equal shares, and one where a single competitor holds 500 of 545 tickets, so
    // that without repeats most tries hit someone already drawn.
    for (const std::vector<uint64_t>& t :
         {std::vector<uint64_t>(50, 3), std::vector<uint64_t>{500, 1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
        for (const bool repeats : {false, true}) {
            const uint32_t n = uint32_t(t.size());
            Mt19937Source full(5);
            const std::vector<uint32_t> all = DrawTicketWinnersFast(full, t, repeats ? 3 * n : n, repeats);
            // n different winners in n picks means that everybody came up exactly once.
            if (!repeats)
                QCOMPARE(std::set<uint32_t>(all.begin(), all.end()).size(), size_t(n));
            for (uint32_t k = 1; k < all.size(); k += 7) {
                // Each shorter draw starts over from the same seed. If the draw looked at k before
                // choosing how to use the numbers, the prefixes would part here.
                Mt19937Source part(5);
                const std::vector<uint32_t> some = DrawTicketWinnersFast(part, t, k, repeats);
                QVERIFY(std::equal(some.begin(), some.end(), all.begin()));
            }
        }
    }
}

// A competitor holding nearly every ticket is replaced by one pick: drawing
// again until someone else came up would take about 2^63 picks.
void TestExtractionTickets::replacementTakesOnePick() {
    // The two counts add up to 2^63 - 1, the most a list may hold.
    const std::vector<uint64_t> t = {(uint64_t{1} << 63) - 2, 1};
    DrawSession session(std::make_shared<Mt19937Source>(7), t, 3, true);
    QCOMPARE(session.Picks(), (std::vector<uint32_t>{0, 0, 0}));
    QCOMPARE(session.TotalTickets(), (uint64_t{1} << 63) - 1);
    // With Ann left out only Bob's one ticket remains, so the result is certain whatever the
    // stream gives. It becomes rank 4, which the next line replaces.
    QCOMPARE(session.Replace(2), uint32_t{1});
    QCOMPARE(session.Replace(4), uint32_t{0}); // Bob's replacement is Ann, again one pick
    // Nobody else holds a ticket.
    DrawSession alone(std::make_shared<Mt19937Source>(7), std::vector<uint64_t>{5}, 1, true);
    QCOMPARE(alone.ReplaceRefusal(1), kNobodyLeftMessage);
    QVERIFY_THROWS_EXCEPTION(Error, alone.Replace(1));
    // The stepped pick never lands in the replaced competitor's range, at
    // either end of it.
    const std::vector<uint64_t> three = {2, 3, 4}; // the ranges read them where they are
    const TicketRanges ranges(three);
    // The ranges are 0 to 1, 2 to 4 and 5 to 8. Without competitor 1 six tickets remain. Pick 0
    // lies before the gap and stays with index 0, while pick 5 moves on by the three tickets left
    // out to ticket 8, held by index 2.
    ScriptedSource low({1}), high({0xFFFFFFFFu}); // picks 0 and 5 in [0, 6)
    QCOMPARE(ranges.DrawOtherThan(low, 1), uint32_t{0});
    QCOMPARE(ranges.DrawOtherThan(high, 1), uint32_t{2});
    // Tickets 4 and 5 are the two sides of a boundary: the last of index 1 and the first of index
    // 2.
    QCOMPARE(ranges.HolderOf(4), uint32_t{1});
    QCOMPARE(ranges.HolderOf(5), uint32_t{2});
}

void TestExtractionTickets::replacementsUntilNobodyIsLeft() {
    const Sha256Digest fingerprint = Fingerprint(kNames, kTickets);
    DrawSession session(std::make_shared<SeededRandomSource>("round 42", fingerprint, false), kTickets, 1,
                        false);
    // One winner and four replacements make five picks, which use up the pool, so rank 5 can no
    // longer be replaced.
    for (uint32_t rank = 1; rank < kNames.size(); ++rank)
        session.Replace(rank);
    std::vector<uint32_t> order = session.Picks();
    QCOMPARE(order, (std::vector<uint32_t>{3, 4, 1, 0, 2})); // the documented order
    QCOMPARE(session.ReplaceRefusal(5), kNobodyLeftMessage);
    const DrawRecord record = ParseDrawRecord(SaveRecord(session, kNames, fingerprint, "round 42"));
    QCOMPARE(VerifyDrawRecord(record, kNames, kTickets).outcome, DrawCheck::Outcome::Match);
}

void TestExtractionTickets::recordOfFormat3_data() {
    QTest::addColumn<bool>("repeats");
    QTest::addColumn<bool>("beacon");
    QTest::newRow("no repeats") << false << false;
    QTest::newRow("repeats") << true << false;
    QTest::newRow("drand beacon") << true << true;
}

void TestExtractionTickets::recordOfFormat3() {
    QFETCH(bool, repeats);
    QFETCH(bool, beacon);
    const Sha256Digest fingerprint = Fingerprint(kNames, kTickets);
    std::optional<DrandBeacon> drand;
    std::string seed = "round 42";
    if (beacon) {
        // The seed is derived from the very beacon that goes into the record, so the two agree
        // when the record is checked.
        drand = DrandBeacon{"quicknet", 1000, std::string(48, '\x07'), {}};
        seed = DrandRandomness(*drand);
    }
    DrawSession session(std::make_shared<SeededRandomSource>(seed, fingerprint, repeats), kTickets, 2,
                        repeats);
    // Rank 2 goes before rank 1. With repeats a replacement is drawn from everyone but the
    // competitor replaced, so a replay has to follow this order.
    session.Replace(2);
    session.Replace(1);
    const std::string text = SaveRecord(session, kNames, fingerprint, seed, drand);
    QVERIFY(text.starts_with("Sortivo draw record, format 3\r\n"));
    // The leading line break and the single search string pin the three lines to be adjacent and
    // in this order. 8 is the sum of kTickets.
    QVERIFY(text.find("\r\nCompetitors: 5\r\nTickets: 8\r\nFingerprint (SHA-256): " +
                      DigestToHex(fingerprint)) != std::string::npos);
    // Checked both ways: the line must be there with a beacon and absent without one.
    QCOMPARE(text.find("drand round: 1000\r\n") != std::string::npos, beacon);
    const DrawRecord record = ParseDrawRecord(text);
    QCOMPARE(record.tickets, std::optional<uint64_t>(8));
    QCOMPARE(record.beacon.has_value(), beacon);
    const DrawCheck check = VerifyDrawRecord(record, kNames, kTickets);
    QVERIFY2(check.outcome == DrawCheck::Outcome::Match, check.report.back().c_str());
    // The system source: consistent, not replayable, and format 3 still.
    DrawSession system(std::make_shared<SystemRandomSource>(), kTickets, 2, repeats);
    const DrawRecord unplayable = ParseDrawRecord(SaveRecord(system, kNames, fingerprint, std::nullopt));
    QCOMPARE(VerifyDrawRecord(unplayable, kNames, kTickets).outcome, DrawCheck::Outcome::NotReplayable);
}

void TestExtractionTickets::singleChangesDiffer_data() {
    QTest::addColumn<int>("ticketAt");     // -1: none
    QTest::addColumn<quint64>("tickets");  // the changed count
    QTest::addColumn<int>("nameAt");       // -1: none
    QTest::addColumn<QString>("expected"); // in the last line of the check
    // Bob goes from 3 tickets to 4, so the sum rises from 8 to 9.
    QTest::newRow("one ticket more") << 1 << quint64(4) << -1
                                     << "the record counts 8 tickets, the list's add up to 9";
    // Bob's count falls from 3 to 2, and the sum with it to 7.
    QTest::newRow("one ticket moved") << 1 << quint64(2) << -1 << "add up to 7";
    // The sum stays at 8 here, so only the fingerprint can tell the lists apart.
    QTest::newRow("one name") << -1 << quint64(0) << 2 << "the list's fingerprint is";
}

// Each single change to the ticket list a record was drawn from is found.
void TestExtractionTickets::singleChangesDiffer() {
    QFETCH(int, ticketAt);
    QFETCH(quint64, tickets);
    QFETCH(int, nameAt);
    QFETCH(QString, expected);
    const Sha256Digest fingerprint = Fingerprint(kNames, kTickets);
    DrawSession session(std::make_shared<SeededRandomSource>("round 42", fingerprint, false), kTickets, 2,
                        false);
    const DrawRecord record = ParseDrawRecord(SaveRecord(session, kNames, fingerprint, "round 42"));
    // The record was drawn from the unchanged lists. Only these copies are altered, so the shared
    // constants stay whole for the other tests.
    std::vector<std::string> names = kNames;
    std::vector<uint64_t> t = kTickets;
    if (ticketAt >= 0)
        t[size_t(ticketAt)] = tickets;
    if (nameAt >= 0)
        names[size_t(nameAt)] = "Karl";
    const DrawCheck check = VerifyDrawRecord(record, names, t);
    QCOMPARE(check.outcome, DrawCheck::Outcome::Differs);
    QVERIFY2(QString::fromStdString(check.report.back()).contains(expected), check.report.back().c_str());
}

void TestExtractionTickets::ticketListRefusals_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("message"); // empty: read
    // The last line has a count and a space but nothing after it, and is still read.
    QTest::newRow("genuine") << QByteArray("1 Ann\r\n3 Bob\r\n12 \r\n") << "";
    QTest::newRow("a name that starts with a digit and a space") << QByteArray("2 7 Ann\r\n") << "";
    // Exactly 2^63 - 1 in all, the limit itself.
    QTest::newRow("the most tickets") << QByteArray("9223372036854775806 Ann\r\n1 Bob\r\n") << "";
    QTest::newRow("no count") << QByteArray("1 Ann\r\nBob\r\n") << "line 2 of the list does not start";
    QTest::newRow("count only") << QByteArray("1\r\n") << "line 1 of the list does not start";
    QTest::newRow("blank before") << QByteArray(" 1 Ann\r\n") << "line 1 of the list does not start";
    QTest::newRow("sign") << QByteArray("+1 Ann\r\n") << "line 1 of the list does not start";
    QTest::newRow("zero") << QByteArray("0 Ann\r\n") << "line 1 of the list: \"0\" tickets";
    QTest::newRow("leading zero") << QByteArray("01 Ann\r\n") << "line 1 of the list: \"01\" tickets";
    QTest::newRow("over 2^63 - 1") << QByteArray("9223372036854775807 Ann\r\n1 Bob\r\n")
                                   << "line 2 of the list: the tickets add up to more than";
    // The count does not even fit in 64 bits, and must be refused as too large, not wrapped round
    // to a small number.
    QTest::newRow("beyond 2^64") << QByteArray("99999999999999999999 Ann\r\n") << "add up to more than";
}

void TestExtractionTickets::ticketListRefusals() {
    QFETCH(QByteArray, list);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const std::string path = dir.filePath("list.txt").toStdString();
    // The size is passed along so that the bytes reach the file as given in the row.
    Spit(path, std::string(list.constData(), size_t(list.size())));
    if (message.isEmpty()) {
        const NameList read = ReadTicketList(path);
        QCOMPARE(read.names.size(), read.tickets.size());
        QVERIFY(read.tickets.front() >= 1);
        return;
    }
    // Only Error is caught, so any other exception type fails the test. QFAIL returns from the
    // slot and is reached only when the list was read after all.
    try {
        ReadTicketList(path);
        QFAIL("read");
    } catch (const Error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
}

// The main function made here starts no GUI, so the tests run without a display. The moc file is
// included because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestExtractionTickets)
#include "tst_extraction_tickets.moc"
