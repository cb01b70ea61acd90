/*
 * Describes on the command line what to read and how, and turns the parsed result into settings, a
 * list of inputs and a filled pool. A command calls AddTo before parsing, then Settings, then Read
 * with those settings, possibly changed in between. Inputs and Read are static because they need
 * only the positional arguments, while the other methods look up the option members.
 */
#pragma once

#include "cli/job.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <string>
#include <string_view>
#include <vector>

namespace sortivo::cli {

// Inputs and the Settings box, shared by every command that reads competitors.
class InputOptions {
  public:
    // Has to run before the parser parses, or these options are refused as unknown.
    void AddTo(QCommandLineParser& parser) const;

    // The profile's settings, then the options given here over them.
    JobSettings Settings(const QCommandLineParser& parser) const;

    // Every input in order, "-" being standard input; none given: "-".
    static std::vector<std::string> Inputs(const QCommandLineParser& parser);

    // "Add competitors" for every input, with `settings`.
    static void Read(const QCommandLineParser& parser, const JobSettings& settings, CompetitorPool& pool);

    // The view refers to a string literal, so it stays valid after the parser and this object are
    // gone.
    std::string_view LineEnd(const QCommandLineParser& parser) const;

  private:
    QCommandLineOption from_{QStringLiteral("from"),
                             QStringLiteral("Text just before a name on a line (\"Parse from :\"). Blanks "
                                            "count. Empty: names start where the line starts."),
                             QStringLiteral("PATTERN")};
    QCommandLineOption to_{QStringLiteral("to"),
                           QStringLiteral("Text just after a name (\"to\"). Empty: names run to the end of "
                                          "the line."),
                           QStringLiteral("PATTERN")};
    // The lists are joined in the order the files are given, with duplicates kept.
    QCommandLineOption excludeFile_{
        QStringLiteral("exclude-file"),
        QStringLiteral("Leave out the names listed in FILE, one per line (an empty line leaves out the "
                       "empty name). May be given more than once; replaces the profile's list."),
        QStringLiteral("FILE")};
    // Given more than once, only the last one counts, as the parser's value() returns the last.
    QCommandLineOption profile_{
        QStringLiteral("profile"),
        QStringLiteral("Take the patterns, the names to leave out, the number of winners and whether "
                       "repeats are allowed from a profile saved by the window (Settings.ini). Options "
                       "given here win over it."),
        QStringLiteral("INI")};
    // A table needs a column from here or from the profile; AddInputs refuses one without.
    QCommandLineOption column_{
        QStringLiteral("column"),
        QStringLiteral("The column of a table input (.csv, .tsv, or any with --table) that holds the "
                       "names: a header cell, else a column number from 1. A line break inside the "
                       "name's cell becomes one space; --from and --to then apply inside it."),
        QStringLiteral("NAME|NUMBER")};
    QCommandLineOption separator_{
        QStringLiteral("separator"),
        QStringLiteral("The separator of table inputs: \",\", \";\" or \"tab\". Not given: a "
                       "first line sep=X, else the one the header row holds most of."),
        QStringLiteral("SEP")};
    // The only way to have standard input read as a table, since "-" has no extension to go by.
    QCommandLineOption table_{QStringLiteral("table"),
                              QStringLiteral("Read every input as a table (CSV or TSV), standard input "
                                             "too, whatever its extension.")};
    // With neither this nor --no-tickets the profile's choice stands; both together are refused.
    QCommandLineOption tickets_{
        QStringLiteral("tickets"),
        QStringLiteral(
            "Repeats are extra tickets (\"Repeats are extra tickets\"): a name found again gives its "
            "competitor one more ticket instead of being dropped, and a competitor wins with a "
            "chance that follows its tickets. Once one holds more than one, extract prints the "
            "ticket list (\"tickets name\" lines) and fingerprint covers it.")};
    QCommandLineOption noTickets_{
        QStringLiteral("no-tickets"),
        QStringLiteral("Repeats are dropped, one ticket each, whatever the profile says.")};
    // When this is given, Settings wants every input to be a table: "a.csv" passes, while "a.csv
    // -" is an error unless --table is there too.
    QCommandLineOption ticketColumn_{
        QStringLiteral("ticket-column"),
        QStringLiteral("The column of a table input that holds each row's tickets, as entry platforms "
                       "export it (\"Entries\", \"Worth\"): a header cell, else a column number from 1. "
                       "Each row gives its name that many tickets, a name on several rows the sum, "
                       "with or without --tickets; 0 is no entry. The cell is a whole number, blanks "
                       "around it allowed; anything else, an empty cell too, is an error naming the "
                       "row. Empty: none, whatever the profile says (TableTicketColumn)."),
        QStringLiteral("NAME|NUMBER")};
    // Read by LineEnd alone and no part of JobSettings, so a profile cannot set it.
    QCommandLineOption crlf_{QStringLiteral("crlf"),
                             QStringLiteral("End output lines with CR LF, as the window's files do, "
                                            "instead of LF.")};
};

} // namespace sortivo::cli
