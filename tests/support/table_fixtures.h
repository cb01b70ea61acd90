#pragma once

// Small table files, one per export shape the program is meant to read, each
// with what reading it must give: the pool, and the rows' other cell (the
// count a ticket column would take), row by row. Made up here.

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
         {{"Zo\xC3\xAB", "3"}, {"Smith; John", "1"}, {"Ann", "2"}}},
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
         {{"Ann", "1"}, {"Ann", "3"}, {"Bob", "1"}, {" Bob ", "5"}}},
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
         {{"Ann", "5"}, {"Bob, Jr", "2"}, {"Cy", "0"}}},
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
