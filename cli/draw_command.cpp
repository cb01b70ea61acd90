// draw: "Make extractions" from a terminal.

#include "cli/command.h"
#include "cli/input_options.h"
#include "cli/job.h"
#include "cli/output.h"
#include "extraction/record_text.h"
#include "extraction/seeded_draw.h"
#include "extraction/winners_list.h"
#include "textio/error.h"

#include <QLocale>

#include <charconv>
#include <chrono>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace sortivo::cli {

namespace {

// The locale's time separator, as the window reads it at start-up.
char LocaleTimeSeparator() {
    const std::string format = QLocale::system().timeFormat(QLocale::ShortFormat).toStdString();
    return TimeSeparatorFromFormat(format);
}

class DrawCommand final : public Command {
  public:
    DrawCommand()
        : Command("draw", "-n K [FILE|-]...", "Draw winners and print them.",
                  "Reads the competitors as \"extract\" does and draws K winners from them, as\n"
                  "the window's \"Make extractions\" does: every pick comes from the system's\n"
                  "secure random generator, or, with --seed, from a generator seeded with a\n"
                  "public value, so that anyone can replay the draw. Prints the winners as the\n"
                  "window's winners file holds them: the header \"Extraction : \" with the date\n"
                  "and time, then one numbered line per winner.") {}

  protected:
    void AddOptions(QCommandLineParser& parser) override {
        parser.addOption(winners_);
        parser.addOption(repeats_);
        parser.addOption(noRepeats_);
        parser.addOption(plain_);
        parser.addOption(seed_);
        parser.addOption(confirmSeed_);
        parser.addOption(record_);
        input_.AddTo(parser);
    }

    int Execute(const QCommandLineParser& parser) override {
        if (parser.isSet(repeats_) && parser.isSet(noRepeats_))
            ThrowUsage("--repeats and --no-repeats cannot be given together.");

        std::optional<int> count;
        if (parser.isSet(winners_)) {
            // Plain decimal digits: the profile's hexadecimal, signs and
            // blanks have no place on a command line.
            const std::string text = ToBytes(parser.value(winners_));
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                ThrowUsage("\"" + text + "\" is an invalid integer");
            int value = 0;
            if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
                count = value;
            if (!count || *count < kMinWinners || *count > kMaxWinners)
                ThrowUsage("The number of winners must be from 1 to 99999, not " + text + ".");
        }

        JobSettings settings = input_.Settings(parser);
        if (count)
            settings.howManyWinners = count;
        if (!settings.howManyWinners)
            ThrowUsage("How many winners? Give -n K, or a profile that holds the number.");
        if (parser.isSet(repeats_))
            settings.allowDuplicateWinners = true;
        if (parser.isSet(noRepeats_))
            settings.allowDuplicateWinners = false;

        DrawRequest request;
        request.winners = static_cast<uint32_t>(*settings.howManyWinners);
        request.allowDuplicates = settings.allowDuplicateWinners;
        request.plain = parser.isSet(plain_);
        request.timeSeparator = LocaleTimeSeparator();
        if (parser.isSet(seed_)) {
            request.seed = ToBytes(parser.value(seed_));
            if (const std::string_view refusal = SeedRefusal(*request.seed); !refusal.empty())
                throw Error(std::string(refusal));
            // A seed is shown in one visible form; one that could look like
            // another is drawn only when asked for knowingly.
            if (!IsPlainSeed(*request.seed) && !parser.isSet(confirmSeed_))
                ThrowUsage("The seed holds more than printable ASCII and single spaces; every byte of it is "
                           "used, and it reads \"" +
                           SeedText(*request.seed) +
                           "\" (each %XX is one byte). If that is exactly the value announced, add "
                           "--confirm-seed.");
        } else if (parser.isSet(confirmSeed_)) {
            ThrowUsage("--confirm-seed goes with --seed.");
        }
        if (parser.isSet(record_)) {
            request.recordPath = ToBytes(parser.value(record_));
            if (request.recordPath.empty())
                ThrowUsage("--record needs the name of the file to save the record to.");
        }

        CompetitorPool pool;
        InputOptions::Read(parser, settings, pool);
        Output out(STDOUT_FILENO);
        DrawAndWrite(pool, request, std::chrono::system_clock::now(), input_.LineEnd(parser), out);
        return kExitOk;
    }

  private:
    const QCommandLineOption winners_{
        {QStringLiteral("n"), QStringLiteral("winners")},
        QStringLiteral("How many winners to draw, 1 to 99999 (\"How many winners :\")."),
        QStringLiteral("K")};
    const QCommandLineOption repeats_{QStringLiteral("repeats"),
                                      QStringLiteral("Allow a competitor to win more than once "
                                                     "(\"Allow duplicate winners\").")};
    const QCommandLineOption noRepeats_{QStringLiteral("no-repeats"),
                                        QStringLiteral("Each competitor wins at most once, whatever the "
                                                       "profile says.")};
    const QCommandLineOption plain_{QStringLiteral("plain"),
                                    QStringLiteral("Print the winners' names only, one per line, without "
                                                   "the header and the numbers.")};
    const QCommandLineOption seed_{
        QStringLiteral("seed"),
        QStringLiteral("Draw from this public value (a lottery result, a block hash, a drand round, "
                       "announced before the draw) instead of the system's generator: the same competitors, "
                       "seed, count and repeat mode always give the same winners. Its exact bytes are used, "
                       "at most 4096."),
        QStringLiteral("TEXT")};
    const QCommandLineOption confirmSeed_{
        QStringLiteral("confirm-seed"),
        QStringLiteral("Draw from a seed that holds more than printable ASCII and single spaces (other "
                       "letters, tabs, blanks at either end, invisible characters), after checking its "
                       "visible form, which the refusal without this option shows.")};
    const QCommandLineOption record_{
        QStringLiteral("record"),
        QStringLiteral("Save the draw record to FILE, for anyone to check with \"verify\". It is saved "
                       "whole before the winners are printed."),
        QStringLiteral("FILE")};
    InputOptions input_;
};

} // namespace

std::unique_ptr<Command> MakeDrawCommand() {
    return std::make_unique<DrawCommand>();
}

} // namespace sortivo::cli
