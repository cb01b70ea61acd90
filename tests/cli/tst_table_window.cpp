// Table files added in the window: the column dialog, the profile's table
// keys, the errors; and the window's pool is what sortivo-cli extract prints
// for the same table.

#include "competitors/table_file.h"
#include "support/cli_process.h"
#include "support/files.h"
#include "support/table_fixtures.h"
#include "support/window_harness.h"
#include "ui/lines_view.h"
#include "ui/program_style.h"
#include "ui/table_column_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Lines = std::vector<std::string>;
using Args = std::vector<std::string>;
using namespace sortivo::ui;

namespace {

Lines PoolOf(const TFormMain& form) {
    const auto* box = Control<LinesView>(form, "MemoPlayers");
    Lines names;
    for (size_t i = 0; i < box->lineCount(); ++i) {
        const std::string line = box->line(i);
        names.push_back(line.substr(line.find(' ') + 1));
    }
    return names;
}

std::string Joined(const Lines& names) {
    std::string out;
    for (const std::string& name : names)
        out += name + "\n";
    return out;
}

struct Harness : WindowHarness {
    explicit Harness(const std::optional<QByteArray>& settings = std::nullopt) : WindowHarness(1, settings) {}
    std::string path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
    std::string write(const char* name, const std::string& bytes) const {
        Spit(path(name), bytes);
        return path(name);
    }
    void add(const std::string& file) {
        dialogs.nextFiles << QString::fromStdString(file);
        Control<QPushButton>(*form, "BitBtnAddCompetitors")->click();
    }
    void addAsTable(const std::string& file) {
        dialogs.nextFiles << QString::fromStdString(file);
        form->findChild<QAction*>("ActionAddTable")->trigger();
    }
    std::string savedProfile() {
        form->close();
        return Slurp(path("Settings.ini"));
    }
};

} // namespace

// Waits, up to ten seconds, until this process holds `count` descriptors on
// the file at `path`: the test's own end and the window's reading end. A
// writer that closed its end before the window opened the pipe would have
// its bytes thrown away with the pipe, and the window would wait for ever.
bool WaitForOpenDescriptors(const std::string& path, int count) {
    for (int tries = 0; tries < 1000; ++tries) {
        int found = 0;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(dir)) {
                char target[4096];
                const std::string link = std::string("/proc/self/fd/") + entry->d_name;
                const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
                if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
                    ++found;
            }
            ::closedir(dir);
        }
        if (found >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class TestTableWindow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { setUpApplication(); }

    // Every export shape, added in the window with the column picked in the
    // dialog, gives the pool sortivo-cli prints; the dialog showed the header
    // and the first rows, and the choice is kept in the profile.
    void exportShapes_windowAndCliAgree() {
        for (const TableFixture& f : TableFixtures()) {
            Harness h;
            const std::string file = h.write(f.fileName, f.bytes);
            const char separator = *sortivo::SeparatorFromText(f.separator);
            const auto header = sortivo::PreviewTableFile(file, separator, 0).header;
            const int column = int(*sortivo::FindTableColumn(header, f.column));
            h.dialogs.nextTableColumns << TableColumnChoice{column, separator};
            if (sortivo::IsTablePath(f.fileName))
                h.add(file);
            else
                h.addAsTable(file);
            QVERIFY2(h.dialogs.errors.isEmpty(), qPrintable(h.dialogs.errors.join("\n")));
            QVERIFY2(PoolOf(*h.form) == f.pool, f.shape);
            QCOMPARE(h.dialogs.tableDialogs.size(), 1);
            const auto& shown = h.dialogs.tableDialogs[0];
            QCOMPARE(shown.info.fileName, QFileInfo(QString::fromUtf8(f.fileName)).fileName());
            QCOMPARE(shown.shown.header.size(), qsizetype(header.size()));
            QCOMPARE(shown.shown.rows.size(), std::min<qsizetype>(5, qsizetype(f.rows.size())));

            Args args{"extract", "--column", f.column, file};
            if (!f.separator.empty())
                args.insert(args.begin() + 1, {"--separator", f.separator});
            if (!sortivo::IsTablePath(f.fileName))
                args.insert(args.begin() + 1, "--table");
            QCOMPARE(RunCli(args).out, Joined(PoolOf(*h.form)));

            // Kept by its header cell; the separator only when one was picked.
            const std::string profile = h.savedProfile();
            QVERIFY2(profile.find("TableNameColumn=#" + header[size_t(column)] + "#\r\n") !=
                         std::string::npos,
                     f.shape);
            QCOMPARE(profile.find("TableSeparator=") != std::string::npos, !f.separator.empty());
        }
    }

    // A count column picked as the ticket column in the dialog: the window's
    // ticket list (the list a draw's fingerprint covers, as the window saves
    // it) is what sortivo-cli extract --crlf prints; the choice is kept in
    // the profile, and a table the profile's columns fit is read with them
    // without a question.
    void ticketColumn_windowAndCliAgree() {
        for (const TableFixture& f : TableFixtures()) {
            if (f.tickets.empty())
                continue;
            Harness h;
            const std::string file = h.write(f.fileName, f.bytes);
            const char separator = *sortivo::SeparatorFromText(f.separator);
            const auto header = sortivo::PreviewTableFile(file, separator, 0).header;
            const int column = int(*sortivo::FindTableColumn(header, f.column));
            const int tickets = int(*sortivo::FindTableColumn(header, f.otherColumn));
            h.dialogs.nextTableColumns << TableColumnChoice{column, separator, tickets};
            h.add(file);
            QVERIFY2(h.dialogs.errors.isEmpty(), qPrintable(h.dialogs.errors.join("\n")));
            Lines names;
            for (const auto& entry : f.tickets)
                names.push_back(entry.first);
            const Lines shown = PoolOf(*h.form);
            QCOMPARE(shown.size(), names.size());
            for (size_t i = 0; i < names.size(); ++i)
                QVERIFY2(shown[i] ==
                             names[i] + (f.tickets[i].second > 1
                                             ? " (" + std::to_string(f.tickets[i].second) + " tickets)"
                                             : std::string()),
                         f.shape);

            const std::string list = h.path("list.txt");
            h.dialogs.nextFiles << QString::fromStdString(list);
            h.form->findChild<QAction*>("ActionSaveNamesList")->trigger();
            Args args{"extract", "--crlf", "--column", f.column, "--ticket-column", f.otherColumn, file};
            if (!f.separator.empty())
                args.insert(args.begin() + 1, {"--separator", f.separator});
            const std::string printed = RunCli(args).out;
            QVERIFY(!printed.empty());
            QCOMPARE(Slurp(list), printed);
            // The profile now gives both columns: the same table, read again
            // in a new window, asks nothing and gives the same list.
            const std::string profile = h.savedProfile();
            QVERIFY2(profile.find("TableTicketColumn=#" + f.otherColumn + "#\r\n") != std::string::npos,
                     f.shape);
            Harness again(QByteArray::fromStdString(profile));
            again.add(file);
            QCOMPARE(again.dialogs.tableDialogs.size(), 0);
            QCOMPARE(PoolOf(*again.form), shown);
            QCOMPARE(RunCli({"extract", "--crlf", "--profile", again.path("Settings.ini"), file}).out,
                     printed);
        }
    }

    // "(none)" keeps a row one name, and takes an earlier ticket column out
    // of the profile; a ticket column the table lacks asks again, showing
    // "(none)"; a bad count is reported with its row, the rows before it kept.
    void ticketColumn_noneMissingAndBad() {
        Harness h(QByteArray("[Settings]\r\nTableNameColumn=#Name#\r\nTableTicketColumn=#Worth#\r\n"));
        const std::string file = h.write("t.csv", "Name,Entries\nAnn,3\nBob,x\n");
        h.dialogs.nextTableColumns << TableColumnChoice{0, 0, -1};
        h.add(file);
        QCOMPARE(h.dialogs.tableDialogs.size(), 1);
        QCOMPARE(h.dialogs.tableDialogs[0].info.ticketColumn, -1);
        QCOMPARE(PoolOf(*h.form), (Lines{"Ann", "Bob"}));
        QVERIFY(h.dialogs.errors.isEmpty());

        Harness bad(QByteArray("[Settings]\r\nTableNameColumn=#Name#\r\nTableTicketColumn=#Entries#\r\n"));
        bad.add(bad.write("first.txt", "Before\n"));
        const std::string badFile = bad.write("t.csv", "Name,Entries\nAnn,3\nBob,x\n");
        bad.add(badFile);
        QCOMPARE(bad.dialogs.tableDialogs.size(), 0);
        QCOMPARE(PoolOf(*bad.form), (Lines{"Before", "Ann (3 tickets)"}));
        QCOMPARE(bad.dialogs.errors.size(), 1);
        QVERIFY2(bad.dialogs.errors[0].contains(QString::fromStdString(
                     "Tickets not a whole number from 0 to 9223372036854775807 (\"x\") in "
                     "the row at line 3 of \"" +
                     badFile + "\"")),
                 qPrintable(bad.dialogs.errors[0]));

        const std::string profile = h.savedProfile();
        QVERIFY2(profile.find("TableTicketColumn=##\r\n") != std::string::npos, profile.c_str());

        // "Add competitors from a table" asks whatever is known, the known
        // columns shown chosen, so that a ticket column can be picked anew.
        Harness known(QByteArray("[Settings]\r\nTableNameColumn=#Name#\r\nTableTicketColumn=#Entries#\r\n"));
        const std::string table = known.write("e.csv", "Id,Name,Entries,Worth\n1,Ann,2,5\n2,Bob,1,0\n");
        known.dialogs.nextTableColumns << TableColumnChoice{1, 0, 3};
        known.addAsTable(table);
        QCOMPARE(known.dialogs.tableDialogs.size(), 1);
        QCOMPARE(known.dialogs.tableDialogs[0].info.column, 1);
        QCOMPARE(known.dialogs.tableDialogs[0].info.ticketColumn, 2);
        QCOMPARE(PoolOf(*known.form), (Lines{"Ann (5 tickets)"}));
        known.add(table); // the new choice, without a question
        QCOMPARE(known.dialogs.tableDialogs.size(), 1);
        QCOMPARE(PoolOf(*known.form), (Lines{"Ann (10 tickets)"}));
        QVERIFY(known.savedProfile().find("TableTicketColumn=#Worth#\r\n") != std::string::npos);
    }

    // The real dialog: "Tickets from column:" lists "(none)" then the columns,
    // and keeps its choice when another separator reads the table again.
    void realDialog_ticketColumn() {
        Harness h;
        const std::string file = h.write("e.csv", "Name,Email,Entries\nAnn,a@x,2\nBob,b@x,1\nAnn,a@x,1\n");
        h.dialogs.realTableDialog = true;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TTableColumnDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* tickets = dialog->findChild<QComboBox*>("ComboBoxTicketColumn");
            QVERIFY(tickets);
            QCOMPARE(tickets->count(), 4);
            QCOMPARE(tickets->itemText(0), QStringLiteral("(none)"));
            QCOMPARE(tickets->currentIndex(), 0);
            QCOMPARE(tickets->itemText(3), QStringLiteral("3: Entries"));
            tickets->setCurrentIndex(3);
            auto* separator = dialog->findChild<QComboBox*>("ComboBoxSeparator");
            separator->setCurrentIndex(separator->findText("Comma ( , )"));
            QCOMPARE(tickets->currentIndex(), 3);
            seen = true;
            dialog->findChild<QPushButton*>("ButtonAdd")->click();
        });
        h.add(file);
        QVERIFY(seen);
        QCOMPARE(PoolOf(*h.form), (Lines{"Ann (3 tickets)", "Bob"}));
        QCOMPARE(Control<QLabel>(*h.form, "LabelCompetitorsStatus")->text(),
                 QStringLiteral("e.csv: 3 rows read\n2 names added, 1 repeat turned into a ticket\n"
                                "0 excluded, 0 rows without a name"));
        QVERIFY(h.savedProfile().find("TableTicketColumn=#Entries#\r\n") != std::string::npos);
    }

    // A column the profile knows is used without a question, in the window
    // as on the command line with that profile; a table whose header lacks
    // it asks; cancel adds nothing.
    void knownColumn_andCancel() {
        const QByteArray profile = "[Settings]\r\nTableNameColumn=#Author#\r\n";
        Harness h(profile);
        const std::string chat = h.write("chat.csv", "\"Id\",\"Author\"\n\"1\",\"Ann\"\n\"2\",\"Bob\"\n");
        h.add(chat);
        QCOMPARE(h.dialogs.tableDialogs.size(), 0);
        QCOMPARE(PoolOf(*h.form), (Lines{"Ann", "Bob"}));
        QCOMPARE(RunCli({"extract", "--profile", h.path("Settings.ini"), chat}).out,
                 std::string("Ann\nBob\n"));

        const std::string form = h.write("form.csv", "Timestamp,Name\n1,Cy\n2,Ann\n");
        h.add(form); // no answer: cancelled
        QCOMPARE(h.dialogs.tableDialogs.size(), 1);
        QCOMPARE(PoolOf(*h.form), (Lines{"Ann", "Bob"}));
        QVERIFY(h.dialogs.errors.isEmpty());

        h.dialogs.nextTableColumns << TableColumnChoice{1, 0};
        h.add(form);
        QCOMPARE(PoolOf(*h.form), (Lines{"Ann", "Bob", "Cy"}));
        QCOMPARE(Control<QLabel>(*h.form, "LabelCompetitorsStatus")->text(),
                 QStringLiteral("form.csv: 2 rows read\n1 name added, 1 repeat dropped\n"
                                "0 excluded, 0 rows without a name"));
        // The new choice is the one kept now; the chat table is asked about again.
        h.add(chat);
        QCOMPARE(h.dialogs.tableDialogs.size(), 3);
        QVERIFY(h.savedProfile().find("TableNameColumn=#Name#\r\n") != std::string::npos);
    }

    // A malformed table: the report names the file and the line, and the
    // names read before it are in the box.
    void malformedTables_reported() {
        for (const MalformedTable& m : MalformedTables()) {
            Harness h(QByteArray("[Settings]\r\nTableNameColumn=#") + m.column.c_str() + "#\r\n");
            h.add(h.write("first.txt", "Before\n"));
            const std::string file = h.write("bad.csv", m.bytes);
            const bool columnMissing = QByteArray(m.message.c_str()).startsWith("No column");
            if (columnMissing)
                h.dialogs.nextTableColumns << TableColumnChoice{5, 0}; // past the header: nothing
            h.add(file);
            Lines expected{"Before"};
            expected.insert(expected.end(), m.poolBefore.begin(), m.poolBefore.end());
            QVERIFY2(PoolOf(*h.form) == expected,
                     qPrintable(QString::fromStdString(Joined(PoolOf(*h.form)) + m.what)));
            if (columnMissing) {
                QVERIFY(h.dialogs.errors.isEmpty()); // asked instead
                QCOMPARE(h.dialogs.tableDialogs.size(), 1);
                continue;
            }
            QCOMPARE(h.dialogs.errors.size(), 1);
            const QString message = QString::fromStdString(m.message).arg(QString::fromStdString(file));
            QVERIFY2(h.dialogs.errors[0].contains(message), qPrintable(h.dialogs.errors[0]));
            QVERIFY(!h.dialogs.errors[0].contains("File: \""));
        }
    }

    // A table from a named pipe, its column known, is read once, with the
    // progress and its Cancel as any long add; unknown, it is refused before
    // a byte is taken from it.
    void namedPipe_progressAndCancel() {
        Harness h(QByteArray("[Settings]\r\nTableNameColumn=#Name#\r\n"));
        h.add(h.write("first.csv", "Name\nAnn\n"));
        const std::string fifo = h.path("slow.csv");
        QVERIFY(::mkfifo(fifo.c_str(), 0600) == 0);
        const int writeEnd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        QVERIFY(writeEnd >= 0);
        const std::string head = "Id,Name\n1,\"Bob\nB\"\n";
        QVERIFY(::write(writeEnd, head.data(), head.size()) == ssize_t(head.size()));
        std::thread writer([writeEnd, fifo] {
            WaitForOpenDescriptors(fifo, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            (void)!::write(writeEnd, "2,Cy\n", 5);
            ::close(writeEnd);
        });
        h.dialogs.cancelAtUpdate = 2;
        h.add(fifo);
        writer.join();
        QCOMPARE(h.dialogs.progresses.size(), 1);
        QCOMPARE(PoolOf(*h.form), Lines{"Ann"});
        QCOMPARE(h.dialogs.informations.size(), 1);
        QVERIFY(h.dialogs.errors.isEmpty());

        // Left to run, it gives every row.
        const int again = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        QVERIFY(::write(again, head.data(), head.size()) == ssize_t(head.size()));
        std::thread writer2([again, fifo] {
            WaitForOpenDescriptors(fifo, 2);
            (void)!::write(again, "2,Cy\n", 5);
            ::close(again);
        });
        h.dialogs.cancelAtUpdate = -1;
        h.add(fifo);
        writer2.join();
        QCOMPARE(PoolOf(*h.form), (Lines{"Ann", "Bob B", "Cy"}));

        Harness unknown;
        const std::string other = unknown.path("other.csv");
        QVERIFY(::mkfifo(other.c_str(), 0600) == 0);
        unknown.add(other);
        QCOMPARE(unknown.dialogs.errors.size(), 1);
        QVERIFY(unknown.dialogs.errors[0].contains("can be read only with its name column known"));
        QCOMPARE(unknown.dialogs.tableDialogs.size(), 0);
    }

    // The real dialog: it shows the header and the rows, a click on a column
    // picks it, another separator reads the table again.
    // A cell of a million characters is shown cut, its column no wider than
    // half the preview, so the next column stays in view; the whole cell is
    // still the name added.
    void realDialog_longCellShownCut() {
        Harness h;
        const std::string longName(1000000, 'a');
        const std::string file = h.write("long.csv", "Name,Entries\n\"" + longName + "\",1\nBob,2\n");
        h.dialogs.realTableDialog = true;
        QStringList shown;
        bool secondInView = false;
        QTimer::singleShot(0, [&] {
            // Read first, checked after: the dialog is always closed.
            auto* dialog = qobject_cast<TTableColumnDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto* table = dialog->findChild<QTableWidget*>("TablePreview");
            for (int r = 0; r < table->rowCount(); ++r)
                shown << table->item(r, 0)->text();
            secondInView = table->columnViewportPosition(1) < table->viewport()->width();
            dialog->findChild<QPushButton*>("ButtonAdd")->click();
        });
        h.add(file);
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[0].size() < 200);
        QVERIFY(shown[0].endsWith(QChar(0x2026)));
        QCOMPARE(shown[1], QStringLiteral("Bob"));
        QVERIFY(secondInView);
        QCOMPARE(h.form->Competitors().size(), size_t(2));
        QVERIFY(h.form->Competitors().at(0) == longName);
    }

    void realDialog_picksByClick() {
        Harness h;
        const std::string file =
            h.write("points.csv", "\xEF\xBB\xBFName;Team\r\n\"Zo\xC3\xAB\r\nB\";Red\r\nAnn;Blue\r\n");
        h.dialogs.realTableDialog = true;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TTableColumnDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* table = dialog->findChild<QTableWidget*>("TablePreview");
            auto* separator = dialog->findChild<QComboBox*>("ComboBoxSeparator");
            QCOMPARE(table->columnCount(), 2);
            QCOMPARE(table->rowCount(), 2);
            QCOMPARE(table->item(0, 0)->text(), QString::fromUtf8("Zo\xC3\xAB B"));
            separator->setCurrentIndex(separator->findText("Comma ( , )"));
            // Read with commas, the quoted cell has a ';' after its quote.
            QCOMPARE(table->columnCount(), 0);
            QVERIFY(dialog->findChild<QLabel*>("LabelNote")
                        ->text()
                        .startsWith("Misplaced quote in the row at line 2"));
            QVERIFY(!dialog->findChild<QPushButton*>("ButtonAdd")->isEnabled());
            separator->setCurrentIndex(0);
            QCOMPARE(table->columnCount(), 2);
            table->cellClicked(1, 1);
            QCOMPARE(dialog->findChild<QComboBox*>("ComboBoxColumn")->currentIndex(), 1);
            seen = true;
            dialog->findChild<QPushButton*>("ButtonAdd")->click();
        });
        h.add(file);
        QVERIFY(seen);
        QCOMPARE(PoolOf(*h.form), (Lines{"Red", "Blue"}));
    }
};

QTEST_MAIN(TestTableWindow)
#include "tst_table_window.moc"
