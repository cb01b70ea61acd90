/*
 * Folds the shared input options into one JobSettings and passes the inputs on to be read.
 * Settings starts from the profile and lets each given option overwrite its field. Whether an
 * option is set decides, not its value, so --from with an empty text still replaces the profile's
 * pattern. The parser must have been through AddTo and have parsed before the other methods ask it
 * anything.
 */
#include "cli/input_options.h"

#include "cli/command.h"
#include "competitors/table_file.h"

#include <iterator>

namespace sortivo::cli {

void InputOptions::AddTo(QCommandLineParser& parser) const {
    parser.addOption(from_);
    parser.addOption(to_);
    parser.addOption(excludeFile_);
    parser.addOption(column_);
    parser.addOption(ticketColumn_);
    parser.addOption(separator_);
    parser.addOption(table_);
    parser.addOption(profile_);
    parser.addOption(tickets_);
    parser.addOption(noTickets_);
    parser.addOption(crlf_);
    // Serves the help text only: the parser does not check positional arguments against it, and
    // Inputs takes them as they come.
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A text file to read competitors from, such as a saved forum thread; \"-\" "
                       "is standard input, which is also read when no FILE is given."),
        QStringLiteral("[FILE|-]..."));
}

JobSettings InputOptions::Settings(const QCommandLineParser& parser) const {
    JobSettings settings;
    if (parser.isSet(profile_))
        LoadProfile(ToBytes(parser.value(profile_)), settings);
    if (parser.isSet(from_))
        settings.patterns.from = ToBytes(parser.value(from_));
    if (parser.isSet(to_))
        settings.patterns.to = ToBytes(parser.value(to_));
    if (parser.isSet(column_))
        settings.tableColumn = ToBytes(parser.value(column_));
    if (parser.isSet(separator_)) {
        const auto separator = SeparatorFromText(ToBytes(parser.value(separator_)));
        // Zero is what an unknown separator in a profile falls back to, so it is no choice here;
        // on the command line the mistake is reported instead.
        if (!separator || *separator == 0)
            throw UsageError{"--separator takes \",\", \";\" or \"tab\", not '" +
                                 ToBytes(parser.value(separator_)) + "'.",
                             {}};
        settings.tableSeparator = *separator;
    }
    // Set from the command line alone, as a profile load never touches it. It must be in place
    // before the ticket column check below reads it.
    settings.allTables = parser.isSet(table_);
    if (parser.isSet(ticketColumn_)) {
        // An empty value switches the profile's column off and skips the check. A column that
        // comes from the profile is not checked either: it may stand beside text inputs, which
        // make no use of it.
        settings.ticketColumn = ToBytes(parser.value(ticketColumn_));
        // Only a table has columns: a text input with one named is a mistake.
        if (!settings.ticketColumn.empty() && !settings.allTables)
            for (const std::string& input : Inputs(parser))
                if (input == "-" || !IsTablePath(input))
                    throw UsageError{"--ticket-column takes a column of a table, and \"" +
                                         (input == "-" ? std::string("standard input") : input) +
                                         "\" is read as a text file (give --table to read it as a table).",
                                     {}};
    }
    if (parser.isSet(tickets_) && parser.isSet(noTickets_))
        throw UsageError{"--tickets and --no-tickets cannot be given together.", ""};
    if (parser.isSet(tickets_))
        settings.repeatsAreTickets = true;
    if (parser.isSet(noTickets_))
        settings.repeatsAreTickets = false;
    if (parser.isSet(excludeFile_)) {
        // Cleared once, before the loop: the profile's list goes, and the files then add up.
        settings.excludedLines.clear();
        for (const QString& file : parser.values(excludeFile_)) {
            std::vector<std::string> lines = ReadExclusionFile(ToBytes(file));
            settings.excludedLines.insert(settings.excludedLines.end(),
                                          std::make_move_iterator(lines.begin()),
                                          std::make_move_iterator(lines.end()));
        }
    }
    return settings;
}

std::vector<std::string> InputOptions::Inputs(const QCommandLineParser& parser) {
    std::vector<std::string> inputs;
    for (const QString& input : parser.positionalArguments())
        inputs.push_back(ToBytes(input));
    // Without this, a call with no FILE would read nothing and leave the pool empty.
    if (inputs.empty())
        inputs.emplace_back("-");
    return inputs;
}

void InputOptions::Read(const QCommandLineParser& parser, const JobSettings& settings, CompetitorPool& pool) {
    AddInputs(Inputs(parser), settings, pool);
}

std::string_view InputOptions::LineEnd(const QCommandLineParser& parser) const {
    return parser.isSet(crlf_) ? std::string_view("\r\n") : std::string_view("\n");
}

} // namespace sortivo::cli
