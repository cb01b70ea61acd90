/*
 * Writes the text record of a finished draw, reads such a record back, and checks a record against
 * a list of names by running the draw again. SaveDrawRecord sends a session's picks through
 * RecordFile. RecordReader turns the text into a DrawRecord, taking the fields strictly in the
 * order AppendRecordHead puts them down, and Checker compares that record with the list. Writer
 * and reader agree only by the spelling of the keys, so a field changed in one must change in the
 * other and in IsFieldLike. Positions, entry numbers and line numbers count from 1 in the record;
 * a session's picks count from 0.
 */
#include "extraction/draw_record.h"

#include "extraction/draw.h"
#include "extraction/local_time.h"
#include "extraction/seeded_draw.h"
#include "sortivo/version.h"
#include "textio/error.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"
#include "textio/unique_fd.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <unordered_map>

namespace sortivo {

namespace {

// The reader looks at no more than the leading "Check:", which ends the entries; the rest is for
// people and may be reworded without making records unreadable.
constexpr std::string_view kCheckLine =
    "Check: sortivo-verify-draw RECORD LIST (or: sortivo-cli verify RECORD LIST), where LIST is the "
    "names-only list whose SHA-256 is the fingerprint (Sortivo's tools/verify_draw.py, or verify-draw.html "
    "in "
    "any browser, offline; explained in docs/verifiable-draws.md)";
constexpr std::string_view kTicketCheckLine =
    "Check: sortivo-verify-draw RECORD LIST (or: sortivo-cli verify RECORD LIST), where LIST is the "
    "ticket list whose SHA-256 is the fingerprint (Sortivo's tools/verify_draw.py, or verify-draw.html in "
    "any browser, offline; explained in docs/verifiable-draws.md)";
// Read compares this text and kSeedSource byte for byte with the "Random source:" value, so
// another wording would make records already saved unreadable.
constexpr std::string_view kSystemSource = "system, not replayable";
constexpr std::string_view kSeedSource = "public seed";

std::string Decimal(uint64_t value) {
    return std::to_string(value);
}

// "1 winner", "2 winners".
std::string Counted(uint64_t n, std::string_view one, std::string_view many) {
    return Decimal(n) + ' ' + std::string(n == 1 ? one : many);
}

// ---- reading ----------------------------------------------------------------

std::string_view Trimmed(std::string_view line) {
    // Blanks here are the space and the tab. The result is a view into the caller's text and lives
    // no longer than that text.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

// Whether `line` starts with `word`, ignoring ASCII case.
bool StartsWithWord(std::string_view line, std::string_view word) {
    if (line.size() < word.size())
        return false;
    // `word` must be given in lower case, since only the line's letters are lowered. The cast
    // keeps std::tolower defined for bytes above 127, which may be negative as plain char.
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != word[i])
            return false;
    return true;
}

bool IsTitleLike(std::string_view line) {
    // The prefix stops before the format number, so the title of an unknown format counts as a
    // title too, and Read can then name that format in its refusal.
    return StartsWithWord(line, "sortivo draw record");
}

// A trimmed line that a reader would take for one of a record's fields:
// "Winner" or "Replacement" and a number, or a field's name and a colon,
// whatever the case of its letters.
bool IsFieldLike(std::string_view line) {
    // The digit is what tells an entry from prose: "WINNER 3" and "winner3" match, "winner takes
    // all" does not. "Winners asked: 2" fails here, as an "s" follows the word, and is caught by
    // the keys below.
    for (const std::string_view entry : {"winner", "replacement"}) {
        if (StartsWithWord(line, entry)) {
            const std::string_view rest = Trimmed(line.substr(entry.size()));
            if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
                return true;
        }
    }
    // Keys are in lower case, as StartsWithWord needs. The short "fingerprint" is not covered by
    // the long one: after it, "Fingerprint (SHA-256):" goes on with a bracket instead of a colon,
    // so each form needs its own key. A field added to the format belongs here too.
    for (const std::string_view key :
         {"program", "local time", "utc time", "competitors", "fingerprint (sha-256)", "fingerprint",
          "winners asked", "repeats", "random source", "seed", "drand network", "drand round",
          "drand signature", "drand previous signature", "tickets", "check"}) {
        if (StartsWithWord(line, key) && Trimmed(line.substr(key.size())).starts_with(':'))
            return true;
    }
    return false;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads one record in a single pass over lines_. The views that Next and Field return point into
// lines_, so they stay good while further lines are read but not beyond the reader; what goes into
// the DrawRecord is copied.
class RecordReader {
  public:
    explicit RecordReader(std::string_view text);

    DrawRecord Read();

  private:
    [[noreturn]] void Fail(const std::string& what) const { FailAt(current_, what); }
    // Static because it needs nothing of the reader: the constructor calls it before lines_ is
    // filled.
    [[noreturn]] static void FailAt(size_t line, const std::string& what) {
        throw Error("This is not a readable Sortivo draw record: line " + Decimal(line) + ": " + what);
    }
    // Finds the one title and refuses what looks like a record outside it.
    void CheckAround();
    // The next line that is not blank, trimmed; nullopt at the end.
    std::optional<std::string_view> Next();
    // Whether the next line that is not blank starts with `start`; reads nothing.
    bool NextStarts(std::string_view start) const {
        for (size_t i = next_; i < lines_.size(); ++i)
            if (const std::string_view line = Trimmed(lines_[i]); !line.empty())
                return line.starts_with(start);
        return false;
    }
    std::string_view Field(std::string_view key);
    uint64_t Number(std::string_view text, std::string_view what);
    std::string Text(std::string_view text, std::string_view what);
    // "#position name" or "#position" (empty name).
    void PositionAndName(std::string_view text, DrawRecordEntry& entry);
    // The drand lines of a record of format 2.
    DrandBeacon Beacon();

    std::vector<std::string> lines_;
    size_t title_ = 0; // index of the title line
    // Index of the first line not yet read. After a line has been read it equals current_, as one
    // counts from 0 and the other from 1.
    size_t next_ = 0;
    size_t current_ = 0; // line number of the last line read, from 1
};

RecordReader::RecordReader(std::string_view text) {
    // Left in place, the mark would stand before the title on the first line, and the title would
    // not be found.
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size()); // as some editors save text
    if (const size_t eof = text.find('\x1a'); eof != std::string_view::npos) {
        const std::string_view before = text.substr(0, eof);
        const bool lineStart = before.empty() || before.back() == '\n' || before.back() == '\r';
        FailAt(
            SplitTextLines(before).size() + (lineStart ? 1 : 0),
            "the record holds the byte 0x1A, which some readers take for the end of the text and hide what "
            "follows it");
    }
    lines_ = SplitTextLines(text);
}

void RecordReader::CheckAround() {
    std::optional<size_t> title;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!IsTitleLike(Trimmed(lines_[i])))
            continue;
        // The whole text is searched, also past the record's end, so a post holding two records is
        // refused and neither of them is picked.
        if (title)
            FailAt(i + 1, "a second record title (the first is on line " + Decimal(*title + 1) +
                              "): check each record on its own");
        title = i;
    }
    if (!title)
        throw Error("This is not a Sortivo draw record: its first line, \"" + std::string(kDrawRecordTitle) +
                    "\", is missing");
    title_ = *title;
    // Only the lines before the title can be judged here. Where the record ends is known once its
    // entries are read, so the last loop of Read looks at the lines after it.
    for (size_t i = 0; i < title_; ++i)
        if (IsFieldLike(Trimmed(lines_[i])))
            FailAt(i + 1, "\"" + EscapeRecordText(Trimmed(lines_[i])) +
                              "\" before the record's title looks like part of the record");
}

std::optional<std::string_view> RecordReader::Next() {
    while (next_ < lines_.size()) {
        // One step consumes the line and sets its number for messages: reading index 4 leaves both
        // next_ and current_ at 5. Blank lines are counted as well, so the numbers match what an
        // editor shows.
        current_ = ++next_;
        const std::string_view line = Trimmed(lines_[next_ - 1]);
        if (!line.empty())
            return line;
    }
    // One past the last line, so that a failure over a missing field points to where the field
    // should have followed.
    current_ = lines_.size() + 1;
    return std::nullopt;
}

// Reads the next line that is not blank and demands that it is this field, so the order of the
// calls in Read and Beacon is the order of the format.
std::string_view RecordReader::Field(std::string_view key) {
    const auto line = Next();
    if (!line)
        Fail("the record ends before its \"" + std::string(key) + ":\" line");
    // Stricter than IsFieldLike: the case must match and the colon must follow the key at once, so
    // "seed :" is refused here although it looks like a field there. The substr cannot throw, as
    // starts_with has already shown that the line is long enough.
    if (!line->starts_with(key) || line->substr(key.size(), 1) != ":")
        Fail("\"" + std::string(key) + ":\" was expected here");
    return Trimmed(line->substr(key.size() + 1));
}

// Gives each number one accepted spelling. from_chars takes no blanks and no "+", reports a value
// past 2^64 - 1 as an error, and must stop at the end of the text; "0" passes while "07" does not.
// Callers for whom zero is wrong test for it themselves.
uint64_t RecordReader::Number(std::string_view text, std::string_view what) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0'))
        Fail(std::string(what) + " is not a plain decimal number");
    return value;
}

// Undoes the writer's escapes. Next has trimmed the line, so a blank at the end of a name comes
// through only when it was written as an escape.
std::string RecordReader::Text(std::string_view text, std::string_view what) {
    auto bytes = UnescapeRecordText(text);
    if (!bytes)
        Fail(std::string(what) + " has a \"%\" that is not followed by two hexadecimal digits");
    return std::move(*bytes);
}

// Hex digits in either case making one of `lengths` bytes.
std::optional<std::string> HexBytes(std::string_view hex, std::initializer_list<size_t> lengths) {
    // `lengths` counts bytes, not digits. The division rounds down, so 97 digits would pass for 48
    // bytes without the test for an odd count.
    if (std::find(lengths.begin(), lengths.end(), hex.size() / 2) == lengths.end() || hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]), low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

DrandBeacon RecordReader::Beacon() {
    DrandBeacon beacon;
    const std::string_view network = Field("drand network");
    // The signature's length in bytes also serves as the test of the name: 0 means a network this
    // code does not know. Names are compared exactly, case included.
    const size_t length = network == "default" ? 96 : network == "quicknet" ? 48 : 0;
    if (length == 0)
        Fail("the drand network \"" + EscapeRecordText(network) + "\" is unknown (known: default, quicknet)");
    beacon.network = std::string(network);
    beacon.round = Number(Field("drand round"), "the drand round");
    if (beacon.round == 0)
        Fail("the drand round is not a plain decimal number from 1 to 2^64 - 1");
    auto signature = HexBytes(Field("drand signature"), {length});
    if (!signature)
        Fail("the drand signature is not " + Decimal(2 * length) + " hexadecimal digits");
    beacon.signature = std::move(*signature);
    if (network == "default") { // round 1 follows the network's 32-byte genesis seed
        auto previous = HexBytes(Field("drand previous signature"), {96, 32});
        if (!previous)
            Fail("the drand previous signature is not 192 hexadecimal digits");
        beacon.previousSignature = std::move(*previous);
    }
    return beacon;
}

void RecordReader::PositionAndName(std::string_view text, DrawRecordEntry& entry) {
    if (!text.starts_with('#'))
        Fail("the position (\"#\" and a number) is missing");
    text.remove_prefix(1);
    // With no space, substr(0, npos) takes the whole text: "#12 Ann" gives position 12 and the
    // name "Ann", "#12" gives position 12 and an empty name. Position 0 passes here and is refused
    // by CheckEntries, which knows the list.
    const size_t space = text.find(' ');
    entry.position = Number(text.substr(0, space), "the position");
    entry.name = space == std::string_view::npos ? std::string() : Text(text.substr(space + 1), "the name");
}

DrawRecord RecordReader::Read() {
    CheckAround();
    // Reading starts again at the title CheckAround has found. That line is not blank, so Next
    // surely returns one and can be dereferenced.
    next_ = title_;
    const std::string_view title = *Next();
    constexpr std::string_view kTitleStart = "Sortivo draw record, format ";
    // CheckAround takes the title in any case and with anything after it; here it must match
    // exactly. A known beginning with another ending is reported as a foreign format, anything
    // else as a misspelt title.
    if (title != kDrawRecordTitle && title != kDrawRecordTitleBeacon && title != kDrawRecordTitleTickets) {
        if (title.starts_with(kTitleStart))
            Fail("this is a record of format " + EscapeRecordText(title.substr(kTitleStart.size())) +
                 ", which this version cannot read");
        Fail("the title reads \"" + std::string(kDrawRecordTitle) + "\"");
    }
    DrawRecord record;
    // The program and the two times are kept as text: neither this reader nor Checker draws any
    // conclusion from them.
    record.program = std::string(Field("Program"));
    record.localTime = std::string(Field("Local time"));
    record.utcTime = std::string(Field("UTC time"));
    record.competitors = Number(Field("Competitors"), "the number of competitors");
    // A set `tickets` is how Checker later knows a draw by tickets, so it is filled for the ticket
    // title alone.
    if (title == kDrawRecordTitleTickets)
        record.tickets = Number(Field("Tickets"), "the number of tickets");
    const auto fingerprint = DigestFromHex(Field("Fingerprint (SHA-256)"));
    if (!fingerprint)
        Fail("the fingerprint is not 64 hexadecimal digits");
    record.fingerprint = *fingerprint;
    record.winnersAsked = Number(Field("Winners asked"), "the number of winners asked");
    // CheckNumbering compares this number with the winner lines, so 0 would agree with a record
    // that lists none.
    if (record.winnersAsked == 0)
        Fail("a draw asks for at least one winner");
    const std::string_view repeats = Field("Repeats");
    if (repeats != "allowed" && repeats != "not allowed")
        Fail("\"Repeats:\" is \"allowed\" or \"not allowed\"");
    record.allowDuplicates = repeats == "allowed";
    const std::string_view source = Field("Random source");
    if (source == kSeedSource) {
        const std::string_view text = Field("Seed");
        record.seed = Text(text, "the seed");
        if (record.seed->empty())
            Fail("the seed is empty");
        // The seed is decoded and written out again, and the result must equal the text that was
        // read. So of two spellings that decode to the same bytes at most one is accepted.
        if (const std::string shown = SeedText(*record.seed); shown != text)
            Fail("the seed is not written in its one visible form, \"" + shown +
                 "\": a seed that can be read in two ways is not checked");
        // Format 2 must have the drand lines, while a ticket record may have them. For the latter
        // the next line is only peeked at, since Field would fail on the "Winner" line that
        // follows when there is no beacon.
        if (title == kDrawRecordTitleBeacon ||
            (title == kDrawRecordTitleTickets && NextStarts("drand network:")))
            record.beacon = Beacon();
    } else if (title == kDrawRecordTitleBeacon) {
        // Tested before the source's own wording, so a record of format 2 with any other source
        // gets this message.
        Fail("a record of format 2 draws from a drand beacon: its \"Random source:\" is \"" +
             std::string(kSeedSource) + "\"");
    } else if (source != kSystemSource) {
        Fail("\"Random source:\" is \"" + std::string(kSeedSource) + "\" or \"" + std::string(kSystemSource) +
             "\"");
    }

    // Ends at the "Check:" line or at the end of the text; a record cut off before that line still
    // reads, and the loop after this one then finds nothing.
    while (const auto line = Next()) {
        if (line->starts_with("Check:"))
            break;
        DrawRecordEntry entry;
        std::string_view rest;
        if (line->starts_with("Winner ")) {
            // The first ": " ends the number, so a name may hold one as well: in "Winner 3: #12
            // Ann: B" the colon is at 8, substr(7, 1) is "3" and the rest is "#12 Ann: B".
            const size_t colon = line->find(": ");
            if (colon == std::string_view::npos)
                Fail("a winner line reads \"Winner N: #P name\"");
            entry.number = Number(line->substr(7, colon - 7), "the winner's number");
            rest = line->substr(colon + 2);
        } else if (line->starts_with("Replacement ")) {
            // In "Replacement 4 for winner 2: #9 Ann" the middle part starts at 13 and the colon
            // is at 26, so the numbers are substr(12, 1) = "4" and substr(25, 1) = "2". A colon
            // before the middle part means that " for winner " was found inside the name.
            const size_t forWinner = line->find(" for winner ");
            const size_t colon = line->find(": ");
            if (forWinner == std::string_view::npos || colon == std::string_view::npos || colon < forWinner)
                Fail("a replacement line reads \"Replacement N for winner R: #P name\"");
            entry.number = Number(line->substr(12, forWinner - 12), "the replacement's number");
            entry.replaces =
                Number(line->substr(forWinner + 12, colon - forWinner - 12), "the replaced number");
            // In a DrawRecordEntry, 0 in `replaces` marks a winner, so a replacement "for winner
            // 0" would turn into a winner line.
            if (entry.replaces == 0)
                Fail("lines are numbered from 1");
            rest = line->substr(colon + 2);
        } else {
            Fail("a \"Winner\", \"Replacement\" or \"Check:\" line was expected here");
        }
        PositionAndName(rest, entry);
        record.entries.push_back(std::move(entry));
    }
    // What follows the record is the post's own text, but nothing a reader
    // would take for part of the record.
    while (const auto line = Next()) {
        if (IsFieldLike(*line) || IsTitleLike(*line))
            Fail("\"" + EscapeRecordText(*line) +
                 "\" after the \"Check:\" line looks like part of the record, but is not part of it");
    }
    return record;
}

void AppendDecimal(std::string& out, uint64_t value) {
    // The largest uint64_t has 20 digits, so to_chars cannot run out of room and its error code
    // needs no look.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// ---- writing ----------------------------------------------------------------

void AppendEntryLine(std::string& out, uint64_t number, uint64_t replaces, uint64_t position,
                     std::string_view name) {
    // Serves both SaveDrawRecord and Checker's messages. Read takes these lines apart at fixed
    // offsets, so a change of wording here needs the same change there.
    if (replaces == 0) {
        out += "Winner ";
        AppendDecimal(out, number);
    } else {
        out += "Replacement ";
        AppendDecimal(out, number);
        out += " for winner ";
        AppendDecimal(out, replaces);
    }
    out += ": #";
    AppendDecimal(out, position);
    // An empty name leaves no blank behind the position, the form PositionAndName reads back as an
    // empty name.
    if (!name.empty()) {
        out += ' ';
        AppendRecordText(out, name);
    }
}

// Builds the line anew from the parsed values, so a message shows it as the writer would put it,
// not with the spacing of the text that was read.
std::string EntryLine(const DrawRecordEntry& entry) {
    std::string line;
    AppendEntryLine(line, entry.number, entry.replaces, entry.position, entry.name);
    return line;
}

std::string LowerHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        // The casts keep bytes from 0x80 on from becoming a negative index where char is signed.
        // Byte 0xA3 gives digits 10 and 3, "a3".
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

void AppendRecordHead(std::string& out, const DrawSession& draw, const Sha256Digest& fingerprint,
                      const std::optional<std::string>& seed, const std::optional<DrandBeacon>& beacon,
                      std::chrono::system_clock::time_point when) {
    // Each key brings its own ": ", so the title can go through the same helper with an empty
    // value.
    const auto line = [&out](std::string_view key, std::string_view value) {
        out += key;
        out += value;
        out += "\r\n";
    };
    // Tickets go before the beacon: a ticket draw with a beacon keeps the ticket title, and its
    // drand lines are found by Read's peek at the next line.
    line(draw.ByTickets() ? kDrawRecordTitleTickets : beacon ? kDrawRecordTitleBeacon : kDrawRecordTitle, "");
    line("Program: ", "Sortivo " + std::string(kVersion));
    line("Local time: ", RecordLocalTime(when));
    line("UTC time: ", RecordUtcTime(when));
    line("Competitors: ", Decimal(draw.PoolSize()));
    if (draw.ByTickets())
        line("Tickets: ", Decimal(draw.TotalTickets()));
    line("Fingerprint (SHA-256): ", DigestToHex(fingerprint));
    line("Winners asked: ", Decimal(draw.WinnersAsked()));
    line("Repeats: ", draw.AllowDuplicates() ? "allowed" : "not allowed");
    if (seed) {
        line("Random source: ", kSeedSource);
        line("Seed: ", SeedText(*seed));
        if (beacon) {
            line("drand network: ", beacon->network);
            line("drand round: ", Decimal(beacon->round));
            line("drand signature: ", LowerHex(beacon->signature));
            // Empty for quicknet, whose beacons have none; Beacon reads this line for the default
            // network alone, so an empty one must not be written.
            if (!beacon->previousSignature.empty())
                line("drand previous signature: ", LowerHex(beacon->previousSignature));
        }
    } else {
        line("Random source: ", kSystemSource);
    }
}

// A record file written a piece at a time, so a long record never sits whole
// in memory; replaced only on Commit(), like every saved file.
class RecordFile {
  public:
    explicit RecordFile(const std::string& path) : out_(path) {}

    std::string& Text() { return piece_; } // append here
    void WriteIfLong() {                   // passes the text on once it is long enough
        // 65536 bytes. SaveDrawRecord asks after every entry, so a piece passes this size by less
        // than one entry line.
        constexpr size_t kPiece = 1 << 16;
        if (piece_.size() >= kPiece) {
            out_.Write(piece_);
            piece_.clear();
        }
    }
    // What is still held in piece_ must go out first: the end of a record seldom fills a piece,
    // and committing without it would drop the last lines.
    void Commit() {
        out_.Write(piece_);
        piece_.clear();
        out_.Commit();
    }

  private:
    SafeFileWriter out_;
    std::string piece_;
};

} // namespace

std::string RecordLocalTime(std::chrono::system_clock::time_point when) {
    const LocalDateTime local = LocalDateTimeAt(when);
    const int offset = local.utcOffsetMinutes;
    // The sign is taken off before the division and printed by itself; otherwise % would give
    // negative minutes. An offset of -210 minutes gives 3 and 30, shown as "(UTC-03:30)".
    const int hours = (offset < 0 ? -offset : offset) / 60, minutes = (offset < 0 ? -offset : offset) % 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, " (UTC%c%02d:%02d)", offset < 0 ? '-' : '+', hours, minutes);
    return DateTimeText(local) + zone;
}

std::string RecordUtcTime(std::chrono::system_clock::time_point when) {
    return DateTimeText(UtcDateTimeAt(when));
}

// Writes the head, one line for each pick and the closing "Check:" line. Names are fetched one at
// a time through nameAt, by pool index, and used at once, so the caller need not hold them all as
// strings.
void SaveDrawRecord(const std::string& path, const DrawSession& draw, const Sha256Digest& fingerprint,
                    const std::optional<std::string>& seed, std::chrono::system_clock::time_point when,
                    const std::function<std::string_view(uint32_t)>& nameAt,
                    const std::optional<DrandBeacon>& beacon) {
    // A record whose seed is not its beacon's randomness would fail every
    // check: never write one.
    if (beacon && (!seed || *seed != DrandRandomness(*beacon)))
        throw Error("The seed is not the randomness of the drand beacon it came with: no record is saved");
    const std::vector<uint32_t>& picks = draw.Picks();
    const std::vector<uint32_t>& replaced = draw.ReplacedRanks();
    RecordFile file(path);
    AppendRecordHead(file.Text(), draw, fingerprint, seed, beacon, when);
    for (size_t i = 0; i < picks.size(); ++i) {
        const uint64_t replaces = i < draw.WinnersAsked() ? 0 : replaced.at(i - draw.WinnersAsked());
        // Picks count from 0 and the record from 1. Widening before the addition keeps the largest
        // 32-bit index from wrapping to 0.
        AppendEntryLine(file.Text(), i + 1, replaces, uint64_t{picks[i]} + 1, nameAt(picks[i]));
        file.Text() += "\r\n";
        file.WriteIfLong();
    }
    file.Text() += draw.ByTickets() ? kTicketCheckLine : kCheckLine;
    file.Text() += "\r\n";
    file.Commit();
}

// The result is hexadecimal text, not the 32 raw bytes, and that text is itself the seed:
// SaveDrawRecord and CheckBeacon compare it with the seed character by character.
std::string DrandRandomness(const DrandBeacon& beacon) {
    Sha256 hash;
    hash.Update(beacon.signature);
    return DigestToHex(hash.Final());
}

namespace {

// Must not return: CheckPublishedBeacon dereferences its optional values right after the tests
// that call this.
[[noreturn]] void RefuseBeacon(const std::string& what) {
    throw Error(std::string(kBeaconRefusal) + what);
}

} // namespace

DrandBeacon CheckPublishedBeacon(const PublishedDrandBeacon& published) {
    if (!published.signature)
        RefuseBeacon("it has no \"signature\"");
    if (!published.randomness)
        RefuseBeacon("it has no \"randomness\"");
    if (!published.round)
        RefuseBeacon("its \"round\" is missing or not a whole number");
    if (*published.round == 0)
        RefuseBeacon("its round is 0; drand's rounds count from 1");
    const std::string_view signatureHex = *published.signature;
    // HexBytes is given the text's own length, so this tests the digits alone. An empty signature
    // passes as 0 bytes and is turned away by the length tests below.
    if (signatureHex.size() % 2 != 0 || !HexBytes(signatureHex, {signatureHex.size() / 2}))
        RefuseBeacon("its signature is not hexadecimal digits");
    const size_t bytes = signatureHex.size() / 2;
    std::string network = published.network;
    if (network.empty()) // a signature on G2 (96 bytes) is the chained network's, one on G1 quicknet's
        network = bytes == 96 ? "default" : bytes == 48 ? "quicknet" : "";
    if (network.empty())
        RefuseBeacon("its signature is " + Decimal(bytes) +
                     " bytes, neither a default network signature (96 bytes) nor a quicknet one (48 bytes)");
    if (network != "default" && network != "quicknet")
        RefuseBeacon("the drand network \"" + EscapeRecordText(network) +
                     "\" is unknown (known: " + std::string(kDrandNetworks) + ")");
    // A network named by the caller must still agree with the signature: 96 hex digits are 48
    // bytes, which fits quicknet and is refused as default. For a network worked out from the
    // length this holds by itself.
    const size_t length = network == "default" ? 96 : 48;
    if (bytes != length)
        RefuseBeacon("its signature is " + Decimal(bytes) + " bytes (" + Decimal(signatureHex.size()) +
                     " hex digits), but a " + network + " network signature is " + Decimal(length) +
                     " bytes: is the network right?");
    DrandBeacon beacon;
    beacon.network = network;
    beacon.round = *published.round;
    // Digits and length have both been tested, so HexBytes surely gives a value here.
    beacon.signature = *HexBytes(signatureHex, {length});
    if (network == "default") {
        if (!published.previousSignature)
            RefuseBeacon(
                "it has no \"previous_signature\", which every beacon of the chained default network has");
        auto previous = HexBytes(*published.previousSignature, {96, 32});
        if (!previous)
            RefuseBeacon("its previous signature is not 192 hexadecimal digits (64 for round 1)");
        beacon.previousSignature = std::move(*previous);
    } else if (published.previousSignature && !published.previousSignature->empty()) {
        // A quicknet beacon may carry the field as long as it is empty, which counts the same as
        // not having it.
        RefuseBeacon("it has a \"previous_signature\", which no quicknet beacon has: is the network right?");
    }
    const std::string randomness = DrandRandomness(beacon);
    const auto given = DigestFromHex(*published.randomness);
    if (!given)
        RefuseBeacon("its randomness is not 64 hexadecimal digits");
    // The published digits are decoded and written out again before they are compared, so upper
    // and lower case make no difference.
    if (DigestToHex(*given) != randomness)
        RefuseBeacon("its randomness is not the SHA-256 of its signature (that is " + randomness +
                     "), so it is not a genuine drand beacon");
    return beacon;
}

DrawRecord ParseDrawRecord(std::string_view text) {
    // The reader and its lines last for this call only; the DrawRecord returned owns its strings.
    return RecordReader(text).Read();
}

DrawRecord ReadDrawRecord(const std::string& path) {
    const UniqueFd fd = detail::OpenForReading(path);
    std::string text;
    for (;;) {
        const size_t had = text.size();
        // Makes room for a whole block, reads straight into it, then cuts the text back to what
        // arrived. Nothing depends on knowing the size beforehand; a read of 0 bytes is the end.
        text.resize(had + detail::kReadBlockSize);
        const size_t got = detail::ReadBlock(fd.get(), text.data() + had, detail::kReadBlockSize);
        text.resize(had + got);
        if (got == 0)
            break;
        // Tested after each block, so no more than one block past the limit is ever held in
        // memory.
        if (text.size() > kMaxRecordBytes)
            throw Error("The record is larger than " + Decimal(kMaxRecordBytes) +
                        " bytes: no draw writes one so large, and it is not checked");
    }
    return ParseDrawRecord(text);
}

namespace {

// Checks one record against one list and collects the report. It keeps references to its
// arguments, so they must outlive Run, and check_ grows as it goes, so an object serves for a
// single Run. Each step returns false after reporting one difference, which ends the check.
class Checker {
  public:
    Checker(const DrawRecord& record, const std::vector<std::string>& names,
            const std::vector<uint64_t>& tickets, const NameList* list)
        : record_(record), names_(names), tickets_(tickets), list_(list) {}
    DrawCheck Run();

  private:
    // Always returns false, so that a step can report and stop in one return statement.
    bool Differs(std::string line) {
        check_.report.push_back("DIFFERENT: " + std::move(line));
        check_.outcome = DrawCheck::Outcome::Differs;
        return false;
    }
    void Say(std::string line) { check_.report.push_back(std::move(line)); }
    bool CheckList();
    bool CheckNumbering();
    bool CheckEntries();
    bool CheckBeacon();
    bool CheckDraw();

    const DrawRecord& record_;
    const std::vector<std::string>& names_;
    const std::vector<uint64_t>& tickets_; // a ticket list's counts (format 3)
    const NameList* list_;                 // the file the names come from, when they do
    DrawCheck check_;
};

bool Checker::CheckList() {
    // Comes first because an incomplete list holds only part of the file's names: comparing their
    // count or hashing them would say something wrong about the list.
    if (list_ && !list_->complete)
        return Differs("the record counts " + Counted(record_.competitors, "competitor", "competitors") +
                       ", the list has more than " + Counted(record_.competitors, "name", "names"));
    if (record_.competitors != names_.size())
        return Differs("the record counts " + Counted(record_.competitors, "competitor", "competitors") +
                       ", the list has " + Counted(names_.size(), "name", "names"));
    const bool byTickets = record_.tickets.has_value();
    if (byTickets) {
        // From here on names_ and tickets_ are read with the same index, so their sizes must agree
        // first. A list of names without counts ends here with a plain message.
        if (tickets_.size() != names_.size())
            return Differs("the record is a draw by tickets, but the list is not a ticket list");
        uint64_t total = 0;
        for (const uint64_t t : tickets_)
            total += t; // a ticket list holds at most 2^63 - 1 in all
        if (total != *record_.tickets)
            return Differs("the record counts " + Counted(*record_.tickets, "ticket", "tickets") +
                           ", the list's add up to " + Decimal(total));
    }
    // A ticket record's fingerprint covers the counts as well as the names, so the kind of record
    // decides what is hashed.
    const Sha256Digest fingerprint =
        byTickets ? TicketListFingerprint(
                        names_.size(), [this](size_t i) -> const std::string& { return names_[i]; },
                        [this](size_t i) { return tickets_[i]; })
                  : CompetitorFingerprint(names_);
    const std::string fileDigest =
        list_ ? "; SHA-256 of the list file: " + DigestToHex(list_->fileDigest) : "";
    if (fingerprint != record_.fingerprint)
        return Differs("the list's fingerprint is " + DigestToHex(fingerprint) + ", the record's is " +
                       DigestToHex(record_.fingerprint) + fileDigest);
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
        const auto [it, added] = seen.try_emplace(names_[i], i);
        if (!added)
            return Differs("the list names \"" + EscapeRecordText(names_[i]) + "\" twice (lines " +
                           Decimal(it->second + 1) + " and " + Decimal(i + 1) +
                           "); Sortivo's pool never holds a name twice");
    }
    Say("List: " + Counted(names_.size(), "name", "names") +
        (byTickets ? ", " + Counted(*record_.tickets, "ticket", "tickets") : std::string()) +
        ", fingerprint " + DigestToHex(fingerprint) + ", as in the record" + fileDigest);
    // Only a note, and the outcome stays as it is: the fingerprint computed from the parsed names
    // has already matched.
    if (list_ && list_->fileDigest != fingerprint)
        Say(std::string("NOTE: the list file's own SHA-256 is not the fingerprint: the file is not the ") +
            (byTickets ? "ticket" : "names-only") +
            " list byte for byte (other line ends, or none after the last name), though it holds the same " +
            (byTickets ? "names and tickets" : "names"));
    return true;
}

bool Checker::CheckNumbering() {
    const auto& entries = record_.entries;
    size_t winners = 0;
    // Counts the entries before the first replacement. They must be all the winners, as CheckDraw
    // takes everything from winnersAsked on as replacements.
    while (winners < entries.size() && entries[winners].replaces == 0)
        ++winners;
    if (winners != record_.winnersAsked)
        return Differs("the record asks for " + Counted(record_.winnersAsked, "winner", "winners") +
                       " but lists " + Decimal(winners));
    // One slot more than there are entries, since it is indexed by line numbers from 1. The tests
    // before each use keep `replaces` between 1 and the entry's own number, and so within the
    // vector.
    std::vector<bool> replaced(entries.size() + 1, false);
    for (size_t i = 0; i < entries.size(); ++i) {
        const DrawRecordEntry& entry = entries[i];
        const auto line = [&entry] { return EntryLine(entry); };
        if (entry.number != i + 1)
            return Differs("\"" + line() + "\" should be numbered " + Decimal(i + 1));
        if (entry.replaces == 0 && i >= winners)
            return Differs("\"" + line() + "\" comes after a replacement");
        if (entry.replaces != 0) {
            if (entry.replaces == entry.number)
                return Differs("\"" + line() + "\" replaces itself");
            if (entry.replaces > entry.number)
                return Differs("\"" + line() + "\" replaces a line that comes after it");
            if (replaced[entry.replaces])
                return Differs("\"" + line() + "\" replaces a winner that was already replaced");
            replaced[entry.replaces] = true;
        }
    }
    // Replacements use up competitors too: 3 winners and 2 replacements from 4 names make 5 draws,
    // one more than the list can give without repeats.
    if (!record_.allowDuplicates && entries.size() > names_.size())
        return Differs("the record draws " + Counted(entries.size(), "time", "times") +
                       " without repeats from " + Counted(names_.size(), "competitor", "competitors"));
    return true;
}

bool Checker::CheckEntries() {
    const auto& entries = record_.entries;
    // Left empty when repeats are allowed; the code below touches it only when they are not.
    std::vector<bool> drawn(record_.allowDuplicates ? 0 : names_.size(), false);
    for (const DrawRecordEntry& entry : entries) {
        const auto line = [&entry] { return EntryLine(entry); };
        // Must stay ahead of the lines below, which use position - 1 as an index; 0 would wrap to
        // a huge one.
        if (entry.position == 0 || entry.position > names_.size())
            return Differs("\"" + line() + "\": the list has no position " + Decimal(entry.position));
        const std::string& listed = names_[entry.position - 1];
        if (listed != entry.name)
            return Differs("\"" + line() + "\": position " + Decimal(entry.position) + " of the list is \"" +
                           EscapeRecordText(listed) + "\"");
        // The index relies on CheckNumbering, which has shown that the replaced line comes
        // earlier. With repeats allowed nothing else stops a competitor from replacing itself.
        if (entry.replaces != 0 && entries[entry.replaces - 1].position == entry.position)
            return Differs("\"" + line() + "\" names the competitor of the line it replaces");
        if (!record_.allowDuplicates) {
            if (drawn[entry.position - 1])
                return Differs("\"" + line() + "\" was drawn twice in a draw without repeats");
            drawn[entry.position - 1] = true;
        }
    }
    return true;
}

// The seed of a record of format 2 is the randomness of its drand beacon: the
// SHA-256 of the signature. The signature itself is the network's BLS
// signature of the round, which tools/verify-draw.html checks.
bool Checker::CheckBeacon() {
    if (!record_.beacon)
        return true;
    const DrandBeacon& beacon = *record_.beacon;
    const std::string randomness = DrandRandomness(beacon);
    // The seed can be dereferenced because Run has returned already when the record has none.
    if (*record_.seed != randomness)
        return Differs("the seed is not the SHA-256 of the drand signature in the record (that is " +
                       randomness + "), so it is not the randomness of drand " + beacon.network + " round " +
                       Decimal(beacon.round));
    Say("Seed: the SHA-256 of the drand " + beacon.network + " signature of round " + Decimal(beacon.round) +
        " in the record. That signature is not checked here against the network's public key: "
        "tools/verify-draw.html checks it");
    return true;
}

bool Checker::CheckDraw() {
    const auto& entries = record_.entries;
    // Makes the casts below exact: CheckNumbering has shown that neither winnersAsked nor any
    // replaced number exceeds the count of entries.
    if (entries.size() > std::numeric_limits<uint32_t>::max())
        return Differs("the record lists more draws than any draw makes");
    std::vector<uint32_t> replaced;
    // The replaced numbers go in line order, because the draw is repeated in the order it was
    // made: first the winners, then one pick for each replacement.
    for (size_t i = record_.winnersAsked; i < entries.size(); ++i)
        replaced.push_back(static_cast<uint32_t>(entries[i].replaces));
    const auto k = static_cast<uint32_t>(record_.winnersAsked);
    const std::vector<uint32_t> picks =
        record_.tickets ? SeededTicketDrawWithReplacements(*record_.seed, record_.fingerprint, tickets_, k,
                                                           record_.allowDuplicates, replaced)
                        : SeededDrawWithReplacements(*record_.seed, record_.fingerprint, names_.size(), k,
                                                     record_.allowDuplicates, replaced);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string line = EntryLine(entries[i]);
        // picks runs parallel to the entries but counts from 0: pick 11 must stand in the record
        // as #12. The first line that differs ends the check; those before it stay in the report
        // as recomputed.
        if (entries[i].position != uint64_t{picks[i]} + 1)
            return Differs("\"" + line + "\": the seed draws #" + Decimal(uint64_t{picks[i]} + 1) + " " +
                           EscapeRecordText(names_[picks[i]]) + " here");
        Say(line + ": recomputed, the same");
    }
    return true;
}

DrawCheck Checker::Run() {
    // CheckNumbering has not run yet, so there may be fewer entries than winners asked. The min
    // keeps the subtraction from wrapping: 2 entries with 5 asked give 2 - 2 = 0 replacements.
    Say("Record: " + Counted(record_.winnersAsked, "winner", "winners") + " asked, repeats " +
        (record_.allowDuplicates ? "allowed" : "not allowed") + ", " +
        Counted(record_.entries.size() - std::min<size_t>(record_.entries.size(), record_.winnersAsked),
                "replacement", "replacements") +
        ", " +
        (record_.seed ? "public seed \"" + SeedText(*record_.seed) + "\"" : std::string(kSystemSource)));
    // The order matters: the list's size and fingerprint first, then the numbering, then the
    // positions, as later steps index with what earlier ones have bounded.
    if (!CheckList() || !CheckNumbering() || !CheckEntries())
        return check_;
    // A system draw gets the same checks of list, numbering and names, but has no seed to repeat
    // it from, so it ends with an outcome of its own instead of a match.
    if (!record_.seed) {
        Say("Every winner's position and name agree with the list, but the system random source cannot be "
            "replayed: nothing shows how these winners were chosen");
        check_.outcome = DrawCheck::Outcome::NotReplayable;
        return check_;
    }
    if (!CheckBeacon() || !CheckDraw())
        return check_;
    Say("The draw is reproduced exactly: same list, same seed, same winners");
    check_.outcome = DrawCheck::Outcome::Match;
    return check_;
}

} // namespace

DrawCheck VerifyDrawRecord(const DrawRecord& record, const NameList& list) {
    return Checker(record, list.names, list.tickets, &list).Run();
}

DrawCheck VerifyDrawRecord(const DrawRecord& record, const std::vector<std::string>& names) {
    // A names-only list has no counts. A ticket record checked against one or more names through
    // this overload therefore ends in CheckList as not being a ticket list.
    static const std::vector<uint64_t> kNone;
    return Checker(record, names, kNone, nullptr).Run();
}

DrawCheck VerifyDrawRecord(const DrawRecord& record, const std::vector<std::string>& names,
                           const std::vector<uint64_t>& tickets) {
    // Without a NameList there is no file, so the report gives no file digest and no note about
    // the file's bytes.
    return Checker(record, names, tickets, nullptr).Run();
}

} // namespace sortivo
