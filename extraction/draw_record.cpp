#include "extraction/draw_record.h"

#include "extraction/draw.h"
#include "extraction/seeded_draw.h"
#include "sortivo/version.h"
#include "textio/error.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unordered_map>

namespace sortivo {

namespace {

constexpr std::string_view kCheckLine =
    "Check: python3 verify_draw.py RECORD LIST, where LIST is the names-only list whose SHA-256 is the "
    "fingerprint (Sortivo's tools/verify_draw.py, explained in docs/verifiable-draws.md)";
constexpr std::string_view kSystemSource = "system, not replayable";
constexpr std::string_view kSeedSource = "public seed";

// Length of the well-formed UTF-8 sequence at the start of s and its code
// point, or 0 when the first byte does not start one.
size_t Utf8Sequence(std::string_view s, char32_t& codePoint) {
    const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    size_t length;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0; // no overlong forms
        if (b0 == 0xED)
            high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    codePoint = cp;
    return length;
}

bool HiddenCodePoint(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

std::string TimeText(const std::tm& t, long milliseconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milliseconds);
    return text;
}

void SplitTime(std::chrono::system_clock::time_point when, std::time_t& seconds, long& milliseconds) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch()).count();
    seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    milliseconds = static_cast<long>(ms - static_cast<long long>(seconds) * 1000);
}

std::string Decimal(uint64_t value) {
    return std::to_string(value);
}

// ---- reading ----------------------------------------------------------------

class RecordReader {
  public:
    explicit RecordReader(std::string_view text) : lines_(SplitTextLines(text)) {}

    DrawRecord Read();

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw Error("This is not a readable Sortivo draw record: line " + Decimal(current_) + ": " + what);
    }
    // The next line that is not blank, trimmed; nullopt at the end.
    std::optional<std::string_view> Next();
    std::string_view Field(std::string_view key);
    uint64_t Number(std::string_view text, std::string_view what);
    std::string Text(std::string_view text, std::string_view what);
    // "#position name" or "#position" (empty name).
    void PositionAndName(std::string_view text, DrawRecordEntry& entry);

    std::vector<std::string> lines_;
    size_t next_ = 0;
    size_t current_ = 0; // line number of the last line read, from 1
};

std::string_view Trimmed(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

std::optional<std::string_view> RecordReader::Next() {
    while (next_ < lines_.size()) {
        current_ = ++next_;
        const std::string_view line = Trimmed(lines_[next_ - 1]);
        if (!line.empty())
            return line;
    }
    current_ = lines_.size() + 1;
    return std::nullopt;
}

std::string_view RecordReader::Field(std::string_view key) {
    const auto line = Next();
    if (!line)
        Fail("the record ends before its \"" + std::string(key) + ":\" line");
    if (!line->starts_with(key) || line->substr(key.size(), 1) != ":")
        Fail("\"" + std::string(key) + ":\" was expected here");
    return Trimmed(line->substr(key.size() + 1));
}

uint64_t RecordReader::Number(std::string_view text, std::string_view what) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0'))
        Fail(std::string(what) + " is not a plain decimal number");
    return value;
}

std::string RecordReader::Text(std::string_view text, std::string_view what) {
    auto bytes = UnescapeRecordText(text);
    if (!bytes)
        Fail(std::string(what) + " has a \"%\" that is not followed by two hexadecimal digits");
    return std::move(*bytes);
}

void RecordReader::PositionAndName(std::string_view text, DrawRecordEntry& entry) {
    if (!text.starts_with('#'))
        Fail("the position (\"#\" and a number) is missing");
    text.remove_prefix(1);
    const size_t space = text.find(' ');
    entry.position = Number(text.substr(0, space), "the position");
    entry.name = space == std::string_view::npos ? std::string() : Text(text.substr(space + 1), "the name");
}

DrawRecord RecordReader::Read() {
    constexpr std::string_view kTitleStart = "Sortivo draw record, format ";
    for (;;) {
        const auto line = Next();
        if (!line)
            throw Error("This is not a Sortivo draw record: its first line, \"" +
                        std::string(kDrawRecordTitle) + "\", is missing");
        if (*line == kDrawRecordTitle)
            break;
        if (line->starts_with(kTitleStart))
            Fail("this is a record of format " + std::string(line->substr(kTitleStart.size())) +
                 ", which this version cannot read");
    }
    DrawRecord record;
    record.program = std::string(Field("Program"));
    record.localTime = std::string(Field("Local time"));
    record.utcTime = std::string(Field("UTC time"));
    record.competitors = Number(Field("Competitors"), "the number of competitors");
    const auto fingerprint = DigestFromHex(Field("Fingerprint (SHA-256)"));
    if (!fingerprint)
        Fail("the fingerprint is not 64 hexadecimal digits");
    record.fingerprint = *fingerprint;
    record.winnersAsked = Number(Field("Winners asked"), "the number of winners asked");
    if (record.winnersAsked == 0)
        Fail("a draw asks for at least one winner");
    const std::string_view repeats = Field("Repeats");
    if (repeats != "allowed" && repeats != "not allowed")
        Fail("\"Repeats:\" is \"allowed\" or \"not allowed\"");
    record.allowDuplicates = repeats == "allowed";
    const std::string_view source = Field("Random source");
    if (source == kSeedSource) {
        record.seed = Text(Field("Seed"), "the seed");
        if (record.seed->empty())
            Fail("the seed is empty");
    } else if (source != kSystemSource) {
        Fail("\"Random source:\" is \"" + std::string(kSeedSource) + "\" or \"" + std::string(kSystemSource) +
             "\"");
    }

    while (const auto line = Next()) {
        if (line->starts_with("Check:"))
            break;
        DrawRecordEntry entry;
        std::string_view rest;
        if (line->starts_with("Winner ")) {
            const size_t colon = line->find(": ");
            if (colon == std::string_view::npos)
                Fail("a winner line reads \"Winner N: #P name\"");
            entry.number = Number(line->substr(7, colon - 7), "the winner's number");
            rest = line->substr(colon + 2);
        } else if (line->starts_with("Replacement ")) {
            const size_t forWinner = line->find(" for winner ");
            const size_t colon = line->find(": ");
            if (forWinner == std::string_view::npos || colon == std::string_view::npos || colon < forWinner)
                Fail("a replacement line reads \"Replacement N for winner R: #P name\"");
            entry.number = Number(line->substr(12, forWinner - 12), "the replacement's number");
            entry.replaces =
                Number(line->substr(forWinner + 12, colon - forWinner - 12), "the replaced number");
            if (entry.replaces == 0)
                Fail("lines are numbered from 1");
            rest = line->substr(colon + 2);
        } else {
            Fail("a \"Winner\", \"Replacement\" or \"Check:\" line was expected here");
        }
        PositionAndName(rest, entry);
        record.entries.push_back(std::move(entry));
    }
    return record;
}

std::string EntryLine(const DrawRecordEntry& entry) {
    std::string line;
    detail::AppendEntryLine(line, entry.number, entry.replaces, entry.position, entry.name);
    return line;
}

void AppendDecimal(std::string& out, uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

} // namespace

void AppendRecordText(std::string& out, std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // A run of bytes written as they are: printable ASCII but "%", and
        // spaces not at either end.
        size_t plain = i;
        while (plain < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[plain]);
            if (b > 0x20 && b < 0x7F && b != '%')
                ++plain;
            else if (b == ' ' && plain != 0 && plain + 1 != bytes.size())
                ++plain;
            else
                break;
        }
        out.append(bytes.data() + i, plain - i);
        i = plain;
        if (i == bytes.size())
            break;
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            AppendEscaped(out, byte);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t length = Utf8Sequence(bytes.substr(i), cp);
        if (length == 0) {
            AppendEscaped(out, byte);
            ++i;
            continue;
        }
        for (size_t j = 0; j < length; ++j) {
            if (HiddenCodePoint(cp))
                AppendEscaped(out, static_cast<unsigned char>(bytes[i + j]));
            else
                out += bytes[i + j];
        }
        i += length;
    }
}

std::string EscapeRecordText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendRecordText(out, bytes);
    return out;
}

std::optional<std::string> UnescapeRecordText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string RecordLocalTime(std::chrono::system_clock::time_point when) {
    std::time_t seconds;
    long milliseconds;
    SplitTime(when, seconds, milliseconds);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const long offset = local.tm_gmtoff / 60;
    const long hours = (offset < 0 ? -offset : offset) / 60, minutes = (offset < 0 ? -offset : offset) % 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, " (UTC%c%02ld:%02ld)", offset < 0 ? '-' : '+', hours, minutes);
    return TimeText(local, milliseconds) + zone;
}

std::string RecordUtcTime(std::chrono::system_clock::time_point when) {
    std::time_t seconds;
    long milliseconds;
    SplitTime(when, seconds, milliseconds);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return TimeText(utc, milliseconds);
}

namespace detail {

DrawRecord MakeDrawRecordHead(const DrawSession& draw, const Sha256Digest& fingerprint,
                              const std::optional<std::string>& seed,
                              std::chrono::system_clock::time_point when) {
    DrawRecord record;
    record.program = "Sortivo " + std::string(kVersion);
    record.localTime = RecordLocalTime(when);
    record.utcTime = RecordUtcTime(when);
    record.competitors = draw.PoolSize();
    record.fingerprint = fingerprint;
    record.winnersAsked = draw.WinnersAsked();
    record.allowDuplicates = draw.AllowDuplicates();
    record.seed = seed;
    return record;
}

const std::vector<uint32_t>& DrawPicks(const DrawSession& draw) {
    return draw.Picks();
}

uint64_t ReplacedRank(const DrawSession& draw, size_t replacement) {
    return draw.ReplacedRanks().at(replacement);
}

} // namespace detail

namespace detail {

void AppendEntryLine(std::string& out, uint64_t number, uint64_t replaces, uint64_t position,
                     std::string_view name) {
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
    if (!name.empty()) {
        out += ' ';
        AppendRecordText(out, name);
    }
}

void AppendRecordHead(std::string& out, const DrawRecord& record) {
    const auto line = [&out](std::string_view key, std::string_view value) {
        out += key;
        out += value;
        out += "\r\n";
    };
    line(kDrawRecordTitle, "");
    line("Program: ", record.program);
    line("Local time: ", record.localTime);
    line("UTC time: ", record.utcTime);
    line("Competitors: ", Decimal(record.competitors));
    line("Fingerprint (SHA-256): ", DigestToHex(record.fingerprint));
    line("Winners asked: ", Decimal(record.winnersAsked));
    line("Repeats: ", record.allowDuplicates ? "allowed" : "not allowed");
    if (record.seed) {
        line("Random source: ", kSeedSource);
        out += "Seed: ";
        AppendRecordText(out, *record.seed);
        out += "\r\n";
    } else {
        line("Random source: ", kSystemSource);
    }
}

void AppendRecordEnd(std::string& out) {
    out += kCheckLine;
    out += "\r\n";
}

void SaveRecordText(const std::string& path, std::string_view text) {
    SafeFileWriter out(path);
    out.Write(text);
    out.Commit();
}

RecordFile::RecordFile(const std::string& path) : out_(std::make_unique<SafeFileWriter>(path)) {}

RecordFile::~RecordFile() = default;

void RecordFile::WriteIfLong() {
    constexpr size_t kPiece = 1 << 16;
    if (piece_.size() >= kPiece) {
        out_->Write(piece_);
        piece_.clear();
    }
}

void RecordFile::Commit() {
    out_->Write(piece_);
    piece_.clear();
    out_->Commit();
}

} // namespace detail

std::string FormatDrawRecord(const DrawRecord& record) {
    std::string text;
    detail::AppendRecordHead(text, record);
    for (const DrawRecordEntry& entry : record.entries) {
        detail::AppendEntryLine(text, entry.number, entry.replaces, entry.position, entry.name);
        text += "\r\n";
    }
    detail::AppendRecordEnd(text);
    return text;
}

void SaveDrawRecord(const std::string& path, const DrawRecord& record) {
    detail::SaveRecordText(path, FormatDrawRecord(record));
}

DrawRecord ParseDrawRecord(std::string_view text) {
    return RecordReader(text).Read();
}

DrawRecord ReadDrawRecord(const std::string& path) {
    std::string text;
    ReadTextLines(path, [&text](std::string_view line) {
        text += line;
        text += '\n';
    });
    return ParseDrawRecord(text);
}

namespace {

class Checker {
  public:
    Checker(const DrawRecord& record, const std::vector<std::string>& names)
        : record_(record), names_(names) {}
    DrawCheck Run();

  private:
    bool Differs(std::string line) {
        check_.report.push_back("DIFFERENT: " + std::move(line));
        check_.outcome = DrawCheck::Outcome::Differs;
        return false;
    }
    void Say(std::string line) { check_.report.push_back(std::move(line)); }
    bool CheckList();
    bool CheckNumbering();
    bool CheckEntries();
    bool CheckDraw();

    const DrawRecord& record_;
    const std::vector<std::string>& names_;
    DrawCheck check_;
};

bool Checker::CheckList() {
    if (record_.competitors != names_.size())
        return Differs("the record counts " + Decimal(record_.competitors) + " competitors, the list has " +
                       Decimal(names_.size()) + " names");
    const Sha256Digest fingerprint = CompetitorFingerprint(names_);
    if (fingerprint != record_.fingerprint)
        return Differs("the list's fingerprint is " + DigestToHex(fingerprint) + ", the record's is " +
                       DigestToHex(record_.fingerprint));
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
        const auto [it, added] = seen.try_emplace(names_[i], i);
        if (!added)
            return Differs("the list names \"" + EscapeRecordText(names_[i]) + "\" twice (lines " +
                           Decimal(it->second + 1) + " and " + Decimal(i + 1) +
                           "); Sortivo's pool never holds a name twice");
    }
    Say("List: " + Decimal(names_.size()) + " names, fingerprint " + DigestToHex(fingerprint) +
        ", as in the record");
    return true;
}

bool Checker::CheckNumbering() {
    const auto& entries = record_.entries;
    size_t winners = 0;
    while (winners < entries.size() && entries[winners].replaces == 0)
        ++winners;
    if (winners != record_.winnersAsked)
        return Differs("the record asks for " + Decimal(record_.winnersAsked) + " winners but lists " +
                       Decimal(winners));
    std::vector<bool> replaced(entries.size() + 1, false);
    for (size_t i = 0; i < entries.size(); ++i) {
        const DrawRecordEntry& entry = entries[i];
        const auto line = [&entry] { return EntryLine(entry); };
        if (entry.number != i + 1)
            return Differs("\"" + line() + "\" should be numbered " + Decimal(i + 1));
        if (entry.replaces == 0 && i >= winners)
            return Differs("\"" + line() + "\" comes after a replacement");
        if (entry.replaces != 0) {
            if (entry.replaces >= entry.number)
                return Differs("\"" + line() + "\" replaces a line that comes after it");
            if (replaced[entry.replaces])
                return Differs("\"" + line() + "\" replaces a winner that was already replaced");
            replaced[entry.replaces] = true;
        }
    }
    if (!record_.allowDuplicates && entries.size() > names_.size())
        return Differs("the record draws " + Decimal(entries.size()) + " times without repeats from " +
                       Decimal(names_.size()) + " competitors");
    return true;
}

bool Checker::CheckEntries() {
    std::vector<bool> drawn(record_.allowDuplicates ? 0 : names_.size(), false);
    for (const DrawRecordEntry& entry : record_.entries) {
        const auto line = [&entry] { return EntryLine(entry); };
        if (entry.position == 0 || entry.position > names_.size())
            return Differs("\"" + line() + "\": the list has no position " + Decimal(entry.position));
        const std::string& listed = names_[entry.position - 1];
        if (listed != entry.name)
            return Differs("\"" + line() + "\": position " + Decimal(entry.position) + " of the list is \"" +
                           EscapeRecordText(listed) + "\"");
        if (!record_.allowDuplicates) {
            if (drawn[entry.position - 1])
                return Differs("\"" + line() + "\" was drawn twice in a draw without repeats");
            drawn[entry.position - 1] = true;
        }
    }
    return true;
}

bool Checker::CheckDraw() {
    const auto& entries = record_.entries;
    if (entries.size() > std::numeric_limits<uint32_t>::max())
        return Differs("the record lists more draws than any draw makes");
    const std::vector<uint32_t> picks =
        SeededDraw(*record_.seed, record_.fingerprint, names_.size(), static_cast<uint32_t>(entries.size()),
                   record_.allowDuplicates);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string line = EntryLine(entries[i]);
        if (entries[i].position != uint64_t{picks[i]} + 1)
            return Differs("\"" + line + "\": the seed draws #" + Decimal(uint64_t{picks[i]} + 1) + " " +
                           EscapeRecordText(names_[picks[i]]) + " here");
        Say(line + ": recomputed, the same");
    }
    return true;
}

DrawCheck Checker::Run() {
    Say("Record: " + Decimal(record_.winnersAsked) + " winners asked, repeats " +
        (record_.allowDuplicates ? "allowed" : "not allowed") + ", " +
        Decimal(record_.entries.size() - std::min<size_t>(record_.entries.size(), record_.winnersAsked)) +
        " replacements, " +
        (record_.seed ? "public seed \"" + EscapeRecordText(*record_.seed) + "\""
                      : std::string(kSystemSource)));
    if (!CheckList() || !CheckNumbering() || !CheckEntries())
        return check_;
    if (!record_.seed) {
        Say("Every winner's position and name agree with the list, but the system random source cannot be "
            "replayed: nothing shows how these winners were chosen");
        check_.outcome = DrawCheck::Outcome::NotReplayable;
        return check_;
    }
    if (!CheckDraw())
        return check_;
    Say("The draw is reproduced exactly: same list, same seed, same winners");
    check_.outcome = DrawCheck::Outcome::Match;
    return check_;
}

} // namespace

DrawCheck VerifyDrawRecord(const DrawRecord& record, const std::vector<std::string>& names) {
    return Checker(record, names).Run();
}

} // namespace sortivo
