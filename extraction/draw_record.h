#pragma once

#include "extraction/fingerprint.h"
#include "extraction/record_text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

class DrawSession;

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
// counting from 1. Names are written as record text (EscapeRecordText), the
// seed in its one visible form (SeedText). Lines end with CR LF.
//
// Reading is lenient about what a forum does to a post: lines may end with
// LF, CR LF or CR; blanks around a line, empty lines, a leading byte-order
// mark and other text before the title and after the "Check:" line are
// ignored. Nothing that looks like part of a record is: a second title, a
// record field outside the record, a 0x1A anywhere, or a seed not written in
// its visible form make the text unreadable.

inline constexpr std::string_view kDrawRecordTitle = "Sortivo draw record, format 1";
// Format 2 is format 1 with a drand beacon after the seed:
//   drand network: quicknet                   ("default" or "quicknet")
//   drand round: 1000
//   drand signature: <hex>
//   drand previous signature: <hex>           (the chained "default" network only)
inline constexpr std::string_view kDrawRecordTitleBeacon = "Sortivo draw record, format 2";
// Format 3 is a draw by tickets: format 1 (or 2, drand lines after the seed)
// with "Tickets: T" after "Competitors:", the fingerprint that of the ticket
// list ("count name" lines), and the draw weighted by tickets.
inline constexpr std::string_view kDrawRecordTitleTickets = "Sortivo draw record, format 3";

// The drand beacon a seed is the randomness of: the seed is the SHA-256 of
// the signature, as 64 lower-case hex digits.
struct DrandBeacon {
    std::string network; // "default" or "quicknet"
    uint64_t round = 0;
    std::string signature;         // bytes
    std::string previousSignature; // bytes; the chained network only
};

// A drand beacon as drand publishes it (https://api.drand.sh/<chain hash>/public/<round>,
// JSON): its values as given, each nullopt when the beacon lacks it.
struct PublishedDrandBeacon {
    std::string network;                          // "default", "quicknet", or empty: told by the signature
    std::optional<uint64_t> round;                // nullopt also when it is not a whole number
    std::optional<std::string> randomness;        // hex digits
    std::optional<std::string> signature;         // hex digits
    std::optional<std::string> previousSignature; // hex digits; the chained "default" network only
};

// The drand networks a record may name.
inline constexpr std::string_view kDrandNetworks = "default, quicknet";
// How every refusal of a pasted beacon begins.
inline constexpr std::string_view kBeaconRefusal = "This drand beacon cannot be drawn from: ";

// Checks a pasted beacon before anything is drawn from it: a known network
// (the one whose signature length it has, when none is named), a round from 1,
// signatures of the network's length, the previous signature exactly on the
// chained network, and the randomness being the SHA-256 of the signature.
// Throws sortivo::Error with the user-facing message.
DrandBeacon CheckPublishedBeacon(const PublishedDrandBeacon& published);

// A beacon's randomness, the seed of a draw from it: the SHA-256 of its
// signature, as 64 lower-case hex digits.
std::string DrandRandomness(const DrandBeacon& beacon);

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
    std::optional<uint64_t> tickets; // format 3: the tickets of all
    Sha256Digest fingerprint{};
    uint64_t winnersAsked = 0;
    bool allowDuplicates = false;
    std::optional<std::string> seed;   // empty: the system random source
    std::optional<DrandBeacon> beacon; // format 2: the drand beacon the seed comes from
    std::vector<DrawRecordEntry> entries;
};

// The largest record the checkers read: far beyond any draw's record.
inline constexpr size_t kMaxRecordBytes = size_t{64} << 20;

// "yyyy-mm-dd hh:mm:ss.zzz (UTC+hh:mm)" in local time, and the same instant in
// UTC without the offset.
std::string RecordLocalTime(std::chrono::system_clock::time_point when);
std::string RecordUtcTime(std::chrono::system_clock::time_point when);

// Saves the record of a finished draw, a piece at a time, straight from the
// pool: nameAt(i) gives pool entry i's bytes; `seed` is empty for the system
// random source. A seed that is a drand beacon's randomness comes with the
// beacon (`beacon`), and the record is then of format 2; a draw by tickets
// writes format 3 (with the beacon's lines when it has one). The file is replaced
// only when complete. Throws sortivo::Error with the user-facing message on
// failure.
void SaveDrawRecord(const std::string& path, const DrawSession& draw, const Sha256Digest& fingerprint,
                    const std::optional<std::string>& seed, std::chrono::system_clock::time_point when,
                    const std::function<std::string_view(uint32_t)>& nameAt,
                    const std::optional<DrandBeacon>& beacon = std::nullopt);

// Throws sortivo::Error naming the first line that is not as described above.
DrawRecord ParseDrawRecord(std::string_view text);
// Reads and parses the record file at path, refusing one larger than
// kMaxRecordBytes; throws sortivo::Error.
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
// public seed, replays the draw with its replacements and compares every pick.
// A list read from a file also says whether the file's own SHA-256 is the
// fingerprint.
DrawCheck VerifyDrawRecord(const DrawRecord& record, const NameList& list);
DrawCheck VerifyDrawRecord(const DrawRecord& record, const std::vector<std::string>& names);
// A record of format 3 against the ticket list's names and tickets.
DrawCheck VerifyDrawRecord(const DrawRecord& record, const std::vector<std::string>& names,
                           const std::vector<uint64_t>& tickets);

} // namespace sortivo
