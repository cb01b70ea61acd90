#pragma once

#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

class ReadProgress;

// Table files: CSV and TSV as spreadsheets, office suites, form and chat
// exporters write them, read by RFC 4180 (fields in double quotes may hold
// separators and line breaks, "" is a quote inside them). The first row is
// the header; every row after it gives at most one name, the cell of the
// name column. A leading UTF-8 byte-order mark and a first line "sep=X" (as
// an office suite writes it) are understood; lines end at CR LF, LF or CR;
// blank lines are passed over. Cells are bytes, as they stand in the file.
//
// A name is one line everywhere else, so each line break inside the name's
// cell (CR LF, LF or CR) becomes one space. The patterns, when set, then cut
// the name out of that one-line value as they cut it out of a line.

// Whether `path` names a table by its extension: .csv or .tsv, any case.
bool IsTablePath(std::string_view path);

// The separator as the profile and the command line spell it: "," ";" or
// "tab" (also "\t", "comma", "semicolon"); the empty text is 0, found from the
// file. Nothing for any other text.
std::optional<char> SeparatorFromText(std::string_view text);
std::string SeparatorText(char separator); // "," ";" "tab", "" for 0

// The column `choice` names in `header`, from 0: the first header cell equal
// to it, else a column number from 1 (decimal digits) within the header.
std::optional<size_t> FindTableColumn(const std::vector<std::string>& header, std::string_view choice);

// `cell` with each line break (CR LF, LF, CR) made one space.
std::string OneLineCell(std::string_view cell);

// What to read from a table.
struct TableRequest {
    std::string column;      // the name column: a header cell, else a number from 1
    std::string otherColumn; // another column handed with each row (a count); empty: none
    char separator = 0;      // ',', ';' or '\t'; 0: found from the file
};

// One row after the header.
struct TableRow {
    std::string_view name;  // the name column's cell, made one line
    std::string_view other; // the other column's cell as it is, when one was asked for
    uint64_t line = 0;      // the file's line the row starts on, from 1
};

// The rows of one read, in file order; valid until the next read.
class TableRowSink {
  public:
    virtual ~TableRowSink() = default;
    virtual void Rows(const TableRow* rows, size_t count) = 0;
};

// The header and the first rows of a table, for choosing the name column.
struct TablePreview {
    char separator = ',';
    std::vector<std::string> header;            // cells made one line
    std::vector<std::vector<std::string>> rows; // cells made one line
};

// Reads the table at `path` and hands every row after the header to `sink`,
// a read block at a time. `displayName` is what messages call the file. A
// malformed table (an unclosed quote, a quote inside a field that is not
// quoted, a row with fewer columns than the header) and a name column not in
// the header throw a NamedFileError that names the file and the line where
// the bad row starts; file failures throw sortivo::Error as text files do;
// ReadCancelled when `progress` stops the read. Either way the rows handed
// over before stay handed over.
void ReadTableFile(const std::string& path, const TableRequest& request, TableRowSink& sink,
                   ReadProgress* progress = nullptr);
// The same from a descriptor already open (standard input); it stays open.
void ReadTableStream(int fd, std::string_view displayName, const TableRequest& request, TableRowSink& sink,
                     ReadProgress* progress = nullptr);

namespace detail {
// The side-by-side reading ReadTableFile gives a large file, with the size of
// its windows and the pieces of each given, for tests to cut small tables.
void ReadTableInPieces(const std::string& path, const TableRequest& request, TableRowSink& sink,
                       size_t window, unsigned pieces);
} // namespace detail

// The header and up to `rows` rows after it (0: the header only); reads no
// more of the file than they take. Throws as ReadTableFile does, but a row after the first `rows`
// is never looked at, and the column is not checked.
TablePreview PreviewTableFile(const std::string& path, char separator, size_t rows);

// "Add competitors" from a table: every row's name cell, cut with the
// patterns, offered to the pool. ParseSummary::lines counts the rows after
// the header. Throws as ReadTableFile does; the names offered before stay.
//
// With request.otherColumn set, that column is the ticket column: each row
// gives its name as many tickets as its cell says (CompetitorPool::
// AddCompetitorTickets), whatever the pool's repeats setting, so that a name
// on several rows holds the sum of their counts. The cell is a whole number
// in decimal digits, blanks at either end allowed; 0 is no entry for that row
// (counted as a row without a name). Anything else, the empty cell too, and a
// total past kMaxTotalTickets throw a NamedFileError naming the file and the
// line the row starts on; the rows before it stay in the pool.
ParseSummary ParseTableFile(const std::string& path, const TableRequest& request,
                            const ParsePatterns& patterns, CompetitorPool& pool,
                            ReadProgress* progress = nullptr);
ParseSummary ParseTableStream(int fd, std::string_view displayName, const TableRequest& request,
                              const ParsePatterns& patterns, CompetitorPool& pool);

} // namespace sortivo
