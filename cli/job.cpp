/*
 * Does the work behind the commands: loads a profile into the settings, reads inputs into a pool,
 * prints the competitors or their fingerprint, draws winners, and checks a record against a list.
 * AddInputs comes before the steps that use a pool, as it also sets the exclusions and the ticket
 * mode. A pool with tickets goes its own way in the listing, the fingerprint and the draw. File
 * errors pass through RethrowNaming, which adds the file's name unless the error has it already.
 */
#include "cli/job.h"

#include "cli/output.h"
#include "competitors/table_file.h"
#include "extraction/draw.h"
#include "extraction/draw_record.h"
#include "extraction/random_source.h"
#include "extraction/seeded_draw.h"
#include "extraction/ticket_draw.h"
#include "settings/settings_profile.h"
#include "textio/error.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sortivo::cli {

namespace {

// A profile load applies itself here, value by value, as it does to the window.
class SettingsInto final : public SettingsTarget {
  public:
    explicit SettingsInto(JobSettings& settings) : s_(settings) {}

    void SetParseFrom(std::string value) override { s_.patterns.from = std::move(value); }
    void SetParseTo(std::string value) override { s_.patterns.to = std::move(value); }
    void SetHowManyWinners(int value) override {
        // A number out of range is pulled to the nearest limit, where -n would refuse it: with
        // limits of 1 and 99999, 0 becomes 1 and 100000 becomes 99999.
        s_.howManyWinners = std::clamp(value, kMinWinners, kMaxWinners);
    }
    void SetAllowDuplicateWinners(bool value) override { s_.allowDuplicateWinners = value; }
    void SetEnableVisualEffect(bool) override {} // nothing to flash on a terminal
    void SetRepeatsAreTickets(bool value) override { s_.repeatsAreTickets = value; }
    void ClearExcludedCompetitors() override { s_.excludedLines.clear(); }
    void SetExcludedCompetitors(std::vector<std::string> lines) override {
        s_.excludedLines = std::move(lines);
    }
    void SetTableNameColumn(std::string value) override { s_.tableColumn = std::move(value); }
    void SetTableTicketColumn(std::string value) override { s_.ticketColumn = std::move(value); }
    void SetTableSeparator(std::string value) override {
        // An unknown text becomes 0 here and does not stop the load.
        s_.tableSeparator = SeparatorFromText(value).value_or(0);
    }

  private:
    // Borrowed: the settings must outlive this object, as they do in LoadProfile.
    JobSettings& s_;
};

// The message of a failure met on a named file, with the file's name.
[[noreturn]] void RethrowNaming(const Error& error, std::string_view path) {
    // Call this only from inside a catch handler. The bare throw passes on the exception in flight
    // with its own type; with none in flight it would end the program.
    if (dynamic_cast<const NamedFileError*>(&error))
        throw; // it names the file already
    throw Error(std::string(error.what()) + ": \"" + std::string(path) + "\"");
}

} // namespace

void LoadProfile(const std::string& path, JobSettings& settings) {
    struct stat st {};
    // A path that cannot be looked up fails before the load begins, so the settings are still
    // untouched.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        // An empty path never reaches stat, so errno would hold some older value; it is treated as
        // a missing file. Otherwise errno is saved at once, before another call can change it.
        const int err = path.empty() ? ENOENT : errno;
        try {
            ThrowOpenError(err, path, FileAccess::Read);
        } catch (const Error& e) {
            RethrowNaming(e, path);
        }
    }
    SettingsInto target(settings);
    LoadSettingsFromFile(path, target);
}

std::vector<std::string> ReadExclusionFile(const std::string& path) {
    std::vector<std::string> lines;
    try {
        // Each line is copied into a string of its own, and nothing is filtered here, so an empty
        // line that arrives is kept.
        ReadTextLines(path, [&lines](std::string_view line) { lines.emplace_back(line); });
    } catch (const Error& e) {
        RethrowNaming(e, path);
    }
    return lines;
}

void AddInputs(const std::vector<std::string>& inputs, const JobSettings& settings, CompetitorPool& pool) {
    // Both go in ahead of the first name, so that they apply to all inputs alike.
    pool.CaptureExcludedCompetitors(settings.excludedLines);
    pool.SetRepeatsAreTickets(settings.repeatsAreTickets);
    // The inputs share one pool, in the order given. The first failure ends the loop, with the
    // names read before it still in the pool.
    for (const std::string& input : inputs) {
        try {
            // "-" is kept away from the path test, so standard input is a table only when
            // allTables is set.
            if (settings.allTables || (input != "-" && IsTablePath(input))) {
                // Thrown as a NamedFileError because the message holds the input's name; the
                // handler below then leaves it as it is.
                if (settings.tableColumn.empty())
                    throw NamedFileError("No name column for the table \"" + input +
                                         "\": give it with --column NAME|NUMBER");
                const TableRequest request{settings.tableColumn, settings.ticketColumn,
                                           settings.tableSeparator};
                if (input == "-")
                    ParseTableStream(STDIN_FILENO, "standard input", request, settings.patterns, pool);
                else
                    ParseTableFile(input, request, settings.patterns, pool);
            } else if (input == "-")
                ParseCompetitorStream(STDIN_FILENO, settings.patterns, pool, CountLines::No);
            else
                ParseCompetitorFile(input, settings.patterns, pool, nullptr, CountLines::No);
        } catch (const Error& e) {
            RethrowNaming(e, input == "-" ? "standard input" : input);
        }
    }
}

void WriteCompetitors(const CompetitorPool& pool, std::string_view lineEnd, Output& out) {
    // Asked once for the whole list, so every line has the same form: "3 Anna" when the pool has
    // tickets, "Anna" when it has none.
    const bool tickets = pool.HasTickets();
    for (size_t i = 0; i < pool.size(); ++i) {
        if (tickets) {
            out.Write(std::to_string(pool.TicketsAt(i)));
            out.Write(" ");
        }
        out.WriteLine(pool.at(i), lineEnd);
    }
    out.Flush();
}

Sha256Digest PoolFingerprint(const CompetitorPool& pool) {
    // The printed fingerprint, the seeded draw and the record all get theirs from this function,
    // so they agree for the same pool. Tickets are covered only when the pool has them.
    if (pool.HasTickets())
        return TicketListFingerprint(
            pool.size(), [&pool](size_t i) { return pool.at(i); },
            [&pool](size_t i) { return pool.TicketsAt(i); });
    return CompetitorFingerprint(pool.size(), [&pool](size_t i) { return pool.at(i); });
}

void WriteFingerprint(const CompetitorPool& pool, std::string_view lineEnd, Output& out) {
    out.Write("Competitors: " + std::to_string(pool.size()));
    out.Write(lineEnd);
    if (pool.HasTickets()) {
        out.Write("Tickets: " + std::to_string(pool.TotalTickets()));
        out.Write(lineEnd);
    }
    out.Write("Fingerprint (SHA-256): " + DigestToHex(PoolFingerprint(pool)));
    out.Write(lineEnd);
    out.Flush();
}

void DrawAndWrite(const CompetitorPool& pool, const DrawRequest& request,
                  std::chrono::system_clock::time_point now, std::string_view lineEnd, Output& out) {
    // Tested before anything is drawn, saved or written, so a refusal leaves no output and no
    // record behind.
    if (const std::string_view refusal =
            ExtractionRefusal(pool.size(), request.winners, request.allowDuplicates);
        !refusal.empty())
        throw Error(std::string(refusal));
    const std::string header = ExtractionHeader(LocalDateTimeAt(now), request.timeSeparator);
    auto nameAt = [&pool](uint32_t i) { return pool.at(i); };

    std::vector<uint32_t> picks;
    // A seed or a record calls for a DrawSession, from which the record can be saved. With
    // neither, the picks are drawn directly in the else branch and the fingerprint is never
    // computed.
    if (request.seed || !request.recordPath.empty()) {
        // The seeded source takes the fingerprint and the repeat mode along with the seed, so the
        // same seed over another list is not the same input. The fingerprint must therefore be
        // ready before the source is made.
        const Sha256Digest fingerprint = PoolFingerprint(pool);
        std::unique_ptr<RandomSource> source;
        if (request.seed)
            source =
                std::make_unique<SeededRandomSource>(*request.seed, fingerprint, request.allowDuplicates);
        else
            source = std::make_unique<SystemRandomSource>();
        // Only one arm runs, so the source is moved once. A ticket draw is marked Replayable only
        // with a seed; one that is merely recorded is marked System.
        const DrawSession draw =
            pool.HasTickets()
                ? DrawSession(std::move(source), pool.SharedTickets(), request.winners,
                              request.allowDuplicates,
                              request.seed ? TicketDraw::Replayable : TicketDraw::System)
                : DrawSession(std::move(source), pool.size(), request.winners, request.allowDuplicates);
        // Saved before the first line is written: if saving fails, the error leaves with no
        // winners printed.
        if (!request.recordPath.empty()) {
            try {
                SaveDrawRecord(request.recordPath, draw, fingerprint, request.seed, now, nameAt,
                               request.beacon);
            } catch (const Error& e) {
                RethrowNaming(e, request.recordPath);
            }
        }
        picks = draw.Picks();
    } else {
        SystemRandomSource source;
        picks = pool.HasTickets()
                    ? DrawTicketWinnersFast(source, pool.Tickets(), request.winners, request.allowDuplicates)
                    : DrawWinners(source, pool.size(), request.winners, request.allowDuplicates);
    }

    if (!request.plain) {
        out.Write(header);
        out.Write(lineEnd);
    }
    // The winners stand anywhere in a large pool: their places and names are
    // asked for a few winners ahead, so that the misses overlap.
    constexpr size_t kPlaceAhead = 16, kNameAhead = 8;
    for (size_t i = 0; i < std::min(picks.size(), kPlaceAhead); ++i)
        pool.PrefetchAt(picks[i]);
    std::string line;
    for (size_t rank = 1; rank <= picks.size(); ++rank) {
        // Each turn asks for one place and one name further on. At rank 1 these are the picks at
        // index 16 and 8, the places 0 to 15 having been asked for above. With 20 picks the last
        // place, index 19, is asked for at rank 4; after that the test keeps the look-ahead inside
        // the list.
        if (rank - 1 + kPlaceAhead < picks.size())
            pool.PrefetchAt(picks[rank - 1 + kPlaceAhead]);
        if (rank - 1 + kNameAhead < picks.size())
            pool.PrefetchNameAt(picks[rank - 1 + kNameAhead]);
        if (request.plain) {
            out.WriteLine(pool.at(picks[rank - 1]), lineEnd);
            continue;
        }
        // One buffer serves all lines, so it must be emptied first or the previous winner would be
        // printed again.
        line.clear();
        AppendNumberedLine(line, rank, pool.at(picks[rank - 1]));
        out.WriteLine(line, lineEnd);
    }
    out.Flush();
}

Verdict VerifyRecord(const std::string& recordPath, const std::string& listPath,
                     std::vector<std::string>& report) {
    DrawRecord record;
    try {
        record = ReadDrawRecord(recordPath);
    } catch (const Error& e) {
        RethrowNaming(e, recordPath);
    }
    // The record has to be read first: it tells whether the list holds tickets and how many
    // competitors to expect.
    NameList list;
    try {
        // More names than the record counts only need counting to "more".
        list = record.tickets ? ReadTicketList(listPath, record.competitors)
                              : ReadNameList(listPath, record.competitors);
    } catch (const Error& e) {
        RethrowNaming(e, listPath);
    }
    DrawCheck check = VerifyDrawRecord(record, list);
    // Handed over for every outcome, a mismatch included. When reading either file throws, the
    // caller's report is left unchanged.
    report = std::move(check.report);
    // An outcome without a case of its own would end as Differs, not as Holds.
    switch (check.outcome) {
    case DrawCheck::Outcome::Match:
        return Verdict::Holds;
    case DrawCheck::Outcome::NotReplayable:
        return Verdict::NotReplayable;
    case DrawCheck::Outcome::Differs:
        break;
    }
    return Verdict::Differs;
}

} // namespace sortivo::cli
