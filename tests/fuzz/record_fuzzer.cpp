// Any bytes as a draw record: parsing either fails with sortivo::Error or
// gives a record whose seed, if any, is written in its one visible form. Any
// bytes as a name: record text escapes and unescapes to the same bytes, and
// never carries a line break, a control byte or a blank at either end. Any
// bytes as a seed: its visible form is printable ASCII that reads back as the
// same bytes.

#include "extraction/draw_record.h"
#include "textio/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace sortivo;

namespace {

// Stops the run on a broken rule, saying which: libFuzzer then writes the
// input beside the run, and the CI log shows which rule it broke.
void Check(bool condition, const char* rule, int line) {
    if (condition)
        return;
    std::fprintf(stderr, "record_fuzzer.cpp:%d: broken rule: %s\n", line, rule);
    std::abort();
}

#define CHECK(condition) Check((condition), #condition, __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string escaped = EscapeRecordText(bytes);
    CHECK(UnescapeRecordText(escaped) == std::string(bytes));
    for (const char c : escaped)
        CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    CHECK(escaped.empty() || (escaped.front() != ' ' && escaped.back() != ' '));

    const std::string seed = SeedText(bytes);
    CHECK(UnescapeRecordText(seed) == std::string(bytes));
    for (const char c : seed)
        CHECK(c > 0x20 && c < 0x7F ? true : c == ' ');
    CHECK(seed.empty() || (seed.front() != ' ' && seed.back() != ' '));
    // Plain seeds (printable ASCII, single spaces) show as they are, but "%".
    std::string plain;
    for (size_t i = 0; i < seed.size(); ++i) {
        const bool percent = seed.compare(i, 3, "%25") == 0;
        plain += seed[i];
        i += percent ? 2 : 0;
    }
    CHECK(IsPlainSeed(bytes) == (plain == bytes));

    DrawRecord record;
    try {
        record = ParseDrawRecord(bytes);
    } catch (const Error&) {
        return 0;
    }
    if (record.seed) {
        // Some "Seed:" line holds, after its blanks, exactly the seed's one
        // visible form.
        const std::string shown = SeedText(*record.seed);
        bool found = false;
        for (size_t at = bytes.find("Seed:"); !found && at != std::string_view::npos;
             at = bytes.find("Seed:", at + 1)) {
            size_t value = at + 5;
            while (value < bytes.size() && (bytes[value] == ' ' || bytes[value] == '\t'))
                ++value;
            found = bytes.substr(value).starts_with(shown);
        }
        CHECK(found);
    }
    return 0;
}
