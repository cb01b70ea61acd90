// draw: "Make extractions" from a terminal.

#include "cli/command.h"
#include "cli/input_options.h"
#include "cli/job.h"
#include "cli/output.h"
#include "extraction/draw_record.h"
#include "extraction/record_text.h"
#include "extraction/seeded_draw.h"
#include "extraction/winners_list.h"
#include "textio/error.h"
#include "textio/text_lines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <charconv>
#include <chrono>
#include <cmath>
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

// A beacon's values as drand publishes them: a JSON object with "round" (a
// number), "randomness", "signature" and, on the chained network,
// "previous_signature" (hex text). Throws sortivo::Error when it is no JSON
// object.
PublishedDrandBeacon PublishedBeacon(const std::string& json) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    // Qt counts the offset from 0 and the message counts from 1, so a fault on the very first byte
    // is reported at character 1.
    if (error.error != QJsonParseError::NoError)
        throw Error(std::string(kBeaconRefusal) + "it is not JSON as drand publishes it (" +
                    error.errorString().toStdString() + " at character " + std::to_string(error.offset + 1) +
                    ")");
    if (!document.isObject())
        throw Error(std::string(kBeaconRefusal) +
                    "it is not a JSON object as drand publishes it ({\"round\": …})");
    const QJsonObject object = document.object();
    // Gives a member only when it is a JSON string. One that is absent or of another type comes
    // back empty instead of as an empty text, so the later check can tell the two apart.
    const auto text = [&object](const char* key) -> std::optional<std::string> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        return value.toString().toStdString();
    };
    PublishedDrandBeacon beacon;
    // A round that is missing or no number raises no error here; it stays unset in the beacon
    // handed on.
    if (const QJsonValue round = object.value(QLatin1String("round")); round.isDouble()) {
        const double value = round.toDouble(); // whole numbers are exact up to 2^53
        // The range is tested before the cast, because converting a double that does not fit into
        // uint64_t is undefined. 12.0 passes and becomes 12; 12.5 fails the floor test and -1 the
        // lower bound, and both leave the round unset.
        if (value >= 0 && value <= 9007199254740992.0 && value == std::floor(value))
            beacon.round = static_cast<uint64_t>(value);
    }
    beacon.randomness = text("randomness");
    beacon.signature = text("signature");
    beacon.previousSignature = text("previous_signature");
    return beacon;
}

// The beacon in the file at `path`, checked; its randomness is the seed.
DrandBeacon ReadBeacon(const std::string& path, const std::string& network) {
    std::string json;
    try {
        json = ReadWholeFile(path);
    } catch (const NamedFileError&) {
        // This error names its file already. It must be caught ahead of the general handler, which
        // would add the path a second time.
        throw;
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + ": \"" + path + "\"");
    }
    PublishedDrandBeacon published = PublishedBeacon(json);
    // The network is taken from the option, not from the JSON, and has to be in place before the
    // check runs. It is empty when --drand-network was not given.
    published.network = network;
    return CheckPublishedBeacon(published);
}

// Settles the options first, gathers the outcome in a DrawRequest, and leaves the draw, the record
// and the printing to DrawAndWrite. Each option member serves twice: it declares the option to the
// parser, and it is the key by which Execute asks for it.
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
    // An option left out here would be refused by the parser as unknown. The order is the order in
    // the help text: the draw's own options, then the shared input options, then the help option
    // that Run adds.
    void AddOptions(QCommandLineParser& parser) override {
        parser.addOption(winners_);
        parser.addOption(repeats_);
        parser.addOption(noRepeats_);
        parser.addOption(plain_);
        parser.addOption(seed_);
        parser.addOption(confirmSeed_);
        parser.addOption(drandBeacon_);
        parser.addOption(drandNetwork_);
        parser.addOption(record_);
        input_.AddTo(parser);
    }

    int Execute(const QCommandLineParser& parser) override {
        // With both refused here, the order of the two overrides further down cannot matter.
        if (parser.isSet(repeats_) && parser.isSet(noRepeats_))
            ThrowUsage("--repeats and --no-repeats cannot be given together.");

        // Stays empty without -n, which lets the profile's number stand.
        std::optional<int> count;
        if (parser.isSet(winners_)) {
            // Plain decimal digits: the profile's hexadecimal, signs and
            // blanks have no place on a command line.
            const std::string text = ToBytes(parser.value(winners_));
            // This test comes before from_chars, which would take a leading minus and would stop
            // without an error at the first character that is no digit: "12x" would pass as 12.
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                ThrowUsage("\"" + text + "\" is an invalid integer");
            int value = 0;
            // Too many digits for an int make from_chars report an error, so count stays empty and
            // the range message below answers. "99999999999" is thus refused in the same words as
            // 0 or 100000.
            if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
                count = value;
            if (!count || *count < kMinWinners || *count > kMaxWinners)
                ThrowUsage("The number of winners must be from 1 to 99999, not " + text + ".");
        }

        // Loads the profile if one is named, so it must come before the overrides below. A bad -n
        // has been reported by now, without the profile being opened.
        JobSettings settings = input_.Settings(parser);
        if (count)
            settings.howManyWinners = count;
        // Reached with no number only when neither -n nor the profile gave one.
        if (!settings.howManyWinners)
            ThrowUsage("How many winners? Give -n K, or a profile that holds the number.");
        if (parser.isSet(repeats_))
            settings.allowDuplicateWinners = true;
        if (parser.isSet(noRepeats_))
            settings.allowDuplicateWinners = false;

        DrawRequest request;
        // The cast to unsigned loses nothing: -n has passed its range check, and a profile's
        // number is clamped to the same limits when it is loaded.
        request.winners = static_cast<uint32_t>(*settings.howManyWinners);
        request.allowDuplicates = settings.allowDuplicateWinners;
        request.plain = parser.isSet(plain_);
        request.timeSeparator = LocaleTimeSeparator();
        if (parser.isSet(seed_)) {
            request.seed = ToBytes(parser.value(seed_));
            // An empty refusal means no objection. A refused seed ends the run whatever other
            // options say; --confirm-seed is only looked at for seeds that get past this point.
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
            // Alone the option would confirm nothing, so it is an error and not silently ignored.
            ThrowUsage("--confirm-seed goes with --seed.");
        }
        // A beacon is another way to arrive at a seed. After this block request.seed is set, and
        // DrawAndWrite draws just as it does with --seed; the beacon itself travels along only for
        // the record.
        if (parser.isSet(drandBeacon_)) {
            if (parser.isSet(seed_))
                ThrowUsage("--seed and --drand-beacon cannot be given together: the beacon's randomness is "
                           "the seed.");
            const std::string path = ToBytes(parser.value(drandBeacon_));
            // Caught here so that an empty name gets a usage message and not a failure to read a
            // file.
            if (path.empty())
                ThrowUsage("--drand-beacon needs the name of the file that holds the beacon.");
            request.beacon = ReadBeacon(path, ToBytes(parser.value(drandNetwork_)));
            // Taken from the beacon that the check returned, not from the text of the JSON.
            request.seed = DrandRandomness(*request.beacon);
        } else if (parser.isSet(drandNetwork_)) {
            ThrowUsage("--drand-network goes with --drand-beacon.");
        }
        // An empty name has to be stopped here. DrawAndWrite takes an empty recordPath to mean
        // that no record is wanted, so it would draw and print without saving anything.
        if (parser.isSet(record_)) {
            request.recordPath = ToBytes(parser.value(record_));
            if (request.recordPath.empty())
                ThrowUsage("--record needs the name of the file to save the record to.");
        }

        CompetitorPool pool;
        // Competitors are read only after the option checks above, so a usage mistake is reported
        // before any standard input is consumed.
        InputOptions::Read(parser, settings, pool);
        Output out(STDOUT_FILENO);
        // The clock is read once, after the inputs are in. The same moment goes into the printed
        // header and into the record, so the two cannot disagree.
        DrawAndWrite(pool, request, std::chrono::system_clock::now(), input_.LineEnd(parser), out);
        return kExitOk;
    }

  private:
    // The parser hands the value over as text; Execute checks digits and range itself.
    const QCommandLineOption winners_{
        {QStringLiteral("n"), QStringLiteral("winners")},
        QStringLiteral("How many winners to draw, 1 to 99999 (\"How many winners :\")."),
        QStringLiteral("K")};
    // Overrides the profile in one direction, --no-repeats in the other. With neither, the value
    // already in the settings stands.
    const QCommandLineOption repeats_{QStringLiteral("repeats"),
                                      QStringLiteral("Allow a competitor to win more than once "
                                                     "(\"Allow duplicate winners\").")};
    const QCommandLineOption noRepeats_{QStringLiteral("no-repeats"),
                                        QStringLiteral("Each competitor wins at most once, whatever the "
                                                       "profile says.")};
    // Changes the printed form only; the picks and the record do not depend on it.
    const QCommandLineOption plain_{QStringLiteral("plain"),
                                    QStringLiteral("Print the winners' names only, one per line, without "
                                                   "the header and the numbers.")};
    // Given with an empty value it still counts as set, so SeedRefusal gets to judge the empty
    // text.
    const QCommandLineOption seed_{
        QStringLiteral("seed"),
        QStringLiteral("Draw from this public value (a lottery result, a block hash, a drand round, "
                       "announced before the draw) instead of the system's generator: the same competitors, "
                       "seed, count and repeat mode always give the same winners. Its exact bytes are used, "
                       "at most 4096."),
        QStringLiteral("TEXT")};
    // With a plain seed this is accepted and has no effect.
    const QCommandLineOption confirmSeed_{
        QStringLiteral("confirm-seed"),
        QStringLiteral("Draw from a seed that holds more than printable ASCII and single spaces (other "
                       "letters, tabs, blanks at either end, invisible characters), after checking its "
                       "visible form, which the refusal without this option shows.")};
    // Cannot stand beside --seed, as both fill request.seed.
    const QCommandLineOption drandBeacon_{
        QStringLiteral("drand-beacon"),
        QStringLiteral("Draw from a drand beacon: FILE holds the round's JSON as drand publishes it "
                       "(https://api.drand.sh/CHAIN/public/ROUND: round, randomness, signature, and "
                       "previous_signature on the chained network). The randomness must be the SHA-256 of "
                       "the signature; it is the seed, and the record carries the beacon (format 2)."),
        QStringLiteral("FILE")};
    const QCommandLineOption drandNetwork_{
        QStringLiteral("drand-network"),
        QStringLiteral("The beacon's drand network, \"default\" (chained) or \"quicknet\"; by default the "
                       "one whose signature length the beacon has."),
        QStringLiteral("NAME")};
    // Without a seed, this also moves the draw from the direct path to a DrawSession, since the
    // record is written from the session.
    const QCommandLineOption record_{
        QStringLiteral("record"),
        QStringLiteral("Save the draw record to FILE, for anyone to check with \"verify\". It is saved "
                       "whole before the winners are printed."),
        QStringLiteral("FILE")};
    // One instance serves the whole run: its options are added to the parser first and looked up
    // in it by Settings and LineEnd afterwards.
    InputOptions input_;
};

} // namespace

std::unique_ptr<Command> MakeDrawCommand() {
    return std::make_unique<DrawCommand>();
}

} // namespace sortivo::cli
