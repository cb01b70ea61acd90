// sortivo-cli: Sortivo's job from a terminal or a script, one subcommand per
// job, on the same libraries as the window.

#include "cli/job.h"
#include "cli/output.h"
#include "extraction/winners_list.h"
#include "settings/conversions.h"
#include "sortivo/version.h"
#include "textio/error.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLocale>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace sortivo;
using namespace sortivo::cli;

namespace {

constexpr std::string_view kProgram = "sortivo-cli";

// Exit statuses: success, a failure of the job, a mistake in the command line.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// verify: the record agrees with the list, but a system draw cannot be replayed.
constexpr int kExitNotReplayable = 3;

// Arguments are bytes. Each byte becomes the character of the same number, so
// the parser sees ASCII option names as they are and every value converts
// back to exactly the bytes that were typed, whatever their encoding.
QString FromBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string ToBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote <= 0)
            return; // nowhere left to tell
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
}

void PrintError(std::string_view message) {
    WriteAll(STDERR_FILENO, std::string(kProgram) + ": " + std::string(message) + "\n");
}

struct UsageError {
    std::string message;
    std::string command; // whose --help to point at; empty for the program's
};

struct Command {
    std::string_view name;
    std::string_view arguments; // the usage line after the options
    std::string_view summary;
    std::string_view description;
};

const Command kCommands[] = {
    {"extract", "[FILE|-]...", "Print the competitors, one per line.",
     "Reads each FILE in turn (\"-\", or no FILE at all: standard input) exactly as\n"
     "the window's \"Add competitors\" does, and prints the competitors one per line,\n"
     "bytes exactly as read, in the order they were first found. A line gives the\n"
     "text between the first --from on it and the first --to after that; lines\n"
     "without them give nothing; names left out or already found are dropped."},
    {"draw", "-n K [FILE|-]...", "Draw winners and print them.",
     "Reads the competitors as \"extract\" does and draws K winners from them, as\n"
     "the window's \"Make extractions\" does: every pick comes from the system's\n"
     "secure random generator, or, with --seed, from a generator seeded with a\n"
     "public value, so that anyone can replay the draw. Prints the winners as the\n"
     "window's winners file holds them: the header \"Extraction : \" with the date\n"
     "and time, then one numbered line per winner."},
    {"fingerprint", "[FILE|-]...", "Print the number of competitors and their fingerprint.",
     "Reads the competitors as \"extract\" does and prints their number and their\n"
     "fingerprint: the SHA-256 of the names-only list, the names in order, each\n"
     "followed by CR LF. That list is what \"extract --crlf\" prints, so\n"
     "\"sortivo-cli extract --crlf ... | sha256sum\" gives the same value. Publish\n"
     "it before a draw from a public seed."},
    {"verify", "RECORD LIST", "Check a draw record against the names-only list.",
     "Checks a draw record (from \"draw --record\" or the window) against the\n"
     "names-only list it was drawn from: their count and fingerprint, every\n"
     "winner's position and name and, for a draw from a public seed, the whole\n"
     "draw, recomputed. Prints the check and exits with 0 when the draw is\n"
     "reproduced exactly, 1 when something differs (shown last) or a file cannot\n"
     "be read, 3 when the record agrees with the list but was drawn from the\n"
     "system's generator, which nobody can replay."},
};

const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name)
            return &command;
    return nullptr;
}

// The parser's help without its own usage line, which cannot name a command.
std::string HelpText(const QCommandLineParser& parser, const std::string& usage) {
    std::string text = ToBytes(parser.helpText());
    const size_t firstLineEnd = text.find('\n');
    text.erase(0, firstLineEnd == std::string::npos ? text.size() : firstLineEnd + 1);
    return "Usage: " + usage + "\n" + text;
}

// Inputs and the Settings box, shared by every command that reads competitors.
struct InputOptions {
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("Text just before a name on a line (\"Parse from :\"). Blanks "
                                           "count. Empty: names start where the line starts."),
                            QStringLiteral("PATTERN")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("Text just after a name (\"to\"). Empty: names run to the end of "
                                         "the line."),
                          QStringLiteral("PATTERN")};
    QCommandLineOption excludeFile{
        QStringLiteral("exclude-file"),
        QStringLiteral("Leave out the names listed in FILE, one per line (an empty line leaves out the "
                       "empty name). May be given more than once; replaces the profile's list."),
        QStringLiteral("FILE")};
    QCommandLineOption profile{
        QStringLiteral("profile"),
        QStringLiteral("Take the patterns, the names to leave out, the number of winners and whether "
                       "repeats are allowed from a profile saved by the window (Settings.ini). Options "
                       "given here win over it."),
        QStringLiteral("INI")};
    QCommandLineOption crlf{QStringLiteral("crlf"),
                            QStringLiteral("End output lines with CR LF, as the window's files do, "
                                           "instead of LF.")};

    void AddTo(QCommandLineParser& parser) const {
        parser.addOption(from);
        parser.addOption(to);
        parser.addOption(excludeFile);
        parser.addOption(profile);
        parser.addOption(crlf);
        parser.addPositionalArgument(
            QStringLiteral("FILE"),
            QStringLiteral("A text file to read competitors from, such as a saved forum thread; \"-\" "
                           "is standard input, which is also read when no FILE is given."),
            QStringLiteral("[FILE|-]..."));
    }

    JobSettings Settings(const QCommandLineParser& parser) const {
        JobSettings settings;
        if (parser.isSet(profile))
            LoadProfile(ToBytes(parser.value(profile)), settings);
        if (parser.isSet(from))
            settings.patterns.from = ToBytes(parser.value(from));
        if (parser.isSet(to))
            settings.patterns.to = ToBytes(parser.value(to));
        if (parser.isSet(excludeFile)) {
            settings.excludedLines.clear();
            for (const QString& file : parser.values(excludeFile)) {
                std::vector<std::string> lines = ReadExclusionFile(ToBytes(file));
                settings.excludedLines.insert(settings.excludedLines.end(),
                                              std::make_move_iterator(lines.begin()),
                                              std::make_move_iterator(lines.end()));
            }
        }
        return settings;
    }

    static std::vector<std::string> Inputs(const QCommandLineParser& parser) {
        std::vector<std::string> inputs;
        for (const QString& input : parser.positionalArguments())
            inputs.push_back(ToBytes(input));
        if (inputs.empty())
            inputs.emplace_back("-");
        return inputs;
    }

    std::string_view LineEnd(const QCommandLineParser& parser) const {
        return parser.isSet(crlf) ? std::string_view("\r\n") : std::string_view("\n");
    }
};

const QCommandLineOption kHelpOption{{QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Show this help and exit.")};
const QCommandLineOption kVersionOption{{QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Show the version and exit.")};

// Parses a command's arguments; prints its help and returns false for --help.
bool ParseCommand(QCommandLineParser& parser, const Command& command, const QStringList& arguments) {
    parser.setApplicationDescription(FromBytes(command.description));
    parser.addOption(kHelpOption);
    const std::string name(command.name);
    if (!parser.parse(arguments))
        throw UsageError{ToBytes(parser.errorText()), name};
    if (parser.isSet(kHelpOption)) {
        Output out(STDOUT_FILENO);
        out.Write(HelpText(parser, std::string(kProgram) + " " + name + " [options] " +
                                       std::string(command.arguments)));
        out.Flush();
        return false;
    }
    return true;
}

int RunExtract(const QStringList& arguments) {
    QCommandLineParser parser;
    InputOptions input;
    input.AddTo(parser);
    if (!ParseCommand(parser, *FindCommand("extract"), arguments))
        return kExitOk;
    const JobSettings settings = input.Settings(parser);
    CompetitorPool pool;
    AddInputs(InputOptions::Inputs(parser), settings, pool);
    Output out(STDOUT_FILENO);
    WriteCompetitors(pool, input.LineEnd(parser), out);
    return kExitOk;
}

// The locale's time separator, as the window reads it at start-up.
char LocaleTimeSeparator() {
    const std::string format = QLocale::system().timeFormat(QLocale::ShortFormat).toStdString();
    return TimeSeparatorFromFormat(format);
}

int RunDraw(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption winners(
        {QStringLiteral("n"), QStringLiteral("winners")},
        QStringLiteral("How many winners to draw, 1 to 99999 (\"How many winners :\")."),
        QStringLiteral("K"));
    const QCommandLineOption repeats(QStringLiteral("repeats"),
                                     QStringLiteral("Allow a competitor to win more than once "
                                                    "(\"Allow duplicate winners\")."));
    const QCommandLineOption noRepeats(QStringLiteral("no-repeats"),
                                       QStringLiteral("Each competitor wins at most once, whatever the "
                                                      "profile says."));
    const QCommandLineOption plain(QStringLiteral("plain"),
                                   QStringLiteral("Print the winners' names only, one per line, without "
                                                  "the header and the numbers."));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Draw from this public value (a lottery result, a block hash, a drand round, "
                       "announced before the draw) instead of the system's generator: the same competitors, "
                       "seed, count and repeat mode always give the same winners."),
        QStringLiteral("TEXT"));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Save the draw record to FILE, for anyone to check with \"verify\". It is saved "
                       "whole before the winners are printed."),
        QStringLiteral("FILE"));
    parser.addOption(winners);
    parser.addOption(repeats);
    parser.addOption(noRepeats);
    parser.addOption(plain);
    parser.addOption(seed);
    parser.addOption(record);
    InputOptions input;
    input.AddTo(parser);
    const Command& command = *FindCommand("draw");
    if (!ParseCommand(parser, command, arguments))
        return kExitOk;
    if (parser.isSet(repeats) && parser.isSet(noRepeats))
        throw UsageError{"--repeats and --no-repeats cannot be given together.", "draw"};

    std::optional<int> count;
    if (parser.isSet(winners)) {
        const std::string text = ToBytes(parser.value(winners));
        try {
            count = StrToInt(text);
        } catch (const Error& e) {
            throw UsageError{e.what(), "draw"};
        }
        if (*count < kMinWinners || *count > kMaxWinners)
            throw UsageError{"The number of winners must be from 1 to 99999, not " + text + ".", "draw"};
    }

    JobSettings settings = input.Settings(parser);
    if (count)
        settings.howManyWinners = count;
    if (!settings.howManyWinners)
        throw UsageError{"How many winners? Give -n K, or a profile that holds the number.", "draw"};
    if (parser.isSet(repeats))
        settings.allowDuplicateWinners = true;
    if (parser.isSet(noRepeats))
        settings.allowDuplicateWinners = false;

    DrawRequest request;
    request.winners = static_cast<uint32_t>(*settings.howManyWinners);
    request.allowDuplicates = settings.allowDuplicateWinners;
    request.plain = parser.isSet(plain);
    request.timeSeparator = LocaleTimeSeparator();
    if (parser.isSet(seed))
        request.seed = ToBytes(parser.value(seed));
    if (parser.isSet(record))
        request.recordPath = ToBytes(parser.value(record));

    CompetitorPool pool;
    AddInputs(InputOptions::Inputs(parser), settings, pool);
    Output out(STDOUT_FILENO);
    DrawAndWrite(pool, request, std::chrono::system_clock::now(), input.LineEnd(parser), out);
    return kExitOk;
}

int RunFingerprint(const QStringList& arguments) {
    QCommandLineParser parser;
    InputOptions input;
    input.AddTo(parser);
    if (!ParseCommand(parser, *FindCommand("fingerprint"), arguments))
        return kExitOk;
    const JobSettings settings = input.Settings(parser);
    CompetitorPool pool;
    AddInputs(InputOptions::Inputs(parser), settings, pool);
    Output out(STDOUT_FILENO);
    WriteFingerprint(pool, input.LineEnd(parser), out);
    return kExitOk;
}

int RunVerify(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("RECORD"),
                                 QStringLiteral("The draw record, as saved or as copied from a post."));
    parser.addPositionalArgument(QStringLiteral("LIST"),
                                 QStringLiteral("The names-only list: one name per line, in pool order."));
    if (!ParseCommand(parser, *FindCommand("verify"), arguments))
        return kExitOk;
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2)
        throw UsageError{"verify takes a RECORD and a LIST.", "verify"};
    std::vector<std::string> report;
    const Verdict verdict = VerifyRecord(ToBytes(files[0]), ToBytes(files[1]), report);
    if (verdict == Verdict::Holds) {
        Output out(STDOUT_FILENO);
        for (const std::string& line : report)
            out.Write(line + "\n");
        out.Flush();
        return kExitOk;
    }
    // Only a draw that holds prints on standard output; otherwise the check
    // goes to standard error, its verdict last.
    std::string text;
    for (size_t i = 0; i + 1 < report.size(); ++i)
        text += report[i] + "\n";
    WriteAll(STDERR_FILENO, text);
    PrintError(report.empty() ? std::string_view("the record does not hold") : report.back());
    return verdict == Verdict::NotReplayable ? kExitNotReplayable : kExitFailure;
}

std::string ProgramHelp(const QCommandLineParser& parser) {
    std::string text = HelpText(parser, std::string(kProgram) + " [options] COMMAND [options] [arguments]");
    text += "\nCommands:\n";
    for (const Command& command : kCommands) {
        std::string name(command.name);
        name.resize(13, ' ');
        text += "  " + name + std::string(command.summary) + "\n";
    }
    text += "\nEach command has its own --help, for example: " + std::string(kProgram) + " draw --help\n";
    text += "\nExit status: 0 on success, 1 when the job fails, 2 when the command line is wrong\n"
            "(and 3 from verify: the record agrees with the list but cannot be replayed).\n";
    return text;
}

int Run(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FromBytes(argv[i]);

    // The program's own options stand before the command's name.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sortivo from a terminal: cut competitor names out of text files, such as a\n"
                       "saved forum thread, and draw winners from them, exactly as the Sortivo\n"
                       "window does."));
    parser.addOption(kHelpOption);
    parser.addOption(kVersionOption);
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("One of the commands below."));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(arguments))
        throw UsageError{ToBytes(parser.errorText()), {}};
    if (parser.isSet(kHelpOption) || parser.isSet(kVersionOption)) {
        Output out(STDOUT_FILENO);
        if (parser.isSet(kHelpOption))
            out.Write(ProgramHelp(parser));
        else
            out.Write(std::string(kProgram) + " " + std::string(sortivo::kVersion) + "\n");
        out.Flush();
        return kExitOk;
    }
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty())
        throw UsageError{"No command given.", {}};
    const std::string name = ToBytes(rest.first());
    QStringList commandArguments = rest;
    commandArguments.first() = FromBytes(std::string(kProgram) + " " + name);
    if (name == "extract")
        return RunExtract(commandArguments);
    if (name == "draw")
        return RunDraw(commandArguments);
    if (name == "fingerprint")
        return RunFingerprint(commandArguments);
    if (name == "verify")
        return RunVerify(commandArguments);
    throw UsageError{"Unknown command '" + name + "'.", {}};
}

} // namespace

int main(int argc, char** argv) {
    // A reader that goes away ends the program through ReaderGone, quietly.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        PrintError(e.message);
        const std::string help =
            std::string(kProgram) + (e.command.empty() ? "" : " " + e.command) + " --help";
        WriteAll(STDERR_FILENO, "Try '" + help + "' for more information.\n");
        return kExitUsage;
    } catch (const ReaderGone&) {
        return kExitOk;
    } catch (const std::bad_alloc&) {
        PrintError("Out of memory");
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return kExitFailure;
}
