#pragma once

#include "extraction/fingerprint.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

class DrawSession;
class SafeFileWriter;

// A draw record: what a draw was made from and what it gave, as plain UTF-8
// text that can be pasted into a forum post and read back by a program.
//
//   Sortivo draw record, format 1
//   Program: Sortivo 2.0
//   Local time: 2026-12-15 09:31:05.042 (UTC+01:00)
//   UTC time: 2026-12-15 08:31:05.042
//   Competitors: 5
//   Fingerprint (SHA-256): <64 lower-case hex digits>
//   Winners asked: 3
//   Repeats: not allowed                      (or: allowed)
//   Random source: public seed                (or: system, not replayable)
//   Seed: <the seed text>                     (public seed only)
//   Winner 1: #4 Ann                          (one per winner asked, in order)
//   Replacement 4 for winner 2: #1 Dan        (one per replacement, in order)
//   Check: ...                                (how to check it, one line)
//
// "#4" is the competitor's position in the pool and in the names-only list,
// counting from 1. Names and the seed are written as record text (see
// EscapeRecordText). Lines end with CR LF.
//
// Reading is lenient about what a forum does to a post: lines may end with
// LF, CR LF or CR; blanks around a line and empty lines are ignored; text
// before the first line and after the "Check:" line is ignored.

inline constexpr std::string_view kDrawRecordTitle = "Sortivo draw record, format 1";

struct DrawRecordEntry {
    uint64_t number = 0;   // the line's number in the winners box, from 1
    uint64_t position = 0; // in the pool, from 1
    std::string name;
    uint64_t replaces = 0; // the number of the line it replaces; 0 for a winner asked
};

struct DrawRecord {
    std::string program; // "Sortivo 2.0"
    std::string localTime;
    std::string utcTime;
    uint64_t competitors = 0;
    Sha256Digest fingerprint{};
    uint64_t winnersAsked = 0;
    bool allowDuplicates = false;
    std::optional<std::string> seed; // empty: the system random source
    std::vector<DrawRecordEntry> entries;
};

// Record text: UTF-8 as it is, except that these bytes are written as "%" and
// two upper-case hex digits: "%" itself; control bytes (below 0x20, and 0x7F);
// every byte that is not part of well-formed UTF-8; the bytes of the C1
// controls (U+0080..U+009F), of the line and paragraph separators
// (U+2028, U+2029), of the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) and of U+FEFF; and a space at the very
// start or end. Decoding turns every "%" with two hex digits (either case)
// into that byte and keeps every other byte; a "%" without them is an error.
std::string EscapeRecordText(std::string_view bytes);
std::optional<std::string> UnescapeRecordText(std::string_view text);

// "yyyy-mm-dd hh:mm:ss.zzz (UTC+hh:mm)" in local time, and the same instant in
// UTC without the offset.
std::string RecordLocalTime(std::chrono::system_clock::time_point when);
std::string RecordUtcTime(std::chrono::system_clock::time_point when);

// A record of a finished draw. nameAt(i) gives pool entry i's bytes; `seed` is
// empty for the system random source.
template <class NameAt>
DrawRecord MakeDrawRecord(const DrawSession& draw, const Sha256Digest& fingerprint,
                          const std::optional<std::string>& seed, std::chrono::system_clock::time_point when,
                          NameAt&& nameAt);

std::string FormatDrawRecord(const DrawRecord& record);
// Writes FormatDrawRecord's text; the file is replaced only when complete.
// Throws sortivo::Error with the user-facing message on failure.
void SaveDrawRecord(const std::string& path, const DrawRecord& record);
// The same for a finished draw, straight from the pool: MakeDrawRecord's
// record without copying the names first.
template <class NameAt>
void SaveDrawRecord(const std::string& path, const DrawSession& draw, const Sha256Digest& fingerprint,
                    const std::optional<std::string>& seed, std::chrono::system_clock::time_point when,
                    NameAt&& nameAt);

// Throws sortivo::Error naming the first line that is not as described above.
DrawRecord ParseDrawRecord(std::string_view text);
// Reads and parses the record file at path; throws sortivo::Error.
DrawRecord ReadDrawRecord(const std::string& path);

struct DrawCheck {
    enum class Outcome {
        Match,         // everything recomputed and equal
        Differs,       // the first difference is the last line of the report
        NotReplayable, // consistent with the list, but drawn from the system source
    };
    Outcome outcome = Outcome::Differs;
    std::vector<std::string> report; // UTF-8 lines, names as record text
};

// Checks a record against the names-only list it was drawn from: the count and
// fingerprint, the numbering, every winner's position and name, and, for a
// public seed, recomputes the draw and compares every pick.
DrawCheck VerifyDrawRecord(const DrawRecord& record, const std::vector<std::string>& names);

// ---- implementation ------------------------------------------------------

namespace detail {
DrawRecord MakeDrawRecordHead(const DrawSession& draw, const Sha256Digest& fingerprint,
                              const std::optional<std::string>& seed,
                              std::chrono::system_clock::time_point when);
const std::vector<uint32_t>& DrawPicks(const DrawSession& draw);
uint64_t ReplacedRank(const DrawSession& draw, size_t replacement);
void AppendRecordHead(std::string& out, const DrawRecord& record);
void AppendEntryLine(std::string& out, uint64_t number, uint64_t replaces, uint64_t position,
                     std::string_view name);
void AppendRecordEnd(std::string& out);
void SaveRecordText(const std::string& path, std::string_view text);

// A record file written a piece at a time, so a long record never sits whole
// in memory; replaced only on Commit(), like every saved file.
class RecordFile {
  public:
    explicit RecordFile(const std::string& path);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    std::string& Text() { return piece_; } // append here
    void WriteIfLong();                    // passes the text on once it is long enough
    void Commit();

  private:
    std::unique_ptr<SafeFileWriter> out_;
    std::string piece_;
};
} // namespace detail

template <class NameAt>
DrawRecord MakeDrawRecord(const DrawSession& draw, const Sha256Digest& fingerprint,
                          const std::optional<std::string>& seed, std::chrono::system_clock::time_point when,
                          NameAt&& nameAt) {
    DrawRecord record = detail::MakeDrawRecordHead(draw, fingerprint, seed, when);
    const std::vector<uint32_t>& picks = detail::DrawPicks(draw);
    record.entries.reserve(picks.size());
    for (size_t i = 0; i < picks.size(); ++i) {
        DrawRecordEntry entry;
        entry.number = i + 1;
        entry.position = uint64_t{picks[i]} + 1;
        entry.name = std::string(std::string_view(nameAt(picks[i])));
        entry.replaces = i < record.winnersAsked ? 0 : detail::ReplacedRank(draw, i - record.winnersAsked);
        record.entries.push_back(std::move(entry));
    }
    return record;
}

template <class NameAt>
void SaveDrawRecord(const std::string& path, const DrawSession& draw, const Sha256Digest& fingerprint,
                    const std::optional<std::string>& seed, std::chrono::system_clock::time_point when,
                    NameAt&& nameAt) {
    const DrawRecord head = detail::MakeDrawRecordHead(draw, fingerprint, seed, when);
    const std::vector<uint32_t>& picks = detail::DrawPicks(draw);
    detail::RecordFile file(path);
    detail::AppendRecordHead(file.Text(), head);
    for (size_t i = 0; i < picks.size(); ++i) {
        const uint64_t replaces =
            i < head.winnersAsked ? 0 : detail::ReplacedRank(draw, i - head.winnersAsked);
        detail::AppendEntryLine(file.Text(), i + 1, replaces, uint64_t{picks[i]} + 1,
                                std::string_view(nameAt(picks[i])));
        file.Text() += "\r\n";
        file.WriteIfLong();
    }
    detail::AppendRecordEnd(file.Text());
    file.Commit();
}

} // namespace sortivo
