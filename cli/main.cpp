// sortivo-cli: Sortivo's job from a terminal or a script, one subcommand per
// job, on the same libraries as the window.

#include "cli/command.h"
#include "cli/output.h"
#include "sortivo/version.h"
#include "textio/process_setup.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <csignal>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sortivo;
using namespace sortivo::cli;

namespace {

// Every command, in the order the program's help lists them.
using Commands = std::vector<std::unique_ptr<Command>>;
// Both the help text and the lookup in Run go through this list, so a command can be reached once
// its factory stands here. All the commands are built on every run, even when only the help is
// printed.
Commands MakeCommands() {
    Commands commands;
    for (const auto make :
         {&MakeExtractCommand, &MakeDrawCommand, &MakeFingerprintCommand, &MakeVerifyCommand})
        commands.push_back(make());
    return commands;
}

const QCommandLineOption kVersionOption{{QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Show the version and exit.")};

std::string ProgramHelp(const QCommandLineParser& parser, const Commands& commands) {
    std::string text = HelpText(parser, std::string(kProgram) + " [options] COMMAND [options] [arguments]");
    text += "\nCommands:\n";
    for (const std::unique_ptr<Command>& command : commands) {
        std::string name(command->Name());
        // Pads the name to a column of 13: "fingerprint" has 11 characters and gets two spaces.
        // resize also cuts, so a name of 13 or more would run into its summary or lose its end.
        name.resize(13, ' ');
        text += "  " + name + std::string(command->Summary()) + "\n";
    }
    text += "\nEach command has its own --help, for example: " + std::string(kProgram) + " draw --help\n";
    // These numbers are written out by hand and must change together with the exit codes,
    // including the two that the verify command defines for itself.
    text += "\nExit status: 0 on success, 1 when the job fails, 2 when the command line is wrong\n"
            "(from verify: 1 when the record and the list differ, 2 when either cannot be read\n"
            "or is refused, 3 when the record agrees with the list but cannot be replayed).\n";
    return text;
}

// Works in two stages: the program's parser stops at the command's name, and everything after it
// goes unparsed to that command. Wrong usage is thrown, not printed, so that main alone chooses
// the message and the status.
int Run(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FromBytes(argv[i]);

    const Commands commands = MakeCommands();

    // The program's own options stand before the command's name.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sortivo from a terminal: cut competitor names out of text files, such as a\n"
                       "saved forum thread, and draw winners from them, exactly as the Sortivo\n"
                       "window does."));
    parser.addOption(HelpOption());
    parser.addOption(kVersionOption);
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("One of the commands below."));
    // Without this mode, "extract --crlf" would fail here, because --crlf would be looked up among
    // the program's own options.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // parse() only reports a failure, where process() would print its own message and exit,
    // passing by the handlers in main.
    if (!parser.parse(arguments))
        throw UsageError{ToBytes(parser.errorText()), {}};
    if (parser.isSet(HelpOption()) || parser.isSet(kVersionOption)) {
        Output out(STDOUT_FILENO);
        if (parser.isSet(HelpOption()))
            out.Write(ProgramHelp(parser, commands));
        else
            out.Write(std::string(kProgram) + " " + std::string(sortivo::kVersion) + "\n");
        // Output does not flush when destroyed, so a text shorter than a block would never be
        // printed without this.
        out.Flush();
        return kExitOk;
    }
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty())
        throw UsageError{"No command given.", {}};
    const std::string name = ToBytes(rest.first());
    QStringList commandArguments = rest;
    // A Qt parser skips the first element as the program's name, so the command's name gives way
    // to the program and command together: "draw a.txt" becomes two elements, the first ending in
    // " draw".
    commandArguments.first() = FromBytes(std::string(kProgram) + " " + name);
    for (const std::unique_ptr<Command>& command : commands)
        if (command->Name() == name)
            return command->Run(commandArguments);
    throw UsageError{"Unknown command '" + name + "'.", {}};
}

} // namespace

int main(int argc, char** argv) {
    // The window's own set-up: a file size limit makes a write fail as
    // "Disk Full" instead of killing the program.
    sortivo::SetUpProcess();
    // A reader that goes away ends the program through ReaderGone, quietly.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        PrintError(e.message);
        // The command is empty when the error came before one was chosen, and the hint then points
        // to the program's own help.
        const std::string help =
            std::string(kProgram) + (e.command.empty() ? "" : " " + e.command) + " --help";
        WriteAll(STDERR_FILENO, "Try '" + help + "' for more information.\n");
        return kExitUsage;
    } catch (const ReaderGone&) {
        // ReaderGone does not derive from std::exception, so it needs this handler of its own.
        return kExitOk;
    } catch (const std::bad_alloc&) {
        PrintError("Out of memory");
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    // Reached only from the two handlers above that print and do not return.
    return kExitFailure;
}
