/*
 * Checks a repeatable prize draw from the bottom layer up: the random bit generator, the hash that
 * stands for a list of names, the reading of such lists, and the draw with its replacements. The
 * seed and the list's fingerprint feed the generator, its output is read as a stream of 32-bit
 * numbers, and those numbers become 0-based indexes into the pool. Expected values come from known
 * answers, from the external sha256sum program, or from building the same result by a second
 * route. The statistical tests at the end use fixed seeds, so their outcome is the same on each
 * run. The tests share one constant fingerprint and otherwise build their own state, so they can
 * run singly or in a different order.
 */
#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "extraction/draw.h"
#include "extraction/fingerprint.h"
#include "extraction/hmac_drbg.h"
#include "extraction/seeded_draw.h"
#include "support/chi_square.h"
#include "textio/error.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace sortivo;

namespace {

// The length is passed explicitly because decoded bytes may include zero, where a plain C string
// would end. Empty input gives an empty string, which is how the rows without personalization are
// passed on.
std::string Hex(const QByteArray& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::vector<std::string> Names(std::initializer_list<const char*> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// Feeds the generator as plain input, so tests may pair it with pool sizes other than five.
// Changing these names or their order changes the stream, and with it the pinned winners in
// sameInputsSameDraw and replacementNeverRepeatsTheReplaced.
const Sha256Digest kSomeFingerprint = CompetitorFingerprint(Names({"Ann", "Bob", "Carl", "Dora", "Eve"}));

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without that ending then runs once per row, fetching the columns
// by name.
class TestExtractionSeeded : public QObject {
    Q_OBJECT

  private slots:
    // Known answers from NIST's CAVP HMAC_DRBG test vectors (SHA-256, no
    // prediction resistance, no reseed, no additional input): instantiate,
    // generate 1024 bits, generate 1024 bits, compare the second output.
    void hmacDrbgKnownAnswers_data();
    void hmacDrbgKnownAnswers();
    void hmacDrbgRequestLimit();

    void fingerprintOfSavedList_data();
    void fingerprintOfSavedList();
    void fingerprintKnownValues_data();
    void fingerprintKnownValues();
    void digestHex();
    void readNameListKeepsEveryLine();
    void readNameListRefusesWhatHides_data();
    void readNameListRefusesWhatHides();

    void seededStreamIsItsDrbgOutput();
    void sameInputsSameDraw();
    void everySingleChangeChangesTheDraw();
    void emptySeedRefused();
    void refusalsAsForAnyDraw();
    void longerDrawStartsWithShorter_data();
    void longerDrawStartsWithShorter();
    void replacementsContinueTheDraw_data();
    void replacementsContinueTheDraw();
    void replaceRefusals();
    void replacementNeverRepeatsTheReplaced();
    void seedRefusals();
    void systemDrawReplacementsAreFresh();

    // Chi-square tests over many seeds, as for the system draw: significance
    // 0.001 for the degrees of freedom of each.
    void seededPicksAreUniform();
    void seededRanksAreUniform();
    void seededOrdersEquallyLikely();
};

// Values are hex text: 32 bytes of entropy, 16 of nonce and 128 of expected output, so the last
// column has 256 digits. They must be lower case, since the test compares them with the output of
// toHex().
void TestExtractionSeeded::hmacDrbgKnownAnswers_data() {
    QTest::addColumn<QByteArray>("entropy");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("personalization");
    QTest::addColumn<QByteArray>("returned");
    QTest::newRow("COUNT 0, no personalization")
        << QByteArray("ca851911349384bffe89de1cbdc46e6831e44d34a4fb935ee285dd14b71a7488")
        << QByteArray("659ba96c601dc69fc902940805ec0ca8") << QByteArray()
        << QByteArray(
               "e528e9abf2dece54d47c7e75e5fe302149f817ea9fb4bee6f4199697d04d5b89d54fbb978a15b5c443c9ec21036d2"
               "460b6f73ebad0dc2aba6e624abf07745bc107694bb7547bb0995f70de25d6b29e2d3011bb19d27676c07162c8b5cc"
               "de0668961df86803482cb37ed6d5c0bb8d50cf1f50d476aa0458bdaba806f48be9dcb8");
    QTest::newRow("COUNT 1, no personalization")
        << QByteArray("79737479ba4e7642a221fcfd1b820b134e9e3540a35bb48ffae29c20f5418ea3")
        << QByteArray("3593259c092bef4129bc2c6c9e19f343") << QByteArray()
        << QByteArray(
               "cf5ad5984f9e43917aa9087380dac46e410ddc8a7731859c84e9d0f31bd43655b924159413e2293b17610f211e0"
               "9f770f172b8fb693a35b85d3b9e5e63b1dc252ac0e115002e9bedfb4b5b6fd43f33b8e0eafb2d072e1a6fee1f159d"
               "f9b51e6c8da737e60d5032dd30544ec51558c6f080bdbdab1de8a939e961e06b5f1aca37");
    QTest::newRow("COUNT 2, no personalization")
        << QByteArray("b340907445b97a8b589264de4a17c0bea11bb53ad72f9f33297f05d2879d898d")
        << QByteArray("65cb27735d83c0708f72684ea58f7ee5") << QByteArray()
        << QByteArray(
               "75183aaaf3574bc68003352ad655d0e9ce9dd17552723b47fab0e84ef903694a32987eeddbdc48efd24195dbdac"
               "8a46ba2d972f5808f23a869e71343140361f58b243e62722088fe10a98e43372d252b144e00c89c215a76a121734b"
               "dc485486f65c0b16b8963524a3a70e6f38f169c12f6cbdd169dd48fe4421a235847a23ff");
    QTest::newRow("COUNT 0, with personalization")
        << QByteArray("5cacc68165a2e2ee20812f35ec73a79dbf30fd475476ac0c44fc6174cdac2b55")
        << QByteArray("6f885496c1e63af620becd9e71ecb824")
        << QByteArray("e72dd8590d4ed5295515c35ed6199e9d211b8f069b3058caa6670b96ef1208d0")
        << QByteArray(
               "f1012cf543f94533df27fedfbf58e5b79a3dc517a9c402bdbfc9a0c0f721f9d53faf4aafdc4b8f7a1b580fcaa52"
               "338d4bd95f58966a243cdcd3f446ed4bc546d9f607b190dd69954450d16cd0e2d6437067d8b44d19a6af7a7cfa879"
               "4e5fbd728e8fb2f2e8db5dd4ff1aa275f35886098e80ff844886060da8b1e7137846b23b");
    QTest::newRow("COUNT 1, with personalization")
        << QByteArray("8df013b4d103523073917ddf6a869793059e9943fc8654549e7ab22f7c29f122")
        << QByteArray("da2625af2ddd4abcce3cf4fa4659d84e")
        << QByteArray("b571e66d7c338bc07b76ad3757bb2f9452bf7e07437ae8581ce7bc7c3ac651a9")
        << QByteArray(
               "b91cba4cc84fa25df8610b81b641402768a2097234932e37d590b1154cbd23f97452e310e291c45146147f0da2d"
               "81761fe90fba64f94419c0f662b28c1ed94da487bb7e73eec798fbcf981b791d1be4f177a8907aa3c401643a5b62b"
               "87b89d66b3a60e40d4a8e4e9d82af6d2700e6f535cdb51f75c321729103741030ccc3a56");
}

void TestExtractionSeeded::hmacDrbgKnownAnswers() {
    QFETCH(QByteArray, entropy);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, personalization);
    QFETCH(QByteArray, returned);
    HmacDrbgSha256 drbg(Hex(entropy), Hex(nonce), Hex(personalization));
    unsigned char out[128];
    drbg.Generate(out, sizeof out);
    // Overwrites the first output on purpose, as the expected bytes are those of the second
    // request. A match therefore also proves that the state was updated correctly after the first
    // one.
    drbg.Generate(out, sizeof out);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex(), returned);
}

void TestExtractionSeeded::hmacDrbgRequestLimit() {
    HmacDrbgSha256 drbg("seed", "nonce", "");
    // One byte more than the limit, so that the oversized request below still describes a buffer
    // that really exists. The request of exactly the limit has to succeed first, which places the
    // boundary between the two sizes.
    std::vector<unsigned char> out(HmacDrbgSha256::kMaxRequestBytes + 1);
    drbg.Generate(out.data(), HmacDrbgSha256::kMaxRequestBytes);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, drbg.Generate(out.data(), out.size()));
}

void TestExtractionSeeded::fingerprintOfSavedList_data() {
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::newRow("ASCII") << QList<QByteArray>{"Ann", "Bob", "Carl"};
    QTest::newRow("empty pool") << QList<QByteArray>{};
    // The explicit length of 5 keeps the NUL and the c after it; without it the name would end at
    // the NUL. Blanks around a name count as part of it.
    QTest::newRow("empty name, blanks, tab, NUL") << QList<QByteArray>{"", " x ", QByteArray("a\tb\0c", 5)};
    // The first name is not UTF-8 at all and the last is a three-byte sequence cut after two
    // bytes. Names are hashed as bytes, so neither may be replaced or repaired on the way to the
    // file or back.
    QTest::newRow("invalid UTF-8 and UTF-8") << QList<QByteArray>{"\xff\xfe", "jos\xc3\xa9", "\xe2\x82"};
    QTest::newRow("long name") << QList<QByteArray>{QByteArray(200000, 'n'), "short"};
}

void TestExtractionSeeded::fingerprintOfSavedList() {
    // The names-only list is the pool saved with both patterns empty; anyone
    // can hash it with sha256sum.
    QFETCH(QList<QByteArray>, names);
    CompetitorPool pool;
    std::vector<std::string> plain;
    for (const QByteArray& name : names) {
        pool.AddCompetitor(std::string_view(name.constData(), size_t(name.size())));
        plain.emplace_back(name.constData(), size_t(name.size()));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("names.txt");
    SaveCompetitorsToFile(path.toStdString(), ParsePatterns{}, pool);
    QProcess sha;
    // Needs sha256sum on the search path. If it cannot be started, waitForFinished() returns false
    // and the test fails here rather than at a puzzling comparison with an empty hash.
    sha.start("sha256sum", {path});
    QVERIFY(sha.waitForFinished());
    // The program prints 64 hex digits followed by the file name, so the cut leaves the digest
    // alone.
    const QByteArray expected = sha.readAllStandardOutput().left(64);
    // The same hash has to come out of three routes: names fetched by index from the pool, names
    // in a vector, and names read back from the saved file. The last also shows that saving and
    // reading lose no byte of a name, nor an empty name.
    QCOMPARE(QByteArray::fromStdString(
                 DigestToHex(CompetitorFingerprint(pool.size(), [&pool](size_t i) { return pool.at(i); }))),
             expected);
    QCOMPARE(QByteArray::fromStdString(DigestToHex(CompetitorFingerprint(plain))), expected);
    QCOMPARE(
        QByteArray::fromStdString(DigestToHex(CompetitorFingerprint(ReadNameList(path.toStdString()).names))),
        expected);
}

void TestExtractionSeeded::fingerprintKnownValues_data() {
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QByteArray>("hex");
    // SHA-256 of "" and of "abc\r\n", published values.
    QTest::newRow("no names") << QList<QByteArray>{}
                              << QByteArray(
                                     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A list of one empty name must not hash like an empty list: the name still adds a line to
    // what is hashed.
    QTest::newRow("one empty name")
        << QList<QByteArray>{""}
        << QByteArray("7eb70257593da06f682a3ddda54a9d260d4fc514f645237f5ca74b08f8da61a6");
}

void TestExtractionSeeded::fingerprintKnownValues() {
    QFETCH(QList<QByteArray>, names);
    QFETCH(QByteArray, hex);
    std::vector<std::string> plain;
    for (const QByteArray& name : names)
        plain.emplace_back(name.toStdString());
    QCOMPARE(QByteArray::fromStdString(DigestToHex(CompetitorFingerprint(plain))), hex);
}

void TestExtractionSeeded::digestHex() {
    const Sha256Digest digest = CompetitorFingerprint(Names({"x"}));
    const std::string hex = DigestToHex(digest);
    QCOMPARE(hex.size(), size_t(64));
    QVERIFY(DigestFromHex(hex) == digest);
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
    QVERIFY(DigestFromHex(upper) == digest);
    // The samples have 63, 65, 64, 0 and 65 characters. The one starting with g has the right
    // length, so a check of the length alone would let it through.
    for (const std::string& bad : {hex.substr(1), hex + "0", "g" + hex.substr(1), std::string(), " " + hex})
        QVERIFY2(!DigestFromHex(bad), bad.c_str());
}

void TestExtractionSeeded::readNameListKeepsEveryLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Mixes the line ends CR LF, LF and CR, and leaves the last line without one. The second CR LF
    // directly follows the first, which makes an empty name, and Ann appears twice: neither may be
    // dropped, because both count in the fingerprint and shift the indexes after them.
    file.write("Ann\r\n\r\nAnn\nBob\rlast");
    file.close();
    const NameList list = ReadNameList(path.toStdString());
    QCOMPARE(list.names, Names({"Ann", "", "Ann", "Bob", "last"}));
    QVERIFY(list.complete);
    // This digest covers the bytes of the file as they stand, mixed line ends included, and not
    // the names parsed from it.
    QCOMPARE(DigestToHex(list.fileDigest), // sha256sum of the file
             std::string("44a60b20342c4478b3cbc22161d0bdf743fb6733ded71f4603a3134fee047f0e"));
    // With a limit of 3, four of the five names come back and complete is false, so callers must
    // not take the limit for the exact size of the result. A limit equal to the number of names
    // still counts as complete.
    QCOMPARE(ReadNameList(path.toStdString(), 3).names, Names({"Ann", "", "Ann", "Bob"}));
    QVERIFY(!ReadNameList(path.toStdString(), 3).complete);
    QVERIFY(ReadNameList(path.toStdString(), 5).complete);
    QVERIFY_THROWS_EXCEPTION(Error, ReadNameList(dir.filePath("missing.txt").toStdString()));
}

// Every byte of a names-only list is part of a name or a line end.
void TestExtractionSeeded::readNameListRefusesWhatHides_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Positions in the message count from 1: the two lines before take 5 bytes each, so 0x1A is
    // byte 11. The Z after the escape matters to the compiler too, since a letter from A to F
    // there would be read as another hex digit.
    QTest::newRow("a name after 0x1A")
        << QByteArray("Ann\r\nBob\r\n\x1aZoe\r\n") << "The list holds the byte 0x1A (byte 11 of the file)";
    QTest::newRow("0x1A at the end") << QByteArray("Ann\r\n\x1a") << "byte 6 of the file";
    QTest::newRow("0x1A in a name") << QByteArray("A\x1a") << "byte 2 of the file";
    // 3 << 20 is 3145728 letters, the line feed is byte 3145729 and 0x1A comes next. The position
    // must stay right far into a large file.
    QTest::newRow("0x1A far on") << QByteArray(3 << 20, 'x') + "\n\x1a"
                                 << "byte 3145730 of the file";
    // One byte over the limit of 16 << 20 = 16777216, with no line end. The test below recognises
    // this row by its size and reuses its file.
    QTest::newRow("a line that never ends")
        << QByteArray((16 << 20) + 1, '\0') << "longer than 16777216 bytes";
}

void TestExtractionSeeded::readNameListRefusesWhatHides() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QFile file(dir.filePath("list.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    try {
        ReadNameList(file.fileName().toStdString());
        QFAIL("the list was read");
    } catch (const Error& e) {
        // Looks for the text anywhere in the message, so a row may give just the part that matters
        // to it.
        QVERIFY2(QString(e.what()).contains(message), e.what());
    }
    // The longest line the rule allows is read.
    if (bytes.size() > (16 << 20)) {
        // Cuts off one byte, which leaves a single line of exactly 16777216 bytes. That pins the
        // limit as inclusive.
        QVERIFY(file.resize(16 << 20));
        QCOMPARE(ReadNameList(file.fileName().toStdString()).names.at(0).size(), size_t(16) << 20);
    }
}

void TestExtractionSeeded::seededStreamIsItsDrbgOutput() {
    // The documented stream: 4096-byte requests, big-endian 32-bit values.
    const std::string_view fingerprint(reinterpret_cast<const char*>(kSomeFingerprint.data()), 32);
    HmacDrbgSha256 drbg("round 42", fingerprint, "Sortivo seeded draw v1, no repeats");
    std::vector<unsigned char> bytes(2 * SeededRandomSource::kRequestBytes);
    // Two separate requests, because the generator updates its state after each one. A single
    // request of double length would agree in the first half and differ in the second.
    drbg.Generate(bytes.data(), SeededRandomSource::kRequestBytes);
    drbg.Generate(bytes.data() + SeededRandomSource::kRequestBytes, SeededRandomSource::kRequestBytes);
    SeededRandomSource source("round 42", kSomeFingerprint, false);
    // Two requests of 4096 bytes make 2048 values. Going past value 1024 checks that the source
    // fetches its second block at the right moment and neither skips nor repeats a value there.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted
        // by 24 would overflow an int. The bytes 01 02 03 04 give 0x01020304.
        const uint32_t expected = uint32_t{bytes[i]} << 24 | uint32_t{bytes[i + 1]} << 16 |
                                  uint32_t{bytes[i + 2]} << 8 | uint32_t{bytes[i + 3]};
        QCOMPARE(source.Next32(), expected);
    }
    // The text without repeats is already proved by the stream above, so the other mode's text is
    // pinned here. Changing a character of either changes the draws of that mode.
    QCOMPARE(SeededDrawPersonalization(true), std::string_view("Sortivo seeded draw v1, repeats allowed"));
}

void TestExtractionSeeded::sameInputsSameDraw() {
    // Pinned: these inputs give these winners on every machine, in every
    // version that writes format 1 records. tools/verify_draw.py agrees.
    const std::vector<uint32_t> first = SeededDraw("round 42", kSomeFingerprint, 5, 5, false);
    QCOMPARE(first, SeededDraw("round 42", kSomeFingerprint, 5, 5, false));
    // Indexes into the five names behind kSomeFingerprint: Carl, Eve, Bob, Ann, Dora. With
    // repeats, eight winners from five names are allowed, and the order differs from this one
    // because the mode is part of the generator's input.
    QCOMPARE(first, (std::vector<uint32_t>{2, 4, 1, 0, 3}));
    QCOMPARE(SeededDraw("round 42", kSomeFingerprint, 5, 8, true),
             (std::vector<uint32_t>{2, 0, 2, 0, 4, 0, 4, 4}));
}

void TestExtractionSeeded::everySingleChangeChangesTheDraw() {
    // 40 names, 10 winners: a change that left the draw alone would be a
    // 1 in 10^15 coincidence.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("member" + std::to_string(i));
    const std::string seed = "drand 123456 7f3a";
    // Hashes the list anew on each call, so a change to the list reaches the draw through the
    // fingerprint. Indexes are turned back into names because an index means something different
    // once the list is reordered.
    const auto draw = [](const std::vector<std::string>& list, const std::string& s, bool repeats) {
        const std::vector<uint32_t> picks =
            SeededDraw(s, CompetitorFingerprint(list), list.size(), 10, repeats);
        std::vector<std::string> winners;
        for (const uint32_t p : picks)
            winners.push_back(list[p]);
        return winners;
    };
    const auto base = draw(names, seed, false);

    std::vector<std::string> oneByte = names;
    oneByte[17][0] = 'M';
    std::vector<std::string> swapped = names;
    std::swap(swapped[3], swapped[4]);
    std::string seedByte = seed;
    seedByte.back() = 'b';
    QVERIFY(draw(oneByte, seed, false) != base);
    QVERIFY(draw(swapped, seed, false) != base);
    QVERIFY(draw(names, seedByte, false) != base);
    // A trailing blank makes another seed: seeds are used byte for byte, without trimming.
    QVERIFY(draw(names, seed + " ", false) != base);
    QVERIFY(draw(names, seed, true) != base);
}

void TestExtractionSeeded::emptySeedRefused() {
    try {
        SeededDraw("", kSomeFingerprint, 5, 1, false);
        QFAIL("an empty seed was accepted");
    } catch (const Error& e) {
        QCOMPARE(std::string_view(e.what()), kEmptySeedMessage);
    }
    // The source refuses an empty seed by itself, so code that builds one directly, without
    // SeededDraw, is covered too.
    QVERIFY_THROWS_EXCEPTION(Error, SeededRandomSource("", kSomeFingerprint, true));
}

void TestExtractionSeeded::refusalsAsForAnyDraw() {
    const Sha256Digest none = CompetitorFingerprint(std::vector<std::string>{});
    for (const bool repeats : {false, true}) {
        try {
            SeededDraw("seed", none, 0, 1, repeats);
            QFAIL("a draw from an empty pool went ahead");
        } catch (const Error& e) {
            // Without repeats, one winner from zero names is already more winners than names, so
            // that message is expected. With repeats the number of winners has no such bound, and
            // the empty pool has to be reported as such.
            QCOMPARE(std::string_view(e.what()), repeats ? kNoCompetitorsMessage : kTooManyWinnersMessage);
        }
    }
    QVERIFY_THROWS_EXCEPTION(Error, SeededDraw("seed", kSomeFingerprint, 5, 6, false));
}

void TestExtractionSeeded::longerDrawStartsWithShorter_data() {
    QTest::addColumn<quint32>("n");
    QTest::addColumn<bool>("repeats");
    // The u suffix is needed: Qt Test checks the type of each value against its column, and a
    // plain 5 is an int where quint32 is declared.
    QTest::newRow("5 names, no repeats") << 5u << false;
    QTest::newRow("1000 names, no repeats (sparse, then dense)") << 1000u << false;
    QTest::newRow("3 names, repeats") << 3u << true;
}

void TestExtractionSeeded::longerDrawStartsWithShorter() {
    QFETCH(quint32, n);
    QFETCH(bool, repeats);
    // Without repeats a draw cannot be longer than the pool. With repeats it can, and 2 * n goes
    // well past that size.
    const uint32_t longest = repeats ? 2 * n : n;
    const std::vector<uint32_t> all = SeededDraw("beacon", kSomeFingerprint, n, longest, repeats);
    // Tries each length from 1 to 20, then steps of 97: 117, 214 and so on up to 990 for 1000
    // names. That keeps the large row quick while still covering short and long draws.
    for (uint32_t k = 1; k < longest; k += (k < 20 ? 1 : 97)) {
        const std::vector<uint32_t> some = SeededDraw("beacon", kSomeFingerprint, n, k, repeats);
        QVERIFY2(std::equal(some.begin(), some.end(), all.begin()), qPrintable(QString::number(k)));
    }
    if (!repeats) {
        std::vector<uint32_t> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < n; ++i)
            QCOMPARE(sorted[i], i); // one order of the whole pool
    }
}

void TestExtractionSeeded::replacementsContinueTheDraw_data() {
    QTest::addColumn<quint32>("n");
    QTest::addColumn<quint32>("k");
    QTest::addColumn<bool>("repeats");
    QTest::newRow("5 names, 2 winners, until exhausted") << 5u << 2u << false;
    // No replacement is possible here, so the loop of the test does not run and just the refusal
    // at its end is checked.
    QTest::newRow("k = n, nothing left") << 4u << 4u << false;
    QTest::newRow("repeats") << 3u << 3u << true;
    QTest::newRow("large pool") << 100000u << 500u << false;
}

void TestExtractionSeeded::replacementsContinueTheDraw() {
    QFETCH(quint32, n);
    QFETCH(quint32, k);
    QFETCH(bool, repeats);
    DrawSession session(std::make_unique<SeededRandomSource>("beacon", kSomeFingerprint, repeats), n, k,
                        repeats);
    QCOMPARE(session.Picks(), SeededDraw("beacon", kSomeFingerprint, n, k, repeats));
    // Without repeats there are n - k competitors left to draw: 5 names and 2 winners allow 3
    // replacements, which uses up the pool.
    const uint32_t replacements = repeats ? 5 : std::min(n - k, 5u);
    for (uint32_t r = 0; r < replacements; ++r) {
        // Ranks count from 1, and a replacement is added as a new line at the end. With 2 winners,
        // the third round replaces rank 3, which is itself the first replacement.
        const uint32_t replaced = r + 1; // each replacement's line, then the next
        const uint32_t pick = session.Replace(replaced);
        // The replaced pick keeps its line in Picks(), so it can still be read after the call.
        QVERIFY(pick != session.Picks()[replaced - 1]);
        // The seed, the sizes and the ranks in the order they were replaced are enough to rebuild
        // the session. A change to Replace() has to be matched in the replay, or this comparison
        // breaks.
        QCOMPARE(session.Picks(), SeededDrawWithReplacements("beacon", kSomeFingerprint, n, k, repeats,
                                                             session.ReplacedRanks()));
        // Does not hold with repeats, where a pick equal to the replaced competitor is passed over
        // and the two sequences drift apart.
        if (!repeats) { // the pick a draw of one more winner makes last
            const std::vector<uint32_t> longer = SeededDraw("beacon", kSomeFingerprint, n, k + r + 1, false);
            QCOMPARE(pick, longer.back());
            QCOMPARE(session.Picks(), longer);
        }
    }
    QCOMPARE(session.ReplacedRanks().size(), size_t(replacements));
    if (!repeats && k + replacements == n) {
        // The last line has not been replaced yet, so the refusal can be due to the exhausted pool
        // alone and not to an earlier replacement.
        QCOMPARE(session.ReplaceRefusal(k + replacements), kNobodyLeftMessage);
        QVERIFY_THROWS_EXCEPTION(Error, session.Replace(k + replacements));
    }
}

void TestExtractionSeeded::replaceRefusals() {
    DrawSession session(std::make_unique<SeededRandomSource>("x", kSomeFingerprint, false), 5, 2, false);
    // An empty view means that the replacement is allowed. Ranks 0 and 3 lie on either side of the
    // two lines that exist at this point.
    QCOMPARE(session.ReplaceRefusal(1), std::string_view());
    QVERIFY(!session.ReplaceRefusal(0).empty());
    QVERIFY(!session.ReplaceRefusal(3).empty());
    session.Replace(1);
    QCOMPARE(session.ReplaceRefusal(1), kAlreadyReplacedMessage);
    QCOMPARE(session.ReplaceRefusal(3), std::string_view()); // a replacement can be replaced in turn
    session.Replace(3);
    session.Replace(2);
    // Two winners and three replacements have used up all five names. Rank 4 exists and was not
    // replaced, so this is the reason that remains.
    QCOMPARE(session.ReplaceRefusal(4), kNobodyLeftMessage);
    // Ranks are kept in the order of the calls, not sorted, because a replay has to repeat them in
    // that order.
    QCOMPARE(session.ReplacedRanks(), (std::vector<uint32_t>{1, 3, 2}));
    std::vector<uint32_t> all = session.Picks();
    std::sort(all.begin(), all.end());
    QCOMPARE(all, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

// With repeats, a replacement is the next pick that is not the competitor it
// replaces: a replaced winner never gets the prize back.
void TestExtractionSeeded::replacementNeverRepeatsTheReplaced() {
    // The documented example: Carl and Ann win; the stream's next pick is
    // Carl again, so Carl's replacement is the pick after it, Ann.
    DrawSession example(std::make_unique<SeededRandomSource>("round 42", kSomeFingerprint, true), 5, 2, true);
    QCOMPARE(example.Picks(), (std::vector<uint32_t>{2, 0}));
    // With these inputs the stream picks 2, 0, 2, 0, 4 (see the pinned draw in
    // sameInputsSameDraw). Replacing rank 1 passes over the third pick, again 2, and takes the 0
    // after it; replacing rank 2 then takes 4.
    QCOMPARE(example.Replace(1), 0u);
    QCOMPARE(example.Replace(2), 4u); // Ann's: the next pick, Eve
    QCOMPARE(example.Picks(), SeededDrawWithReplacements("round 42", kSomeFingerprint, 5, 2, true, {1, 2}));

    // Two competitors: every replacement is the other one, from either source.
    for (const bool seeded : {true, false}) {
        std::shared_ptr<RandomSource> source;
        if (seeded)
            source = std::make_shared<SeededRandomSource>("pair", kSomeFingerprint, true);
        else
            source = std::make_shared<SystemRandomSource>();
        DrawSession session(source, 2, 1, true);
        // Each call adds line rank + 1, so the next round finds a line to replace. 1 - pick turns
        // 0 into 1 and 1 into 0. It does not matter which argument is evaluated first, since
        // replacing leaves the old line as it was.
        for (uint32_t rank = 1; rank <= 40; ++rank)
            QCOMPARE(session.Replace(rank), 1 - session.Picks()[rank - 1]);
        if (seeded)
            QCOMPARE(session.Picks(), SeededDrawWithReplacements("pair", kSomeFingerprint, 2, 1, true,
                                                                 session.ReplacedRanks()));
    }

    // One competitor: nobody else to draw.
    DrawSession alone(std::make_unique<SeededRandomSource>("x", kSomeFingerprint, true), 1, 3, true);
    // A search for a pick other than the sole competitor would not end, so this must be refused
    // before drawing. The replay has to refuse it as well.
    QCOMPARE(alone.ReplaceRefusal(2), kNobodyLeftMessage);
    QVERIFY_THROWS_EXCEPTION(Error, alone.Replace(2));
    QVERIFY_THROWS_EXCEPTION(Error, SeededDrawWithReplacements("x", kSomeFingerprint, 1, 3, true, {2}));
}

void TestExtractionSeeded::seedRefusals() {
    QCOMPARE(SeedRefusal(""), kEmptySeedMessage);
    QCOMPARE(SeedRefusal(std::string(kMaxSeedBytes, 'x')), std::string_view());
    QCOMPARE(SeedRefusal(std::string(kMaxSeedBytes + 1, 'x')), kLongSeedMessage);
    // Ties the wording to the constant: changing kMaxSeedBytes without the number in the message
    // fails here.
    QVERIFY(kLongSeedMessage.find(std::to_string(kMaxSeedBytes)) != std::string_view::npos);
}

void TestExtractionSeeded::systemDrawReplacementsAreFresh() {
    // The system source cannot be replayed, but a replacement still continues
    // the draw: never a competitor drawn before, until nobody is left.
    DrawSession session(std::make_unique<SystemRandomSource>(), 50, 10, false);
    // 10 winners and 40 replacements make 50 lines. From rank 11 on, the line being replaced is
    // itself a replacement.
    for (uint32_t rank = 1; rank <= 40; ++rank)
        session.Replace(rank);
    std::vector<uint32_t> all = session.Picks();
    std::sort(all.begin(), all.end());
    for (uint32_t i = 0; i < 50; ++i)
        QCOMPARE(all[i], i);
    QCOMPARE(session.ReplaceRefusal(50), kNobodyLeftMessage);
}

void TestExtractionSeeded::seededPicksAreUniform() {
    // 10 names; 50 picks from each of 2000 seeds, df 9.
    constexpr uint32_t n = 10;
    constexpr double critical = 27.877;
    std::vector<uint64_t> counts(n);
    // 2000 seeds with 50 picks make 100000 counts, so 10000 are expected per name. The seeds are
    // fixed, so a failure points to a change in the stream or in DrawIndex, not to bad luck.
    for (int seed = 0; seed < 2000; ++seed) {
        SeededRandomSource source("seed " + std::to_string(seed), kSomeFingerprint, true);
        for (int i = 0; i < 50; ++i)
            ++counts[DrawIndex(source, n)];
    }
    const double chi = ChiSquareUniform(counts);
    QVERIFY2(chi < critical, DescribeChiSquare(counts, chi, critical).constData());
}

void TestExtractionSeeded::seededRanksAreUniform() {
    // 10 names, 4 winners, one seed per draw: each rank names each of the 10
    // equally often (df 9 per rank).
    constexpr uint32_t n = 10, k = 4, trials = 10000;
    constexpr double critical = 27.877;
    // Indexed by rank, then by name. 10000 trials over 10 names give an expected 1000 in each
    // cell, and ranks are tested separately so that a bias in one is not averaged away by the
    // others.
    std::vector<std::vector<uint64_t>> counts(k, std::vector<uint64_t>(n));
    for (uint32_t t = 0; t < trials; ++t) {
        const std::vector<uint32_t> picks =
            SeededDraw("trial " + std::to_string(t), kSomeFingerprint, n, k, false);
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

void TestExtractionSeeded::seededOrdersEquallyLikely() {
    // 4 names drawn in full, one seed per draw: 24 orders, df 23.
    constexpr uint32_t n = 4, trials = 12000;
    constexpr double critical = 49.728;
    std::map<std::vector<uint32_t>, uint64_t> seen;
    for (uint32_t t = 0; t < trials; ++t)
        ++seen[SeededDraw("order " + std::to_string(t), kSomeFingerprint, n, n, false)];
    // Must start in ascending order: next_permutation returns false once it wraps round to that
    // order, so a later start would miss the orders before it. 12000 trials over 24 orders give an
    // expected 500 each.
    std::vector<uint32_t> order{0, 1, 2, 3};
    std::vector<uint64_t> counts;
    // Reading seen[order] adds a zero for an order that was not drawn, so it still enters the
    // statistic as an empty cell.
    do
        counts.push_back(seen[order]);
    while (std::next_permutation(order.begin(), order.end()));
    // After the loop the map holds the 24 valid orders at least. A larger size means that some
    // draw was not an order of 0 to 3, for instance one with a repeated name.
    QCOMPARE(seen.size(), size_t(24));
    const double chi = ChiSquareUniform(counts);
    QVERIFY2(chi < critical, DescribeChiSquare(counts, chi, critical).constData());
}

// Runs the tests without creating a Qt application object. The .moc include below is needed
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_APPLESS_MAIN(TestExtractionSeeded)
#include "tst_extraction_seeded.moc"
