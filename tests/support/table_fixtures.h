#pragma once

// Small table files, one per export shape the program is meant to read, each
// with what reading it must give: the pool, the rows' other cell (the count a
// ticket column would take), row by row, and, when that cell is a count, the
// pool and tickets with it as the ticket column. Made up here.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TableFixture {
    const char* shape;             // the exporter it stands for
    const char* fileName;          // its name, which tells it is a table
    std::string bytes;             // the file
    std::string column;            // the name column as the organiser picks it
    std::string otherColumn;       // a count column; empty: none
    std::string separator;         // as given ("," ";" "tab"); empty: found from the file
    std::vector<std::string> pool; // the pool after reading it
    std::vector<std::pair<std::string, std::string>> rows; // every row's (name, other cell)
    // With otherColumn as the ticket column: every competitor and its tickets,
    // in pool order; empty when otherColumn is no count column.
    std::vector<std::pair<std::string, uint64_t>> tickets = {};
};

inline std::vector<TableFixture> TableFixtures() {
    return {
        // (a) A spreadsheet's form responses: LF, quoted answers holding
        // commas and line breaks, one person answering twice.
        {"form responses, by name",
         "Form responses 1.csv",
         "Timestamp,Email Address,\"Your name, as it should be read out\",Why do you want to win?\n"
         "2026/12/01 10:00:01 AM GMT+1,ann@example.org,Ann Lee,\"Because, well,\nI never win\"\n"
         "2026/12/01 10:05:12 AM GMT+1,bob@example.org,\"Bob \"\"Bobby\"\" Ray\",Just because\n"
         "2026/12/01 11:00:00 AM GMT+1,ann@example.org,Ann Lee,Again!\n"
         "2026/12/02 09:00:00 AM GMT+1,cy@example.org,\"Cy\nYoung\",\n",
         "Your name, as it should be read out",
         "",
         "",
         {"Ann Lee", "Bob \"Bobby\" Ray", "Cy Young"},
         {{"Ann Lee", ""}, {"Bob \"Bobby\" Ray", ""}, {"Ann Lee", ""}, {"Cy Young", ""}}},
        {"form responses, by e-mail address (column number)",
         "responses.CSV",
         "Timestamp,Email Address,Name\r\n"
         "2026/12/01 10:00,ann@example.org,Ann\r\n"
         "2026/12/01 10:01,bob@example.org,\"Bob\r\nB.\"\r\n"
         "2026/12/01 10:02,ann@example.org,Ann again\r\n",
         "2",
         "Name",
         "",
         {"ann@example.org", "bob@example.org"},
         {{"ann@example.org", "Ann"}, {"bob@example.org", "Bob\r\nB."}, {"ann@example.org", "Ann again"}}},
        // (b) An office suite's "CSV UTF-8": byte-order mark, CR LF, ';'.
        {"office suite, ';' and byte-order mark",
         "points.csv",
         "\xEF\xBB\xBFName;Team;Points\r\n"
         "Zo\xC3\xAB;Red;3\r\n"
         "\"Smith; John\";Blue;1\r\n"
         "\r\n"
         "Ann;Red;2\r\n",
         "Name",
         "Points",
         "",
         {"Zo\xC3\xAB", "Smith; John", "Ann"},
         {{"Zo\xC3\xAB", "3"}, {"Smith; John", "1"}, {"Ann", "2"}},
         {{"Zo\xC3\xAB", 3}, {"Smith; John", 1}, {"Ann", 2}}},
        {"office suite, a first line sep=,",
         "list.csv",
         "\xEF\xBB\xBFsep=,\r\n"
         "Name;Nick,Team\r\n"
         "Ann;A,Red\r\n"
         "Bob;B,Blue\r\n",
         "Name;Nick",
         "",
         "",
         {"Ann;A", "Bob;B"},
         {{"Ann;A", ""}, {"Bob;B", ""}}},
        // (c) A chat exporter: every field quoted, "" escapes, messages over
        // several lines.
        {"chat export",
         "general.csv",
         "\"AuthorID\",\"Author\",\"Date\",\"Content\",\"Attachments\",\"Reactions\"\n"
         "\"1001\",\"ann#0001\",\"2026-12-01T10:00:00+01:00\",\"I'm in!\",\"\",\"\"\n"
         "\"1002\",\"bob\",\"2026-12-01T10:01:00+01:00\",\"Count me "
         "in\n\"\"please\"\"\n\",\"\",\"\xF0\x9F\x8E\x89 (2)\"\n"
         "\"1001\",\"ann#0001\",\"2026-12-01T10:02:00+01:00\",\"again\",\"\",\"\"\n"
         "\"1003\",\"Cy \"\"the\"\" "
         "Kid\",\"2026-12-01T10:03:00+01:00\",\"\",\"https://cdn.example/y.png\",\"\"\n",
         "Author",
         "Reactions",
         "",
         {"ann#0001", "bob", "Cy \"the\" Kid"},
         {{"ann#0001", ""}, {"bob", "\xF0\x9F\x8E\x89 (2)"}, {"ann#0001", ""}, {"Cy \"the\" Kid", ""}}},
        // (d) Entry platforms: a row per entry action, worth some entries ...
        {"entry platform, a row per action",
         "entries.csv",
         "Entry ID,Name,Email,Action,Worth\n"
         "1,Ann,ann@example.org,Visit a page,1\n"
         "2,Ann,ann@example.org,Follow,3\n"
         "3,Bob,bob@example.org,Visit a page,1\n"
         "4, Bob ,bob@example.org,Refer a friend,5",
         "Name",
         "Worth",
         "",
         {"Ann", "Bob", " Bob "},
         {{"Ann", "1"}, {"Ann", "3"}, {"Bob", "1"}, {" Bob ", "5"}},
         {{"Ann", 4}, {"Bob", 1}, {" Bob ", 5}}},
        // ... or a row per entrant with the count of entries, tab separated.
        {"entry platform, a row per entrant",
         "entrants.tsv",
         "Name\tEmail\tEntries\n"
         "Ann\tann@example.org\t5\n"
         "\"Bob, Jr\"\tbob@example.org\t2\n"
         "Cy\tcy@example.org\t0\n",
         "Name",
         "Entries",
         "",
         {"Ann", "Bob, Jr", "Cy"},
         {{"Ann", "5"}, {"Bob, Jr", "2"}, {"Cy", "0"}},
         {{"Ann", 5}, {"Bob, Jr", 2}}},
        // ... or an export of a giveaway platform: every cell quoted, CR LF,
        // an entrant on two rows (two e-mail addresses), a count padded with
        // blanks or zeros, one with no entries, one holding a single ticket.
        {"entry platform, entrants with a count of entries",
         "giveaway-entrants.csv",
         "\"Name\",\"Email\",\"Entries\",\"Country\"\r\n"
         "\"Ann Lee\",\"ann@example.org\",\"12\",\"DE\"\r\n"
         "\"Bob\",\"bob@example.org\",\" 3 \",\"FR\"\r\n"
         "\"Cy\",\"cy@example.org\",\"0\",\"IT\"\r\n"
         "\"Ann Lee\",\"ann.lee@example.org\",\"1\",\"DE\"\r\n"
         "\"Dee\",\"dee@example.org\",\"007\",\"ES\"\r\n"
         "\"Eve\",\"eve@example.org\",\"1\",\"PT\"\r\n",
         "Name",
         "Entries",
         "",
         {"Ann Lee", "Bob", "Cy", "Dee", "Eve"},
         {{"Ann Lee", "12"}, {"Bob", " 3 "}, {"Cy", "0"}, {"Ann Lee", "1"}, {"Dee", "007"}, {"Eve", "1"}},
         {{"Ann Lee", 13}, {"Bob", 3}, {"Dee", 7}, {"Eve", 1}}},
        // Old Mac line ends, and a separator the organiser gives.
        {"CR line ends, separator given",
         "old.txt",
         "Name|x;Team\rAnn|1;Red\r\rBob|2;Blue\r",
         "1",
         "",
         ";",
         {"Ann|1", "Bob|2"},
         {{"Ann|1", ""}, {"Bob|2", ""}}},
    };
}

// Malformed tables: what is read before the bad row stays, and the message
// names the file and the line where that row starts.
struct MalformedTable {
    const char* what;
    std::string bytes;
    std::string column;
    std::vector<std::string> poolBefore; // the names read before the failure
    std::string message;                 // with %1 for the file's path
};

inline std::vector<MalformedTable> MalformedTables() {
    return {
        {"unclosed quote",
         "Name,Team\nAnn,Red\n\"Bob,Blue\nCy,Green\n",
         "Name",
         {"Ann"},
         "Unclosed quote in the row at line 3 of \"%1\""},
        {"unclosed quote after a cell over two lines, CR LF",
         "Name,Note\r\nAnn,\"one\r\ntwo\"\r\nBob,\"three\r\n",
         "Name",
         {"Ann"},
         "Unclosed quote in the row at line 4 of \"%1\""},
        {"row with too few columns",
         "Name,Team\nAnn,Red\nBob\nCy,Green\n",
         "Name",
         {"Ann"},
         "Too few columns (1 of 2) in the row at line 3 of \"%1\""},
        {"too few columns after blank lines and a sep= line",
         "sep=;\n\nName;Team;Points\n\n\nAnn;Red;1\nBob;Blue\n",
         "Name",
         {"Ann"},
         "Too few columns (2 of 3) in the row at line 7 of \"%1\""},
        {"quote inside a field that is not quoted",
         "Name,Team\nAnn,Red\nB\"ob,Blue\n",
         "Name",
         {"Ann"},
         "Misplaced quote in the row at line 3 of \"%1\""},
        {"text after a closing quote",
         "Name,Team\n\"Ann\" Lee,Red\n",
         "Name",
         {},
         "Misplaced quote in the row at line 2 of \"%1\""},
        {"name column not in the header",
         "Name,Team\nAnn,Red\n",
         "Author",
         {},
         "No column \"Author\" in the header of \"%1\""},
        {"column number past the header",
         "Name,Team\nAnn,Red\n",
         "3",
         {},
         "No column \"3\" in the header of \"%1\""},
    };
}

// Bad cells in a ticket column: the rows before the bad one stay in the pool,
// and the message names the file and the line where the bad row starts.
struct MalformedTickets {
    const char* what;
    std::string cell;    // the count cell of the table's third row, on line 5
    std::string message; // with %1 for the file's path
};

inline std::string MalformedTicketsTable(const std::string& cell) {
    return "Name,Entries\nAnn,2\n\"Bob\nB\",1\nCy,\"" + cell + "\"\nDee,1\n";
}

inline std::vector<MalformedTickets> MalformedTicketCells() {
    const std::string notWhole = "Tickets not a whole number from 0 to 9223372036854775807 (";
    const std::string at5 = " in the row at line 5 of \"%1\"";
    return {
        {"empty cell", "", notWhole + "\"\")" + at5},
        {"blanks only", "  ", notWhole + "\"  \")" + at5},
        {"sign", "+3", notWhole + "\"+3\")" + at5},
        {"negative", "-1", notWhole + "\"-1\")" + at5},
        {"fraction", "2.5", notWhole + "\"2.5\")" + at5},
        {"decimal comma", "2,0", notWhole + "\"2,0\")" + at5},
        {"letters", "three", notWhole + "\"three\")" + at5},
        {"digits with a blank inside", "1 000", notWhole + "\"1 000\")" + at5},
        {"line break after the count", "3\n", notWhole + "\"3 \")" + at5},
        {"one past the most", "9223372036854775808", notWhole + "\"9223372036854775808\")" + at5},
        {"past 64 bits", "18446744073709551617", notWhole + "\"18446744073709551617\")" + at5},
        {"a long cell, cut in the message", std::string(50, 'x'),
         notWhole + "\"" + std::string(40, 'x') + "\xE2\x80\xA6\")" + at5},
        // Valid alone, but the total of all tickets would pass the most.
        {"total past the most", "9223372036854775805",
         "The competitors would hold more than 9223372036854775807 tickets in all, the most a draw "
         "takes," +
             at5},
    };
}
