#pragma once

#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "extraction/draw_record.h"
#include "extraction/fingerprint.h"
#include "extraction/winners_list.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo::cli {

class Output;

// What a command takes from the window's Settings box: a profile fills it,
// options given on the command line then replace single values.
struct JobSettings {
    ParsePatterns patterns;
    std::vector<std::string> excludedLines; // as the excluded-competitors box holds them
    std::optional<int> howManyWinners;      // 1..99999 once set
    bool allowDuplicateWinners = false;
    // Table inputs: .csv and .tsv files, or every input with allTables.
    std::string tableColumn; // the name column: a header cell, else a number from 1
    char tableSeparator = 0; // 0: found from each table
    bool allTables = false;
    bool repeatsAreTickets = false; // "Repeats are extra tickets"
    // The ticket column of tables (--ticket-column): each row gives its name
    // as many tickets as its cell says, whatever repeatsAreTickets; empty: none.
    std::string ticketColumn;
};

// The spin box's bounds.
inline constexpr int kMinWinners = 1;
inline constexpr int kMaxWinners = 99999;

// Applies a profile as the window's "Load" does, with the same reader and the
// same messages; the winner count is brought within the spin box's bounds. A
// profile that does not exist is an error here ("File not found"): a mistyped
// name must not run a draw on empty settings.
void LoadProfile(const std::string& path, JobSettings& settings);

// The lines of a file of names to leave out, one per line, by the rules of a
// text line file; an empty line leaves out the empty name.
std::vector<std::string> ReadExclusionFile(const std::string& path);

// "Add competitors" for each input in order, "-" being standard input: the
// exclusion snapshot, then every line cut with the patterns and offered to the
// pool; a table gives the cell of its name column on each row instead, with
// the tickets of its ticket column when there is one. A failure names the
// input it met.
void AddInputs(const std::vector<std::string>& inputs, const JobSettings& settings, CompetitorPool& pool);

// The names, one per line, in pool order; once a competitor holds more than
// one ticket, the ticket list instead ("tickets name" lines), which is what
// the fingerprint covers.
void WriteCompetitors(const CompetitorPool& pool, std::string_view lineEnd, Output& out);

struct DrawRequest {
    uint32_t winners = 1;
    bool allowDuplicates = false;
    bool plain = false; // names only, no header or numbers
    char timeSeparator = ':';
    std::optional<std::string> seed;   // a public value: the replayable draw
    std::optional<DrandBeacon> beacon; // the drand beacon the seed is the randomness of
    std::string recordPath;            // where to save the draw record; empty: none
};

// The fingerprint of the pool: what the names-only list (`extract --crlf`)
// hashes to with sha256sum; the ticket list's when some competitor holds more
// than one ticket.
Sha256Digest PoolFingerprint(const CompetitorPool& pool);

// "Competitors: N" ("Tickets: T" after it for a draw by tickets) and
// "Fingerprint (SHA-256): <hex>", as a draw record has them.
void WriteFingerprint(const CompetitorPool& pool, std::string_view lineEnd, Output& out);

// "Make extractions": the header stamped with `now`, taken before the picks,
// then one numbered line per winner. The picks come from the system's secure
// generator, or from the seeded generator for a public seed. A draw record,
// when asked for, is saved whole before anything is printed. Throws
// sortivo::Error with the window's message when the draw is refused.
void DrawAndWrite(const CompetitorPool& pool, const DrawRequest& request,
                  std::chrono::system_clock::time_point now, std::string_view lineEnd, Output& out);

// How a record checked out against a names-only list.
enum class Verdict { Holds, Differs, NotReplayable };

// Reads a draw record and the names-only list it was drawn from and checks the
// one against the other; `report` gets the check's lines, the last one saying
// what differs when something does. Throws sortivo::Error when a file cannot
// be read or the record is not one.
Verdict VerifyRecord(const std::string& recordPath, const std::string& listPath,
                     std::vector<std::string>& report);

} // namespace sortivo::cli
