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

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace sortivo;

namespace {

void WriteCase(const std::string& dir, const std::string& name, const std::vector<std::string>& names,
               const std::optional<std::string>& seed, uint32_t k, bool repeats,
               const std::vector<uint32_t>& replaceRanks) {
    CompetitorPool pool;
    for (const std::string& n : names)
        pool.AddCompetitor(n);
    if (pool.size() != names.size())
        throw std::runtime_error(name + ": the names repeat");
    const Sha256Digest fingerprint =
        CompetitorFingerprint(pool.size(), [&pool](size_t i) { return pool.at(i); });
    std::unique_ptr<RandomSource> source;
    if (seed)
        source = std::make_unique<SeededRandomSource>(*seed, fingerprint, repeats);
    else
        source = std::make_unique<SystemRandomSource>();
    DrawSession session(std::move(source), pool.size(), k, repeats);
    for (const uint32_t rank : replaceRanks)
        session.Replace(rank);
    const auto when = std::chrono::system_clock::now();
    SaveDrawRecord(dir + "/" + name + ".record", session, fingerprint, seed, when,
                   [&pool](uint32_t i) { return pool.at(i); });
    SaveCompetitorsToFile(dir + "/" + name + ".list", ParsePatterns{}, pool);
    std::cout << name << '\t' << (seed ? "match" : "not replayable") << '\n';
}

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
    try {
        const std::vector<std::string> ascii = {"Ann", "Bob", "Carl", "Dora", "Eve", "Finn", "Gus"};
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
        WriteCase(dir, "repeats", ascii, "lottery 2026-12-12: 4 8 15 16 23 42", 12, true, {3, 13, 1});
        WriteCase(dir, "replaced-until-exhausted", odd, "block 0000000000000000000a1b2c", 10, false,
                  {1, 2, 3, 4, 5, 11});
        WriteCase(dir, "large-pool", Numbered("member", 100000), "beacon", 5000, false, {17});
        WriteCase(dir, "one-name", {"solo"}, "x", 1, false, {});
        WriteCase(dir, "system-source", ascii, std::nullopt, 3, false, {2});
    } catch (const std::exception& e) {
        std::cerr << "make_draw_records: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
