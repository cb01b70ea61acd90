// sortivo-cli on table files: --column, --separator, --table and
// --ticket-column on extract, draw and fingerprint.

#include "support/cli_process.h"
#include "support/table_fixtures.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include <algorithm>

using Args = std::vector<std::string>;

namespace {

// Ends each name with a line feed, the last one too, so Ann and Bob give "Ann\nBob\n" and an empty
// vector gives an empty string. The result serves both as the output expected of extract and as
// the bytes of a plain text list.
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += name + "\n";
    return out;
}

// Tells the tests when --table must be added by hand. The name is lowered first, so an ending such
// as .CSV counts as well.
bool IsTableName(const std::string& name) {
    const QString lower = QString::fromStdString(name).toLower();
    return lower.endsWith(".csv") || lower.endsWith(".tsv");
}

} // namespace

// Every slot follows one path: File() writes an input into the temporary directory, Run() or
// RunCli() starts the program on it, and the exit code and output are compared. Names such as
// p.ini, t.csv and list.txt are used again by several slots, so each slot writes its own inputs
// before it runs a command.
class TestCliTables : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and does not run the function if the check
    // fails, so no test writes to a directory that was never made.
    void init() { QVERIFY(dir_.isValid()); }

    // Every export shape: extract prints its pool, fingerprint gives what the
    // same names in a text file give, and a draw of everyone draws them all.
    void exportShapes() {
        for (const TableFixture& f : TableFixtures()) {
            const std::string path = File(f.fileName, f.bytes);
            Args options{"--column", f.column};
            // A fixture with no separator is run without the option, which leaves the choice to
            // the program.
            if (!f.separator.empty())
                options.insert(options.end(), {"--separator", f.separator});
            if (!IsTableName(f.fileName))
                options.push_back("--table");

            CliResult r = Run("extract", options, path);
            // Standard error is checked before the exit code, so that a failure shows the
            // program's own message.
            QVERIFY2(r.err.empty(), r.err.c_str());
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.out == Joined(f.pool), f.shape);

            // Standard input is a table with --table.
            Args fromStdin = options;
            // Either branch ends with exactly one --table: for other file names it is already in
            // the copied options, and standard input has no name to tell by.
            if (IsTableName(f.fileName))
                fromStdin.push_back("--table");
            // RunCli is called directly here, so the command has to be put in front and the "-"
            // for standard input at the end, which Run does for files.
            fromStdin.insert(fromStdin.begin(), "extract");
            fromStdin.push_back("-");
            r = RunCli(fromStdin, f.bytes);
            QVERIFY2(r.out == Joined(f.pool), f.shape);

            // The same names as plain text, one to a line, are the reference for the fingerprint
            // of the table.
            const std::string list = File("list.txt", Joined(f.pool));
            const CliResult fromTable = Run("fingerprint", options, path);
            QCOMPARE(fromTable.exitCode, 0);
            QCOMPARE(fromTable.out, RunCli({"fingerprint", list}).out);

            Args draw = options;
            // Asking for as many winners as the pool has names must give each name once; --plain
            // leaves only the names in the output, so the lines can be compared as they are.
            draw.insert(draw.end(), {"--plain", "-n", std::to_string(f.pool.size())});
            r = Run("draw", draw, path);
            QCOMPARE(r.exitCode, 0);
            // The order of a draw is random, so both sides are sorted. A name that is missing,
            // added or drawn twice still makes them differ.
            std::vector<std::string> drawn = SplitLf(r.out), expected = f.pool;
            std::sort(drawn.begin(), drawn.end());
            std::sort(expected.begin(), expected.end());
            QVERIFY2(drawn == expected, f.shape);
        }
    }

    // A count column as the ticket column: extract --crlf prints the ticket
    // list, fingerprint is its SHA-256, a seeded draw with a record is
    // checked against that list by verify and by the independent checker.
    void ticketColumn_exportShapes() {
        for (const TableFixture& f : TableFixtures()) {
            if (f.tickets.empty())
                continue;
            const std::string path = File(f.fileName, f.bytes);
            // --crlf makes extract end its lines as the expected list below does, with CR LF.
            Args options{"--column", f.column, "--ticket-column", f.otherColumn, "--crlf"};
            if (!f.separator.empty())
                options.insert(options.end(), {"--separator", f.separator});
            std::string list;
            uint64_t total = 0;
            for (const auto& [name, tickets] : f.tickets) {
                list += std::to_string(tickets) + " " + name + "\r\n";
                total += tickets;
            }
            // With every count at least 1, the total exceeds the number of names only if some
            // count is above 1. Ann 2 and Bob 1 give 3 > 2 and the list "2 Ann", "1 Bob"; Ann 1
            // and Bob 1 give 2 > 2, which is false, and a list of bare names.
            const bool byTickets = total > f.tickets.size();
            if (!byTickets) {
                list.clear();
                for (const auto& entry : f.tickets)
                    list += entry.first + "\r\n";
            }
            CliResult r = Run("extract", options, path);
            QVERIFY2(r.err.empty(), r.err.c_str());
            QVERIFY2(r.out == list, f.shape);
            // Repeats as tickets or not, the counts are the same.
            Args noTickets = options;
            noTickets.push_back("--no-tickets");
            QVERIFY2(Run("extract", noTickets, path).out == list, f.shape);

            // The hash covers the list byte for byte, including the CR LF after the last name.
            const QByteArray digest =
                QCryptographicHash::hash(QByteArray::fromStdString(list), QCryptographicHash::Sha256).toHex();
            r = Run("fingerprint", options, path);
            // The Tickets line is expected only when some count is above 1. Ann 2 and Bob 1 give
            // "Competitors: 2" and "Tickets: 3"; with all counts 1 the line is left out.
            QCOMPARE(QByteArray::fromStdString(r.out),
                     "Competitors: " + QByteArray::number(qulonglong(f.tickets.size())) + "\r\n" +
                         (byTickets ? "Tickets: " + QByteArray::number(qulonglong(total)) + "\r\n"
                                    : QByteArray()) +
                         "Fingerprint (SHA-256): " + digest + "\r\n");

            // Path only builds the name of the record, which the draw has to write; File writes
            // the list at once, since verify and the checker both read it.
            const std::string record = Path("record.txt"), listFile = File("list.txt", list);
            Args draw = options;
            draw.insert(draw.end(), {"-n", "2", "--seed", "giveaway 7", "--record", record});
            r = Run("draw", draw, path);
            QVERIFY2(r.exitCode == 0, r.err.c_str());
            // What was drawn is not compared here: the record is checked against the list built by
            // the test, not against the program's own extract output.
            r = RunCli({"verify", record, listFile});
            QVERIFY2(r.exitCode == 0, (r.out + r.err).c_str());
            const CheckerRun python = RunPythonChecker(record, listFile);
            // This comes after the other checks because QSKIP leaves the whole function: without
            // python3, the first fixture with tickets has still been through extract, fingerprint,
            // draw and verify.
            if (!python.started)
                QSKIP("no python3 to run the independent checker");
            QVERIFY2(python.exitCode == 0, python.output.constData());
        }
    }

    void ticketColumn_errors() {
        for (const MalformedTickets& m : MalformedTicketCells()) {
            const std::string path = File("counts.csv", MalformedTicketsTable(m.cell));
            for (const char* command : {"extract", "fingerprint", "draw"}) {
                // One argument list serves all three commands, because Run takes "-n 1" out again
                // for those that do not draw.
                const CliResult r =
                    Run(command, {"--column", "Name", "--ticket-column", "Entries", "-n", "1"}, path);
                // Bad content in a file gives exit code 1, while a wrong use of the options,
                // tested further down, gives 2.
                QCOMPARE(r.exitCode, 1);
                // The fixture's message has a place marker that arg() fills with the path, so the
                // whole of standard error is compared, line end included.
                QCOMPARE(QString::fromStdString(r.err),
                         "sortivo-cli: " +
                             QString::fromStdString(m.message).arg(QString::fromStdString(path)) + "\n");
                // Nothing may reach standard output on an error, so a script cannot take part of a
                // list for a whole one.
                QCOMPARE(r.out, std::string());
            }
        }
        const std::string table = File("t.csv", "Name,Entries\nAnn,2\n");
        const std::string text = File("t.txt", "Bob\n");
        // A column of a text file, or of standard input read as text: a usage error.
        for (const Args& inputs : {Args{table, text}, Args{"-"}}) {
            for (const char* command : {"extract", "fingerprint", "draw"}) {
                Args args{command, "--column", "Name", "--ticket-column", "Entries"};
                args.insert(args.end(), inputs.begin(), inputs.end());
                // The "x\n" is what standard input holds, for the case where the only input is
                // "-".
                const CliResult r = RunCli(args, "x\n");
                QCOMPARE(r.exitCode, 2);
                QVERIFY2(r.err.find("--ticket-column takes a column of a table") != std::string::npos,
                         r.err.c_str());
            }
        }
        // With --table, standard input is a table; an empty value is no ticket column.
        QCOMPARE(RunCli({"extract", "--table", "--column", "Name", "--ticket-column", "2", "-"},
                        "Name,Entries\nAnn,2\n")
                     .out,
                 std::string("2 Ann\n"));
        // These are the inputs refused above with exit code 2. With the empty value they pass, and
        // Ann's 2 in the Entries column has no effect.
        QCOMPARE(RunCli({"extract", "--column", "Name", "--ticket-column", "", table, text}).out,
                 std::string("Ann\nBob\n"));
        // A missing column shows only once the header is read, so this is exit code 1 and not a
        // usage error.
        CliResult r = RunCli({"extract", "--column", "Name", "--ticket-column", "Worth", table});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "sortivo-cli: No column \"Worth\" in the header of \"" + table + "\"\n");
        // The profile's ticket column, and an empty one given over it.
        File("p.ini", "[Settings]\r\nTableNameColumn=#Name#\r\nTableTicketColumn=#Entries#\r\n");
        // Unlike the option, a ticket column from the profile may meet a text file: Bob has no
        // count there and gets 1 ticket, beside Ann's 2 from the table.
        QCOMPARE(RunCli({"extract", "--profile", Path("p.ini"), table, text}).out,
                 std::string("2 Ann\n1 Bob\n"));
        QCOMPARE(RunCli({"extract", "--profile", Path("p.ini"), "--ticket-column", "", table}).out,
                 std::string("Ann\n"));
        for (const char* command : {"extract", "fingerprint", "draw"})
            QVERIFY2(RunCli({command, "--help"}).out.find("--ticket-column <NAME|NUMBER>") !=
                         std::string::npos,
                     command);
    }

    void malformedTables() {
        for (const MalformedTable& m : MalformedTables()) {
            // The .csv ending alone makes the file a table, so --table is not needed.
            const std::string path = File("bad.csv", m.bytes);
            for (const char* command : {"extract", "fingerprint", "draw"}) {
                const CliResult r = Run(command, {"--column", m.column, "-n", "1"}, path);
                QCOMPARE(r.exitCode, 1);
                QCOMPARE(QString::fromStdString(r.err),
                         "sortivo-cli: " +
                             QString::fromStdString(m.message).arg(QString::fromStdString(path)) + "\n");
                QCOMPARE(r.out, std::string());
            }
        }
    }

    // The profile's table keys, and options over them; text files and tables
    // in one run share the exclusions and drop repeats across them.
    void profileAndMixedInputs() {
        // The # signs enclose the value and keep its trailing blank: the header cell is "Who "
        // with a blank, and the error expected at the end of this test quotes it so.
        File("p.ini", "[Settings]\r\nTableNameColumn=#Who #\r\nTableSeparator=;\r\n"
                      "ExcludedCompetitorsTotalLines=1\r\nExcludedCompetitorsLine0=Cy\r\n");
        const std::string table = File("t.csv", "Id;Who ;Note\n1;Ann;x\n2;Cy;y\n3;Dee;z\n");
        const std::string text = File("t.txt", "Bob\nAnn\n");
        CliResult r = RunCli({"extract", "--profile", Path("p.ini"), text, table});
        QCOMPARE(r.err, std::string());
        // Bob and Ann come from the text file, which is given first. In the table Ann is then a
        // repeat and Cy is excluded, which leaves Dee.
        QCOMPARE(r.out, std::string("Bob\nAnn\nDee\n"));

        r = RunCli({"extract", "--profile", Path("p.ini"), "--column", "3", table});
        // Column numbers start at 1, so 3 is Note. The row of Cy still gives y, because exclusions
        // are held against the chosen column and not the whole row.
        QCOMPARE(r.out, std::string("x\ny\nz\n"));
        // The separator given wins over the profile's: one column only.
        r = RunCli({"extract", "--profile", Path("p.ini"), "--separator", ",", table});
        // Split at commas, the header is the single cell "Id;Who ;Note", so "Who " is not found.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "sortivo-cli: No column \"Who \" in the header of \"" + table + "\"\n");
    }

    void usage() {
        const std::string table = File("t.csv", "Name\nAnn\n");
        CliResult r = RunCli({"extract", table});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "sortivo-cli: No name column for the table \"" + table +
                            "\": give it with --column NAME|NUMBER\n");
        // A separator that is not accepted is a usage error with exit code 2, whereas the missing
        // name column above gives 1.
        r = RunCli({"extract", "--column", "Name", "--separator", "|", table});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.find("--separator takes") != std::string::npos);
        r = RunCli({"extract", "--help"});
        for (const char* option : {"--column <NAME|NUMBER>", "--separator <SEP>", "--table"})
            QVERIFY2(r.out.find(option) != std::string::npos, option);
        r = RunCli({"extract", "--column", "Name", "--table", "/nonexistent/x.txt"});
        QCOMPARE(r.err, std::string("sortivo-cli: Invalid filename: \"/nonexistent/x.txt\"\n"));
    }

  private:
    // Puts the command first and the path last, as RunCli expects. For commands other than draw it
    // erases "-n" and the argument after it, so "-n" must always be followed by its value. The
    // options are taken by value, so the caller's list stays as it was and can be used again.
    CliResult Run(const char* command, Args options, const std::string& path) {
        options.insert(options.begin(), command);
        if (std::string(command) != "draw") {
            const auto n = std::find(options.begin(), options.end(), "-n");
            if (n != options.end())
                options.erase(n, n + 2);
        }
        options.push_back(path);
        return RunCli(options);
    }
    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    // Writes the bytes and returns the full path, ready to be used as an argument.
    std::string File(const std::string& name, const std::string& bytes) const {
        Spit(Path(name), bytes);
        return Path(name);
    }
    // Lives as long as the test object, so all slots share it; its destructor removes the
    // directory with everything written there.
    QTemporaryDir dir_;
};

// No GUI application object is made, so these tests need no display.
QTEST_GUILESS_MAIN(TestCliTables)
#include "tst_cli_tables.moc"
