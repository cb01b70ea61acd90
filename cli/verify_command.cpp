// verify: a draw record checked against the names-only list it came from.

#include "cli/command.h"
#include "cli/job.h"
#include "cli/output.h"
#include "textio/error.h"

#include <unistd.h>

namespace sortivo::cli {

namespace {

// The record or the list cannot be read or is refused, as the independent
// checker says it.
constexpr int kExitCannotCheck = 2;
// The record agrees with the list, but a system draw cannot be replayed.
constexpr int kExitNotReplayable = 3;

class VerifyCommand final : public Command {
  public:
    VerifyCommand()
        : Command("verify", "RECORD LIST", "Check a draw record against the names-only list.",
                  "Checks a draw record (from \"draw --record\" or the window) against the\n"
                  "names-only list it was drawn from: their count and fingerprint, every\n"
                  "winner's position and name and, for a draw from a public seed, the whole\n"
                  "draw, recomputed. Prints the check and exits with 0 when the draw is\n"
                  "reproduced exactly, 1 when something differs (shown last), 2 when the record\n"
                  "or the list cannot be read or is refused (the reason shown last), 3 when the\n"
                  "record agrees with the list but was drawn from the system's generator, which\n"
                  "nobody can replay. Every byte it shows from the files is escaped.") {}

  protected:
    void AddOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("RECORD"),
                                     QStringLiteral("The draw record, as saved or as copied from a post."));
        parser.addPositionalArgument(
            QStringLiteral("LIST"), QStringLiteral("The names-only list: one name per line, in pool order."));
    }

    int Execute(const QCommandLineParser& parser) override {
        const QStringList files = parser.positionalArguments();
        if (files.size() != 2)
            ThrowUsage("verify takes a RECORD and a LIST.");
        std::vector<std::string> report;
        Verdict verdict;
        try {
            verdict = VerifyRecord(ToBytes(files[0]), ToBytes(files[1]), report);
        } catch (const Error& e) {
            PrintError(e.what());
            return kExitCannotCheck;
        }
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
};

} // namespace

std::unique_ptr<Command> MakeVerifyCommand() {
    return std::make_unique<VerifyCommand>();
}

} // namespace sortivo::cli
