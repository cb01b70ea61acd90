// extract and fingerprint: read the competitors as "Add competitors" does and
// print something of them.

#include "cli/command.h"
#include "cli/input_options.h"
#include "cli/job.h"
#include "cli/output.h"

#include <unistd.h>

namespace sortivo::cli {

namespace {

// Runs the commands that differ only in what they print: input_ declares the options and fills the
// pool from them, then the writer given at construction prints its view of that pool.
class PoolCommand final : public Command {
  public:
    using Writer = void (*)(const CompetitorPool& pool, std::string_view lineEnd, Output& out);

    PoolCommand(std::string_view name, std::string_view summary, std::string_view description, Writer write)
        : Command(name, "[FILE|-]...", summary, description), write_(write) {}

  protected:
    void AddOptions(QCommandLineParser& parser) override { input_.AddTo(parser); }

    int Execute(const QCommandLineParser& parser) override {
        CompetitorPool pool;
        // The pool is complete before any output starts, so an input that fails with an exception
        // leaves standard output empty rather than holding part of a list.
        InputOptions::Read(parser, input_.Settings(parser), pool);
        Output out(STDOUT_FILENO);
        // The writer has to flush before it returns, since neither this method nor Output's
        // destructor does.
        write_(pool, input_.LineEnd(parser), out);
        return kExitOk;
    }

  private:
    InputOptions input_;
    Writer write_;
};

} // namespace

// WriteCompetitors picks the form of the list from the pool itself. With --tickets, Ann found
// twice and Bob once print as "2 Ann" and "1 Bob"; without it they print as "Ann" and "Bob".
std::unique_ptr<Command> MakeExtractCommand() {
    return std::make_unique<PoolCommand>(
        "extract", "Print the competitors, one per line.",
        "Reads each FILE in turn (\"-\", or no FILE at all: standard input) exactly as\n"
        "the window's \"Add competitors\" does, and prints the competitors one per line,\n"
        "bytes exactly as read, in the order they were first found. A line gives the\n"
        "text between the first --from on it and the first --to after that; lines\n"
        "without them give nothing; names left out or already found are dropped.\n"
        "A .csv or .tsv FILE (any FILE with --table) is a table: its first row is\n"
        "the header, and each row after it gives the cell of the --column, each line\n"
        "break in it made one space, cut with --from and --to when they are set.\n"
        "With --tickets a name found again gives its competitor one more ticket; with\n"
        "--ticket-column each row of a table gives its name the tickets its cell there\n"
        "says (a name on several rows holds the sum; 0 is no entry). Once one holds\n"
        "more than one, each line is the tickets, a space and the name: the ticket\n"
        "list, which --crlf prints exactly as the fingerprint covers it.",
        &WriteCompetitors);
}

// The line end passed to the writer is for the printed lines; PoolFingerprint takes only the pool.
// For Ann and Bob with one ticket each, the hash covers ten bytes, each name's three letters
// followed by CR LF, whatever line end the output uses.
std::unique_ptr<Command> MakeFingerprintCommand() {
    return std::make_unique<PoolCommand>(
        "fingerprint", "Print the number of competitors and their fingerprint.",
        "Reads the competitors as \"extract\" does and prints their number and their\n"
        "fingerprint: the SHA-256 of the names-only list, the names in order, each\n"
        "followed by CR LF. That list is what \"extract --crlf\" prints, so\n"
        "\"sortivo-cli extract --crlf ... | sha256sum\" gives the same value. Publish\n"
        "it before a draw from a public seed. With --tickets, once a competitor holds\n"
        "more than one ticket, it prints \"Tickets: T\" too, and the fingerprint is that\n"
        "of the ticket list (\"extract --crlf --tickets\").",
        &WriteFingerprint);
}

} // namespace sortivo::cli
