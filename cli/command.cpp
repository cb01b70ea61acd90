/*
 * Turns argument bytes into a Qt command line, runs one subcommand on it and reports mistakes. Run
 * lets the subclass declare its options, adds the shared help option and parses; then it prints
 * the help or hands the parser to Execute. Mistakes leave as a UsageError with the command's name,
 * so a caller of Run must be ready to catch it.
 */
#include "cli/command.h"

#include "cli/output.h"

#include <unistd.h>

namespace sortivo::cli {

QString FromBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        // Zero counts as failure too, so the loop cannot spin without progress.
        if (wrote <= 0)
            return; // nowhere left to tell
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
}

void PrintError(std::string_view message) {
    WriteAll(STDERR_FILENO, std::string(kProgram) + ": " + std::string(message) + "\n");
}

std::string HelpText(const QCommandLineParser& parser, const std::string& usage) {
    std::string text = ToBytes(parser.helpText());
    const size_t firstLineEnd = text.find('\n');
    // Drops the parser's own usage line; text without a line break goes whole.
    text.erase(0, firstLineEnd == std::string::npos ? text.size() : firstLineEnd + 1);
    return "Usage: " + usage + "\n" + text;
}

const QCommandLineOption& HelpOption() {
    static const QCommandLineOption option{{QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("Show this help and exit.")};
    return option;
}

int Command::Run(const QStringList& arguments) {
    QCommandLineParser parser;
    AddOptions(parser);
    parser.setApplicationDescription(FromBytes(description_));
    parser.addOption(HelpOption());
    if (!parser.parse(arguments))
        ThrowUsage(ToBytes(parser.errorText()));
    // Looked at only after a clean parse: an unknown option beside --help is still an error.
    if (parser.isSet(HelpOption())) {
        Output out(STDOUT_FILENO);
        out.Write(HelpText(parser, std::string(kProgram) + " " + std::string(name_) + " [options] " +
                                       std::string(arguments_)));
        out.Flush();
        return kExitOk;
    }
    return Execute(parser);
}

void Command::ThrowUsage(std::string message) const {
    throw UsageError{std::move(message), std::string(name_)};
}

} // namespace sortivo::cli
