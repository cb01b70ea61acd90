#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

namespace sortivo::cli {

inline constexpr std::string_view kProgram = "sortivo-cli";

// Exit statuses: success, a failure of the job, a mistake in the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A mistake in the command line: the message, then a pointer to the --help of
// `command` (empty: the program's own).
struct UsageError {
    std::string message;
    std::string command;
};

// Arguments are bytes. Each byte becomes the character of the same number, so
// the parser sees ASCII option names as they are and every value converts
// back to exactly the bytes that were typed, whatever their encoding.
QString FromBytes(std::string_view bytes);
std::string ToBytes(const QString& text);

// Writes straight to a descriptor, giving up quietly when it cannot.
void WriteAll(int fd, std::string_view bytes);
// "sortivo-cli: <message>" on standard error.
void PrintError(std::string_view message);

// The parser's help under a usage line of our own, since the parser's own
// cannot name a command.
std::string HelpText(const QCommandLineParser& parser, const std::string& usage);

// -h, --help: every command has it, and so has the program.
const QCommandLineOption& HelpOption();

// One subcommand: its name and help texts, its options and its runner.
class Command {
  public:
    Command(std::string_view name, std::string_view arguments, std::string_view summary,
            std::string_view description)
        : name_(name), arguments_(arguments), summary_(summary), description_(description) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    std::string_view Name() const { return name_; }
    // The line the program's --help shows for the command.
    std::string_view Summary() const { return summary_; }

    // Parses the arguments (the first is the program and command's name) and
    // runs the command, or prints its help for --help. Returns the exit status.
    int Run(const QStringList& arguments);

  protected:
    virtual void AddOptions(QCommandLineParser& parser) = 0;
    virtual int Execute(const QCommandLineParser& parser) = 0;

    // A mistake in this command's arguments.
    [[noreturn]] void ThrowUsage(std::string message) const;

  private:
    std::string_view name_;
    std::string_view arguments_; // the usage line after the options
    std::string_view summary_;
    std::string_view description_;
};

// The commands, each made afresh for one run.
std::unique_ptr<Command> MakeExtractCommand();
std::unique_ptr<Command> MakeDrawCommand();
std::unique_ptr<Command> MakeFingerprintCommand();
std::unique_ptr<Command> MakeVerifyCommand();

} // namespace sortivo::cli
