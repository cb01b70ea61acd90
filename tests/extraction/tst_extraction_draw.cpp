/*
 * Checks how winners are drawn from a pool: the scaling of a random 32-bit number to an index, the
 * draws with and without repeats, and the source that asks the kernel for bytes. Exact tests feed
 * scripted or seeded numbers and compare single results, while statistical tests count many draws
 * under a fixed seed and hold a chi-square value against a limit. The ways to draw without repeats
 * go through one helper keyed by a row name, so the same checks cover them. A _data slot fills the
 * table whose rows QtTest then feeds to the test of the same name.
 */
#include "extraction/draw.h"
#include "extraction/random_source.h"
#include "support/chi_square.h"
#include "support/refusal_cases.h"
#include "textio/error.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

using namespace sortivo;

namespace {

// Hands out the given values in order; running dry is a test fault.
class ScriptedSource final : public RandomSource {
  public:
    explicit ScriptedSource(QList<quint32> values) : values_(std::move(values)) {}
    uint32_t Next32() override {
        // next_ moves only when a number is handed out, so consumed() counts numbers taken and
        // leaves out a call that ran past the end.
        if (next_ >= values_.size())
            throw std::logic_error("scripted source exhausted");
        return values_[next_++];
    }
    qsizetype consumed() const { return next_; }

  private:
    QList<quint32> values_;
    qsizetype next_ = 0;
};

// n = 3221225472 fits into 2^32 once with 2^30 left over. It is also three blocks of 2^30, which
// lets r >> 30 name the third an index lies in.
constexpr uint32_t kThreeQuartersOfRange = 3u << 30; // 2^32 mod n = 2^30: a quarter of all u rejected

// Maps a row's form to a function; the three share one signature. A form other than dense or
// sparse falls through to the public function, and the row "chosen" relies on that.
std::vector<uint32_t> DrawWithoutRepeatsBy(const QString& form, RandomSource& source, uint32_t n,
                                           uint32_t k) {
    if (form == "dense")
        return detail::DrawWithoutRepeatsDense(source, n, k);
    if (form == "sparse")
        return detail::DrawWithoutRepeatsSparse(source, n, k);
    return DrawWithoutRepeats(source, n, k);
}

// The column has to be declared before rows are added. The row name doubles as the value, so a
// failure report names the form, and a caller may add rows of its own afterwards.
void AddForms() {
    QTest::addColumn<QString>("form");
    for (const char* form : {"dense", "sparse", "chosen"})
        QTest::newRow(form) << QString(form);
}

// Sorting a copy makes equal picks neighbours and puts the largest last, so one look at back()
// bounds them all. {2, 0, 2} with n 3 sorts to {0, 2, 2} and fails; an empty list passes, which
// draws with k = 0 need.
bool AllDistinctBelow(const std::vector<uint32_t>& picks, uint32_t n) {
    std::vector<uint32_t> sorted = picks;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
           (sorted.empty() || sorted.back() < n);
}

} // namespace

class TestExtractionDraw : public QObject {
    Q_OBJECT

  private slots:
    void drawIndexKnownValues_data();
    void drawIndexKnownValues();
    void drawIndexRejection_data();
    void drawIndexRejection();
    void drawIndexOfEmptyRange();

    void refusal_data();
    void refusal();
    void emptyPoolIsRefusedInBothModes_data();
    void emptyPoolIsRefusedInBothModes();
    void poolOfThreeWithoutRepeats();
    void poolOfOneWithRepeats();
    void repeatsArePlainSuccessivePicks();
    void poolBeyondIndexRangeIsRefused();

    void withoutRepeatsGivesDistinctIndices_data();
    void withoutRepeatsGivesDistinctIndices();
    void denseAndSparseAgree_data();
    void denseAndSparseAgree();
    void fewWinnersFromHugePool();

    // Chi-square tests with a fixed seed. Each compares the statistic with the
    // critical value at significance 0.001 for its degrees of freedom: an
    // honest draw passes with these seeds, a biased one lands far above.
    void drawIndexIsUniform_data();
    void drawIndexIsUniform();
    void drawIndexIsUniformOverLargeRange_data();
    void drawIndexIsUniformOverLargeRange();
    void everyRankIsUniform_data();
    void everyRankIsUniform();
    void allOrdersEquallyLikely_data();
    void allOrdersEquallyLikely();

    void systemSourceSanity();
    void systemSourceFailures_data();
    void systemSourceFailures();
    void systemSourceTakesShortAndInterruptedFills();
};

void TestExtractionDraw::drawIndexKnownValues_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<quint32>("n");
    QTest::addColumn<quint32>("expected");
    // Both rows of seed 1 start from the same random number, which is why 4 and 41 fit together: a
    // number 41 hundredths up the range lies in tenth 4.
    QTest::newRow("seed 1, n 10") << 1u << 10u << 4u;
    QTest::newRow("seed 1, n 100") << 1u << 100u << 41u;
    QTest::newRow("seed 999, n 999") << 999u << 999u << 802u;
}

void TestExtractionDraw::drawIndexKnownValues() {
    QFETCH(quint32, seed);
    QFETCH(quint32, n);
    QFETCH(quint32, expected);
    Mt19937Source source(seed);
    QCOMPARE(DrawIndex(source, n), expected);
}

// Each row scripts the random numbers u and states the index and how many numbers were taken. The
// index is the high 32 bits of u * n, and a low half under 2^32 mod n sends the draw back for
// another u. First row: 1717986919 * 10 has high half 4 and low half 6; 6 is not below 6, so 4
// comes back after one number.
void TestExtractionDraw::drawIndexRejection_data() {
    QTest::addColumn<quint32>("n");
    QTest::addColumn<QList<quint32>>("script");
    QTest::addColumn<quint32>("expected");
    QTest::addColumn<qsizetype>("consumed");

    // n = 10: 2^32 mod 10 = 6, so a low half below 6 is drawn again.
    // 429496730 * 10 = 2^32 + 4; 1717986919 * 10 = 4 * 2^32 + 6.
    QTest::newRow("n 10, low half 6 is just accepted")
        << 10u << QList<quint32>{1717986919u} << 4u << qsizetype(1);
    QTest::newRow("n 10, low half 4 drawn again")
        << 10u << QList<quint32>{429496730u, 1717986919u} << 4u << qsizetype(2);
    // The second number gives 9 * 10 = 90, index 0 with low half 90. The first would have given 0
    // as well, so only the count of 2 shows that it was refused.
    QTest::newRow("n 10, low half 0 drawn again") << 10u << QList<quint32>{0u, 9u} << 0u << qsizetype(2);
    // n = 7: 2^32 mod 7 = 4 while 2^64 mod 7 = 2, so a threshold taken from
    // the wrong power shows. 613566757 * 7 = 2^32 + 3; 3681400540 * 7 = 6 * 2^32 + 4.
    QTest::newRow("n 7, low half 3 drawn again")
        << 7u << QList<quint32>{613566757u, 3681400540u} << 6u << qsizetype(2);
    QTest::newRow("n 7, low half 4 is just accepted")
        << 7u << QList<quint32>{3681400540u} << 6u << qsizetype(1);
    // n = 3 * 2^30: the low half of u * n is (3u mod 4) * 2^30 and the threshold is 2^30.
    QTest::newRow("3/4 range, two rejections in a row")
        << kThreeQuartersOfRange << QList<quint32>{0u, 4u, 3u} << 2u << qsizetype(3);
    // 7 * 3 = 21 = 5 * 4 + 1 in units of 2^30, so the high half is 5 and the low half is exactly
    // the threshold.
    QTest::newRow("3/4 range, low half equal to threshold accepted")
        << kThreeQuartersOfRange << QList<quint32>{7u} << 5u << qsizetype(1);
    // The low half is 3 * 2^30, equal to n. A remainder mod n is smaller than n, so a low half of
    // n or more cannot be under the threshold.
    QTest::newRow("3/4 range, low half not below n accepted at once")
        << kThreeQuartersOfRange << QList<quint32>{1u} << 0u << qsizetype(1);
    // 2^32 mod (2^32 - 1) is 1, so zero is the one low half refused. u = 1 then gives low half
    // 2^32 - 1 and index 0.
    QTest::newRow("largest n, zero low half drawn again")
        << 0xFFFFFFFFu << QList<quint32>{0u, 1u} << 0u << qsizetype(2);
    // (2^32 - 1)^2 = (2^32 - 2) * 2^32 + 1: the index is the largest one below n, and the low half
    // 1 is just accepted.
    QTest::newRow("largest n, top value")
        << 0xFFFFFFFFu << QList<quint32>{0xFFFFFFFFu} << 0xFFFFFFFEu << qsizetype(1);
    QTest::newRow("n 1 never rejects") << 1u << QList<quint32>{0u} << 0u << qsizetype(1);
    // 2^32 mod 2^31 is 0, and no low half is below 0, so even u = 0 is taken at once.
    QTest::newRow("power of two never rejects") << (1u << 31) << QList<quint32>{0u} << 0u << qsizetype(1);
    QTest::newRow("power of two, top value")
        << (1u << 31) << QList<quint32>{0xFFFFFFFFu} << ((1u << 31) - 1) << qsizetype(1);
}

void TestExtractionDraw::drawIndexRejection() {
    QFETCH(quint32, n);
    QFETCH(QList<quint32>, script);
    QFETCH(quint32, expected);
    QFETCH(qsizetype, consumed);
    ScriptedSource source(script);
    QCOMPARE(DrawIndex(source, n), expected);
    // The index can be right by luck; the count shows that the refused numbers, and no others,
    // were passed over.
    QCOMPARE(source.consumed(), consumed);
}

void TestExtractionDraw::drawIndexOfEmptyRange() {
    ScriptedSource source({5u});
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DrawIndex(source, 0));
}

void TestExtractionDraw::refusal_data() {
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<quint32>("k");
    QTest::addColumn<bool>("allowDuplicates");
    QTest::addColumn<QByteArray>("message");
    // The table pairs each request with its message, empty where the draw is allowed. The length
    // is passed along with data(), so the copy does not depend on a closing NUL.
    for (const RefusalCase& c : kRefusalCases)
        QTest::newRow(c.name) << qulonglong(c.poolSize) << c.winners << c.allowDuplicates
                              << QByteArray(c.message.data(), qsizetype(c.message.size()));
}

// The refusal is the message the window shows, and a refused draw throws it
// before it takes a single random number.
void TestExtractionDraw::refusal() {
    QFETCH(qulonglong, n);
    QFETCH(quint32, k);
    QFETCH(bool, allowDuplicates);
    QFETCH(QByteArray, message);
    const std::string_view refusal = ExtractionRefusal(n, k, allowDuplicates);
    QCOMPARE(QByteArray(refusal.data(), qsizetype(refusal.size())), message);
    if (message.isEmpty())
        return;
    // The script is empty, so a draw that asked for a number would run into the source's
    // std::logic_error.
    ScriptedSource source({});
    try {
        DrawWinners(source, n, k, allowDuplicates);
        QFAIL("the draw went on");
    } catch (const Error& e) {
        QCOMPARE(QByteArray(e.what()), message);
    }
    QCOMPARE(source.consumed(), 0);
}

void TestExtractionDraw::poolOfThreeWithoutRepeats() {
    std::set<std::vector<uint32_t>> orders;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        Mt19937Source source(seed);
        std::vector<uint32_t> picks = DrawWinners(source, 3, 3, false);
        // Stored before the sort below, which turns each list into {0, 1, 2}. Three names have 3!
        // = 6 orders, and the 200 seeds have to show all of them.
        orders.insert(picks);
        std::sort(picks.begin(), picks.end());
        QCOMPARE(picks, (std::vector<uint32_t>{0, 1, 2}));
    }
    QCOMPARE(orders.size(), size_t(6));
}

void TestExtractionDraw::poolOfOneWithRepeats() {
    Mt19937Source source(7);
    QCOMPARE(DrawWinners(source, 1, 5, true), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
}

void TestExtractionDraw::repeatsArePlainSuccessivePicks() {
    // Two sources with one seed give the same numbers, so the second can replay by single
    // DrawIndex calls what the first gave to the whole draw.
    Mt19937Source drawn(42), reference(42);
    const std::vector<uint32_t> picks = DrawWinners(drawn, 7, 50, true);
    QCOMPARE(picks.size(), size_t(50));
    for (const uint32_t pick : picks)
        QCOMPARE(pick, DrawIndex(reference, 7));
    // k beyond n is the point of repeats: every name shows up again.
    QCOMPARE(std::set<uint32_t>(picks.begin(), picks.end()).size(), size_t(7));
}

void TestExtractionDraw::emptyPoolIsRefusedInBothModes_data() {
    AddForms();
    // A fourth row beside the three forms; the test sends it to DrawWithRepeats, which the form
    // helper does not reach.
    QTest::newRow("repeats") << QString("repeats");
}

// Even a request for no winners: an empty pool has no index to give.
void TestExtractionDraw::emptyPoolIsRefusedInBothModes() {
    QFETCH(QString, form);
    // Numbers are on offer here, so a draw that took one before it looked at n would show in
    // consumed().
    ScriptedSource source({1u, 2u, 3u});
    for (const uint32_t k : {0u, 1u}) {
        if (form == "repeats")
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DrawWithRepeats(source, 0, k));
        else
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DrawWithoutRepeatsBy(form, source, 0, k));
    }
    QCOMPARE(source.consumed(), 0);
}

void TestExtractionDraw::poolBeyondIndexRangeIsRefused() {
    // 2^32 is one more than uint32_t can hold. Where size_t has only 32 bits, no such pool size
    // can be expressed and the test does nothing.
    if constexpr (sizeof(size_t) > sizeof(uint32_t)) {
        ScriptedSource source({});
        QVERIFY_THROWS_EXCEPTION(Error, DrawWinners(source, size_t{1} << 32, 1, true));
        QVERIFY_THROWS_EXCEPTION(Error, DrawWinners(source, size_t{1} << 32, 1, false));
    }
}

void TestExtractionDraw::withoutRepeatsGivesDistinctIndices_data() {
    AddForms();
}

void TestExtractionDraw::withoutRepeatsGivesDistinctIndices() {
    QFETCH(QString, form);
    struct Case {
        uint32_t n, k;
    };
    // The pairs cover a single name, no winners, the whole pool, one short of it, and small and
    // large shares of a big pool. k = 0 gives an empty list and no error as long as the pool has a
    // name.
    for (const Case c : {Case{1, 1}, Case{1, 0}, Case{2, 2}, Case{10, 10}, Case{1000, 1000}, Case{1000, 999},
                         Case{1000, 1}, Case{100000, 300}, Case{5000, 4000}}) {
        for (uint32_t seed = 0; seed < 5; ++seed) {
            Mt19937Source source(seed);
            const std::vector<uint32_t> picks = DrawWithoutRepeatsBy(form, source, c.n, c.k);
            QCOMPARE(picks.size(), size_t(c.k));
            QVERIFY2(AllDistinctBelow(picks, c.n),
                     qPrintable(QString("n %1, k %2, seed %3").arg(c.n).arg(c.k).arg(seed)));
        }
    }
    Mt19937Source source(0);
    // Four different picks from three names cannot exist, and each form has to refuse them itself.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DrawWithoutRepeatsBy(form, source, 3, 4));
}

void TestExtractionDraw::denseAndSparseAgree_data() {
    QTest::addColumn<quint32>("n");
    QTest::addColumn<quint32>("k");
    QTest::newRow("all of a small pool") << 5u << 5u;
    QTest::newRow("some of a small pool") << 50u << 7u;
    QTest::newRow("one of many") << 100000u << 1u;
    QTest::newRow("many of many") << 100000u << 60000u;
    QTest::newRow("all of many") << 20000u << 20000u;
}

void TestExtractionDraw::denseAndSparseAgree() {
    QFETCH(quint32, n);
    QFETCH(quint32, k);
    for (uint32_t seed = 0; seed < 3; ++seed) {
        // A draw advances its source, so each gets its own at the same seed. Equal lists, order
        // included, mean that the choice of form does not change who wins under a given seed.
        Mt19937Source a(seed), b(seed), c(seed);
        const std::vector<uint32_t> dense = detail::DrawWithoutRepeatsDense(a, n, k);
        QCOMPARE(detail::DrawWithoutRepeatsSparse(b, n, k), dense);
        QCOMPARE(DrawWinners(c, n, k, false), dense);
    }
}

void TestExtractionDraw::fewWinnersFromHugePool() {
    // An index array over this pool would take 16 GiB; only the hash map can do it.
    const uint32_t n = 0xFFFFFFFEu;
    // Asked before the draw: if the array were preferred here, the call below would try to set up
    // 0xFFFFFFFE entries.
    QVERIFY(!detail::PrefersDenseShuffle(n, 99999));
    Mt19937Source source(3);
    const std::vector<uint32_t> picks = DrawWinners(source, n, 99999, false);
    QCOMPARE(picks.size(), size_t(99999));
    // About 25000 of the 99999 picks belong in the top quarter, which starts at 0xC0000000, so the
    // count asked for below leaves wide room for chance.
    QVERIFY(AllDistinctBelow(picks, n));
    // Picks spread over the whole range, top quarter included.
    QVERIFY(std::count_if(picks.begin(), picks.end(), [](uint32_t p) { return p >= 0xC0000000u; }) > 20000);
}

void TestExtractionDraw::drawIndexIsUniform_data() {
    QTest::addColumn<quint32>("n");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<double>("critical"); // significance 0.001, n - 1 degrees of freedom
    QTest::newRow("n 3, df 2") << 3u << 11u << 13.816;
    QTest::newRow("n 7, df 6") << 7u << 12u << 22.458;
    QTest::newRow("n 10, df 9") << 10u << 13u << 27.877;
    QTest::newRow("n 1000, df 999") << 1000u << 14u << 1142.9;
}

void TestExtractionDraw::drawIndexIsUniform() {
    QFETCH(quint32, n);
    QFETCH(quint32, seed);
    QFETCH(double, critical);
    Mt19937Source source(seed);
    std::vector<uint64_t> counts(n);
    // n 3 gets 200 * 500 = 100000 draws and n 1000 gets 200 * 1000, so each value is expected at
    // least 200 times and no cell is too thin for the chi-square limit.
    const uint32_t draws = 200 * std::max(n, 500u);
    for (uint32_t i = 0; i < draws; ++i) {
        const uint32_t r = DrawIndex(source, n);
        QVERIFY(r < n);
        ++counts[r];
    }
    const double chi = ChiSquareUniform(counts);
    QVERIFY2(chi < critical, DescribeChiSquare(counts, chi, critical).constData());
}

void TestExtractionDraw::drawIndexIsUniformOverLargeRange_data() {
    // n = 3 * 2^30: a draw that skips the rejection picks multiples of 3 twice as
    // often as the rest; plain u % n picks the bottom third twice as often.
    QTest::addColumn<bool>("byResidue");  // else by third of the range
    QTest::addColumn<double>("critical"); // significance 0.001, 3 classes: df 2
    QTest::newRow("residue mod 3") << true << 13.816;
    QTest::newRow("third of the range") << false << 13.816;
}

void TestExtractionDraw::drawIndexIsUniformOverLargeRange() {
    QFETCH(bool, byResidue);
    QFETCH(double, critical);
    Mt19937Source source(21);
    std::vector<uint64_t> counts(3);
    for (int i = 0; i < 30000; ++i) {
        const uint32_t r = DrawIndex(source, kThreeQuartersOfRange);
        QVERIFY(r < kThreeQuartersOfRange);
        // n is a multiple of 3, so the three residues are equally common, as are the three blocks
        // of 2^30. Without rejection u = 0 and 1 would both give 0, 2 would give 1 and 3 would
        // give 2, so residue 0 would collect half the draws.
        ++counts[byResidue ? r % 3 : r >> 30];
    }
    const double chi = ChiSquareUniform(counts);
    QVERIFY2(chi < critical, DescribeChiSquare(counts, chi, critical).constData());
}

void TestExtractionDraw::everyRankIsUniform_data() {
    AddForms();
}

void TestExtractionDraw::everyRankIsUniform() {
    // 10 names, 4 winners: each rank should name each of the 10 equally often.
    QFETCH(QString, form);
    constexpr uint32_t n = 10, k = 4, trials = 20000;
    constexpr double critical = 27.877; // significance 0.001, df 9 (per rank)
    Mt19937Source source(31);
    // One row of counts for each rank, with 20000 / 10 = 2000 expected in each cell. Ranks are
    // judged apart because a bias in one could drown in a total over all four.
    std::vector<std::vector<uint64_t>> counts(k, std::vector<uint64_t>(n));
    for (uint32_t t = 0; t < trials; ++t) {
        const std::vector<uint32_t> picks = DrawWithoutRepeatsBy(form, source, n, k);
        QVERIFY(AllDistinctBelow(picks, n));
        for (uint32_t rank = 0; rank < k; ++rank)
            ++counts[rank][picks[rank]];
    }
    for (uint32_t rank = 0; rank < k; ++rank) {
        const double chi = ChiSquareUniform(counts[rank]);
        QVERIFY2(chi < critical, ("rank " + QByteArray::number(rank + 1) + ": " +
                                  DescribeChiSquare(counts[rank], chi, critical))
                                     .constData());
    }
}

void TestExtractionDraw::allOrdersEquallyLikely_data() {
    AddForms();
}

void TestExtractionDraw::allOrdersEquallyLikely() {
    QFETCH(QString, form);
    constexpr uint32_t n = 4, trials = 24000;
    constexpr double critical = 49.728; // significance 0.001, 24 orders: df 23
    Mt19937Source source(41);
    std::map<std::vector<uint32_t>, uint64_t> seen;
    for (uint32_t t = 0; t < trials; ++t)
        ++seen[DrawWithoutRepeatsBy(form, source, n, n)];
    // Has to start sorted, since next_permutation goes up from here and stops after the last of
    // the 24 orders. Looking up seen[order] adds an order that was not drawn with count 0, so more
    // than 24 keys means that something other than an order came out.
    std::vector<uint32_t> order{0, 1, 2, 3};
    std::vector<uint64_t> counts;
    do
        counts.push_back(seen[order]);
    while (std::next_permutation(order.begin(), order.end()));
    QCOMPARE(seen.size(), size_t(24)); // nothing but the 24 orders
    const double chi = ChiSquareUniform(counts);
    QVERIFY2(chi < critical, DescribeChiSquare(counts, chi, critical).constData());
}

void TestExtractionDraw::systemSourceSanity() {
    SystemRandomSource source;
    // More than one 4 KiB block, so a refill is crossed.
    std::set<uint32_t> values;
    // 5000 numbers are 20000 bytes, nearly five blocks. Chance repeats are rare, about 0.003 pairs
    // on average, while a block of 1024 numbers handed out twice would leave fewer than 4000
    // values.
    for (int i = 0; i < 5000; ++i)
        values.insert(source.Next32());
    QVERIFY2(values.size() > 4990, qPrintable(QString::number(values.size())));

    for (const uint32_t n : {1u, 7u, 1000u, kThreeQuartersOfRange, 0xFFFFFFFFu})
        for (int i = 0; i < 200; ++i)
            QVERIFY(DrawIndex(source, n) < n);

    // Drawing the whole pool has to give each index once, so after sorting every pick equals its
    // own place.
    std::vector<uint32_t> all = DrawWinners(source, 1000, 1000, false);
    std::sort(all.begin(), all.end());
    for (uint32_t i = 0; i < 1000; ++i)
        QCOMPARE(all[i], i);
}

namespace {

// Stand-ins for getrandom(2): each plays one answer of the kernel.
ssize_t FillNothing(void*, size_t, unsigned int) {
    return 0;
}
ssize_t FillFails(void*, size_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}
// Counts calls, not just interrupted ones: at even values the call fails with EINTR, at odd ones
// it delivers. The test reads it afterwards.
int interruptions = 0;
// Interrupted every other call; otherwise gives 3 bytes counting up from 1.
ssize_t FillShortAndInterrupted(void* buffer, size_t length, unsigned int) {
    // Static, so the bytes run on from call to call: 1 2 3, then 4 5 6. It is not reset, so the
    // bytes the test expects hold for the first source built on this function.
    static unsigned char next = 1;
    if (interruptions++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    // Giving no more than length keeps the last piece inside the buffer when fewer than 3 bytes
    // are left to fill.
    const size_t n = std::min<size_t>(length, 3);
    for (size_t i = 0; i < n; ++i)
        static_cast<unsigned char*>(buffer)[i] = next++;
    return static_cast<ssize_t>(n);
}

} // namespace

void TestExtractionDraw::systemSourceFailures_data() {
    // The function pointer travels as an integer, which a test column can hold without registering
    // a type, and is cast back in the test.
    QTest::addColumn<quintptr>("fill");
    QTest::addColumn<QString>("reason");
    // No bytes and no error is no progress: looping on it would hang the draw.
    QTest::newRow("no bytes") << quintptr(&FillNothing) << QString::fromLocal8Bit(std::strerror(EIO));
    QTest::newRow("error") << quintptr(&FillFails) << QString::fromLocal8Bit(std::strerror(ENOSYS));
}

void TestExtractionDraw::systemSourceFailures() {
    QFETCH(quintptr, fill);
    QFETCH(QString, reason);
    SystemRandomSource source(reinterpret_cast<SystemRandomSource::Fill>(fill));
    for (int attempt = 0; attempt < 2; ++attempt) { // a failure is no state: the next call asks again
        try {
            source.Next32();
            QFAIL("a failing system source gave a number");
        } catch (const Error& e) {
            QCOMPARE(QString::fromLocal8Bit(e.what()),
                     "The system random number generator failed: " + reason);
        }
    }
}

void TestExtractionDraw::systemSourceTakesShortAndInterruptedFills() {
    SystemRandomSource source(&FillShortAndInterrupted);
    // The buffer is filled whole from the pieces, in order.
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // memcpy builds the expected numbers in the machine's own byte order. The first one spans two
    // pieces, 1 2 3 and the 4 of the next.
    uint32_t first, second;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&second, bytes + 4, 4);
    QCOMPARE(source.Next32(), first);
    QCOMPARE(source.Next32(), second);
    // More than two calls mean that at least the calls counted 0 and 2 were interrupted, so the
    // source did ask again after EINTR.
    QVERIFY(interruptions > 2);
}

// The tests need no application object or event loop. The moc file is included below because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestExtractionDraw)
#include "tst_extraction_draw.moc"
