// Bad input through the real window: odd bytes, a huge line, paths that cannot
// be read or written, full disks. Whatever happens the user gets the right
// message, the pool and both boxes still agree, and no file on disk is lost,
// cut short or left behind as a temporary.

#include "competitors/competitor_pool.h"
#include "extraction/random_source.h"
#include "extraction/winners_list.h"
#include "support/resource_limit.h"
#include "support/window_harness.h"
#include "textio/process_setup.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"
#include "ui/form_main.h"
#include "ui/lines_edit.h"
#include "ui/lines_view.h"
#include "ui/spin_edit.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <map>
#include <optional>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace sortivo;
using namespace sortivo::ui;
using namespace std::string_literals;
using Names = std::vector<std::string>;

namespace {

[[nodiscard]] bool WriteBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const ssize_t put = ::write(fd, bytes.data(), bytes.size()); // one write, even for 100 MB
    return ::close(fd) == 0 && put == static_cast<ssize_t>(bytes.size());
}

std::string ReadBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char block[1 << 16];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) > 0)
        bytes.append(block, static_cast<size_t>(got));
    ::close(fd);
    return got < 0 ? "<unreadable>" : bytes;
}

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return QByteArray::number(f.size()) + ' ' + hash.result().toHex();
}

// Every entry under dir, hidden ones included: files by size and digest, links
// by target, so a changed, cut, added or left-over file shows.
std::map<QString, QByteArray> DirectoryState(const QString& dir) {
    std::map<QString, QByteArray> state;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray& entry = state[QDir(dir).relativeFilePath(path)];
        if (info.isSymLink())
            entry = "link to " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            entry = "directory";
        else if (info.isFile())
            entry = Digest(path);
        else
            entry = "special";
    }
    return state;
}

// Temporaries a writer could have left beside path (".name.XXXXXX").
QStringList LeftoversBeside(const std::string& path) {
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
    return QDir(info.absolutePath())
        .entryList({"." + info.fileName() + ".*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

Names PoolNames(const CompetitorPool& pool) {
    Names names;
    for (size_t i = 0; i < pool.size(); ++i)
        names.emplace_back(pool.at(i));
    return names;
}

Names ViewLines(const LinesView* view) {
    Names lines;
    for (size_t i = 0; i < view->lineCount(); ++i)
        lines.push_back(view->line(i));
    return lines;
}

Names Rendering(const Names& names) {
    Names lines;
    for (size_t i = 0; i < names.size(); ++i)
        lines.push_back(NumberedLine(i + 1, names[i]));
    return lines;
}

// How the window's state and what it shows disagree; empty when they agree.
QString Disagreement(const TFormMain& f) {
    const Names pool = PoolNames(f.Competitors());
    if (std::set<std::string>(pool.begin(), pool.end()).size() != pool.size())
        return "the pool holds a name twice";
    if (ViewLines(Control<LinesView>(f, "MemoPlayers")) != Rendering(pool))
        return "the competitors box does not show the pool";
    if (ViewLines(Control<LinesView>(f, "MemoWinners")) != f.WinnerLines())
        return "the winners box does not show the winners";
    return {};
}

struct SettingsShown {
    QString from, to;
    int winners;
    bool duplicates, effect;
    Names excluded;
    bool operator==(const SettingsShown&) const = default;
};

SettingsShown ShownSettings(const TFormMain& f) {
    return {Control<QLineEdit>(f, "EditParseFrom")->text(),
            Control<QLineEdit>(f, "EditParseTo")->text(),
            Control<TSpinEdit>(f, "SpinEditHowManyWinners")->value(),
            Control<QCheckBox>(f, "CheckBoxAllowDuplicateWinners")->isChecked(),
            Control<QCheckBox>(f, "CheckBoxEnableVisualEffect")->isChecked(),
            f.ExcludedLines()};
}

std::string WinnersFileBytes(const Names& lines) {
    std::string bytes;
    for (const auto& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The names of "rank name" winner lines, header skipped, ranks checked.
Names WinnerNames(const Names& lines) {
    Names names;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string rank = std::to_string(i) + ' ';
        names.push_back(lines[i].starts_with(rank) ? lines[i].substr(rank.size()) : "<bad rank>");
    }
    return names;
}

struct Window : WindowHarness {
    Window() : WindowHarness(7) {}

    std::string path(const QString& name) const {
        return QFile::encodeName(dir.filePath(name)).toStdString();
    }

    // Presses a button whose dialog will be answered with path.
    void click(QPushButton* button, const std::string& answer) {
        dialogs.nextFiles << QFile::decodeName(QByteArray::fromStdString(answer));
        button->click();
    }

    // Sets both patterns through a profile, the only way bytes that are not
    // UTF-8 reach the edit boxes.
    [[nodiscard]] bool setPatterns(const std::string& from, const std::string& to) {
        const std::string profile = path("patterns.ini");
        if (!WriteBytes(profile, "[Settings]\r\nParseFrom=#" + from + "#\r\nParseTo=#" + to + "#\r\n"))
            return false;
        click(Control<QPushButton>(*form, "BitBtnProfileLoad"), profile);
        return QFile::remove(QFile::decodeName(QByteArray::fromStdString(profile))) &&
               dialogs.errors.isEmpty();
    }
};

// A socket in the file system: it exists, but open() refuses it with ENXIO.
class SocketFile {
  public:
    explicit SocketFile(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof address.sun_path)
            return;
        path.copy(address.sun_path, path.size());
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~SocketFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// A terminal that hands its reader the given lines and then, once the reader
// waits for more, fails the read with EIO: the other side is closed while this
// thread is blocked reading. No ordinary file fails after giving data, and a
// pseudo-terminal does so even for root.
class TerminalFailingAfter {
  public:
    explicit TerminalFailingAfter(std::string_view lines) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            return;
        path_ = name;
        if (::write(master_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
            return;
        // Opened without O_NOCTTY by the reader, the terminal may become this
        // process's controlling one; its hang-up must not end the test.
        previousHupHandler_ = std::signal(SIGHUP, SIG_IGN);
        closer_ = std::thread([this, reader = static_cast<pid_t>(::syscall(SYS_gettid))] {
            WaitUntilBlockedReading(reader);
            ::close(master_);
        });
    }
    ~TerminalFailingAfter() {
        stop_ = true;
        if (closer_.joinable()) {
            closer_.join();
            std::signal(SIGHUP, previousHupHandler_);
        } else if (master_ >= 0) {
            ::close(master_);
        }
    }
    TerminalFailingAfter(const TerminalFailingAfter&) = delete;
    TerminalFailingAfter& operator=(const TerminalFailingAfter&) = delete;

    bool ready() const { return closer_.joinable(); }
    const std::string& path() const { return path_; }

  private:
    // True when the thread sits in read(2) on a descriptor of this terminal,
    // or waits in poll(2) for it to have input (the reader polls an input that
    // can keep it waiting, so its progress can speak meanwhile).
    bool BlockedReading(pid_t reader) const {
        // Asleep, not merely preempted inside the call with input waiting.
        const std::string task = "/proc/self/task/" + std::to_string(reader);
        const std::string stat = ReadBytes(task + "/stat");
        const size_t afterName = stat.rfind(") ");
        if (afterName == std::string::npos || afterName + 2 >= stat.size() || stat[afterName + 2] != 'S')
            return false;
        const std::string state = ReadBytes(task + "/syscall");
        long number = -1;
        unsigned long fd = 0;
        if (std::sscanf(state.c_str(), "%ld 0x%lx", &number, &fd) != 2)
            return false;
        if (number == SYS_poll || number == SYS_ppoll)
            return true;
        if (number != SYS_read)
            return false;
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        return ::readlink(link.c_str(), target, sizeof target - 1) > 0 && path_ == target;
    }

    void WaitUntilBlockedReading(pid_t reader) const {
        using namespace std::chrono_literals;
        int seenBlocked = 0;
        for (int i = 0; i < 30000 && !stop_ && seenBlocked < 2; ++i) {
            seenBlocked = BlockedReading(reader) ? seenBlocked + 1 : 0;
            std::this_thread::sleep_for(1ms);
        }
    }

    int master_ = -1;
    std::string path_;
    std::thread closer_;
    std::atomic<bool> stop_{false};
    void (*previousHupHandler_)(int) = SIG_DFL;
};

enum class Command { AddCompetitors, SaveCompetitors, SaveWinners, LoadProfile, SaveProfile, CloseWindow };

enum class Target {
    FileAsDirectory,   // a path through a regular file
    MissingDirectory,  // a directory on the way that does not exist
    Directory,         // an existing directory chosen as the file
    LongName,          // a name beyond the file system's limit
    ProcMem,           // /proc/self/mem: exists, opens, every read fails with EIO
    Socket,            // exists, open() fails with ENXIO
    UnreadableFile,    // mode 000 (root reads it anyway)
    ReadOnlyFile,      // mode 444
    ReadOnlyDirectory, // mode 555 (root writes there anyway)
    SysDirectory,      // under /sys: nobody may create a file there, root included
    DevFull,           // the full-disk device
    DevFullLink,       // the default profile is a link to the full-disk device
    SizeLimit,         // a regular file that grows past RLIMIT_FSIZE part-way
    NoFileHandles,     // RLIMIT_NOFILE leaves no descriptor to open
    LinkLoop,          // a symbolic link to a link back to it
};

// How a saved file is set up before the save, for the rows that must succeed.
enum class KeptFile {
    OwnerAndGroup,  // another user's file, in another group (root only)
    Attribute,      // carries an extended attribute
    HardLink,       // has a second name
    ReadOnlyFolder, // writable, in a folder that takes no new file
    StickyFolder,   // another user's writable file, in a sticky folder of a third (root only)
    BindMount,      // a file bind-mounted over the name (root only, where mounts are allowed)
};

// While it lives, root is held to file modes as any user is: the calling
// thread's effective capabilities lose CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
// and CAP_FOWNER (the window runs on this thread). Nothing changes for others.
class HeldToFileModes {
  public:
    HeldToFileModes() {
        if (::geteuid() != 0)
            return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~HeldToFileModes() {
        if (active_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    HeldToFileModes(const HeldToFileModes&) = delete;
    HeldToFileModes& operator=(const HeldToFileModes&) = delete;
    bool held() const { return active_ || ::geteuid() != 0; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t got = ::getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? "<none>" : std::string(value, static_cast<size_t>(got));
}

bool IsRoot() {
    return ::geteuid() == 0;
}

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(KeptFile)

class TestBadInput : public QObject {
    Q_OBJECT

  private slots:
    // The program's own process set-up, as its start-up runs it: a file size
    // limit must not end the process.
    void initTestCase() { sortivo::SetUpProcess(); }

    // Files with odd bytes go in through "Add competitors" with the patterns
    // set, come out of "Save all competitors" as from + name + to lines, read
    // back to the same pool, and reach the winners file unchanged through a
    // full draw.
    void oddBytes_surviveLoadSaveAndDraw_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<std::string>("from");
        QTest::addColumn<std::string>("to");
        QTest::addColumn<Names>("names");
        QTest::newRow("empty file") << std::string() << std::string() << std::string() << Names{};
        QTest::newRow("NUL stays, 0x1A ends the file")
            << "A\0nn\r\n\tBob\r\nC\x1A"s + "id\r\nDan\r\n"
            << std::string() << std::string() << Names{"A\0nn"s, "\tBob", "C"};
        QTest::newRow("0x1A first: no lines") << "\x1A"s + "Ann\r\n"
                                              << std::string() << std::string() << Names{};
        {
            std::string every; // every byte value once, in order
            for (int c = 0; c < 256; ++c)
                every += static_cast<char>(c);
            QTest::newRow("all byte values")
                << every << std::string() << std::string()
                << Names{every.substr(0, 10), every.substr(11, 2), every.substr(14, 12)};
        }
        const std::string mark = "\xEF\xBB\xBF";
        QTest::newRow("UTF-8 byte-order mark kept")
            << mark + "Ann\r\nBob\r\n"
            << std::string() << std::string() << Names{mark + "Ann", "Bob"};
        QTest::newRow("mark before the pattern") << mark + "by Ann\r\n"
                                                 << std::string("by ") << std::string() << Names{"Ann"};
        QTest::newRow("CR only") << std::string("Ann\rBob\rCid") << std::string() << std::string()
                                 << Names{"Ann", "Bob", "Cid"};
        QTest::newRow("mixed line ends")
            << std::string("Ann\r\nBob\nCid\rDan\n\rEve\r\r\nFay\n\n") << std::string() << std::string()
            << Names{"Ann", "Bob", "Cid", "Dan", "", "Eve", "Fay"};
        QTest::newRow("invalid UTF-8 kept apart")
            << std::string("\xC0\xAF\n\x80\n\xE2\x82\n\xED\xA0\x80\n\xFF\n\xFE\n") << std::string()
            << std::string() << Names{"\xC0\xAF", "\x80", "\xE2\x82", "\xED\xA0\x80", "\xFF", "\xFE"};
        QTest::newRow("Latin-1 beside UTF-8")
            << std::string("<Jos\xE9>\r\n<Jos\xC3\xA9>\r\n<J\xF6rg>\r\n") << std::string("<")
            << std::string(">") << Names{"Jos\xE9", "Jos\xC3\xA9", "J\xF6rg"};
        QTest::newRow("Latin-1 patterns match bytes, not letters")
            << "x\xAB"s + "Ann\xBBy\r\n\xC2\xAB" + "Bob\xC2\xBB\r\n\xAB\xBB\r\n"
            << std::string("\xAB") << std::string("\xBB") << Names{"Ann", "Bob\xC2", ""};
        {
            // A CR LF pair split by the edge of a read block, and 0x1A in a
            // later block.
            const size_t block = detail::kReadBlockSize;
            const std::string first(block - 1, 'a');
            const std::string second(block, 'c');
            QTest::newRow("line ends across read blocks")
                << first + "\r\nBob\r\n" + second + "\x1A" + "lost\r\n"
                << std::string() << std::string() << Names{first, "Bob", second};
        }
    }
    void oddBytes_surviveLoadSaveAndDraw() {
        QFETCH(std::string, file);
        QFETCH(std::string, from);
        QFETCH(std::string, to);
        QFETCH(Names, names);
        Window w;
        TFormMain& f = *w.form;
        QVERIFY(w.setPatterns(from, to));
        QVERIFY(WriteBytes(w.path("in.txt"), file));

        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("in.txt"));
        QCOMPARE(PoolNames(f.Competitors()), names);
        QVERIFY2(Disagreement(f).isEmpty(), qPrintable(Disagreement(f)));

        w.click(Control<QPushButton>(f, "BitBtnSaveCompetitors"), w.path("saved.txt"));
        std::string saved;
        for (const auto& name : names)
            saved += from + name + to + "\r\n";
        QVERIFY(ReadBytes(w.path("saved.txt")) == saved);
        Control<QPushButton>(f, "BitBtnClearAllCompetitors")->click();
        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("saved.txt"));
        QCOMPARE(PoolNames(f.Competitors()), names);

        if (!names.empty()) {
            Control<TSpinEdit>(f, "SpinEditHowManyWinners")->setValue(static_cast<int>(names.size()));
            Control<QPushButton>(f, "BitBtnMakeExtractions")->click();
        }
        w.click(Control<QPushButton>(f, "BitBtnSaveWinners"), w.path("winners.txt"));
        Names drawn = WinnerNames(f.WinnerLines());
        Names sorted = names;
        std::sort(drawn.begin(), drawn.end());
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(drawn, sorted);
        QVERIFY(ReadBytes(w.path("winners.txt")) == WinnersFileBytes(f.WinnerLines()));

        QVERIFY2(Disagreement(f).isEmpty(), qPrintable(Disagreement(f)));
        QCOMPARE(w.dialogs.errors, QStringList());
        QVERIFY(ReadBytes(w.path("in.txt")) == file);
        QCOMPARE(QDir(w.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"in.txt", "saved.txt", "winners.txt"}));
    }

    // Names that look alike on screen (every undecodable byte shows as the same
    // replacement character) are told apart by the exclusion list, and the
    // undecodable bytes a profile gave the settings reach the next profile
    // unchanged.
    void undecodableSettings_keepTheirBytes() {
        Window w;
        TFormMain& f = *w.form;
        const std::string profile = "[Settings]\r\nParseFrom=#\xAB#\r\nParseTo=#\xBB#\r\n"
                                    "ExcludedCompetitorsTotalLines=2\r\n"
                                    "ExcludedCompetitorsLine0=\xFF\r\nExcludedCompetitorsLine1=J\xF6rg\r\n";
        QVERIFY(WriteBytes(w.path("in.ini"), profile));
        w.click(Control<QPushButton>(f, "BitBtnProfileLoad"), w.path("in.ini"));
        QVERIFY(WriteBytes(w.path("in.txt"),
                           "\xAB\xFF\xBB\n\xAB\xFE\xBB\n\xABJ\xF6rg\xBB\n\xABJ\xC3\xB6rg\xBB\n"));
        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("in.txt"));
        QCOMPARE(PoolNames(f.Competitors()), (Names{"\xFE", "J\xC3\xB6rg"}));

        w.click(Control<QPushButton>(f, "BitBtnProfileSave"), w.path("out.ini"));
        const std::string saved = ReadBytes(w.path("out.ini"));
        for (const char* line :
             {"\r\nParseFrom=#\xAB#\r\n", "\r\nParseTo=#\xBB#\r\n", "\r\nExcludedCompetitorsLine0=\xFF\r\n",
              "\r\nExcludedCompetitorsLine1=J\xF6rg\r\n"})
            QVERIFY2(saved.find(line) != std::string::npos, line);
        QCOMPARE(w.dialogs.errors, QStringList());
        QVERIFY2(Disagreement(f).isEmpty(), qPrintable(Disagreement(f)));
    }

    // One 100 MB line between the patterns: the whole name reaches the pool,
    // the box, the saved list and the winners file, with nothing cut.
    void hugeLine_readWhole() {
        constexpr size_t kNameSize = size_t(100) << 20;
        static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        Window w;
        TFormMain& f = *w.form;
        Control<QLineEdit>(f, "EditParseFrom")->setText("<<");
        Control<QLineEdit>(f, "EditParseTo")->setText(">>");
        std::string file = "x<<Ann>>y\r\nz<<";
        const size_t nameAt = file.size();
        file.resize(nameAt + kNameSize);
        for (size_t i = 0; i < kNameSize; ++i) // no period that a lost or repeated block would hide in
            file[nameAt + i] = kAlphabet[(i + i / 4093) % 36];
        file += ">>tail\n<<Bob>>";
        const std::string_view name = std::string_view(file).substr(nameAt, kNameSize);
        QVERIFY(WriteBytes(w.path("big.txt"), file));
        const QByteArray digestBefore = Digest(w.dir.filePath("big.txt"));

        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("big.txt"));
        QCOMPARE(w.dialogs.errors, QStringList());
        QCOMPARE(f.Competitors().size(), size_t(3));
        QVERIFY(f.Competitors().at(0) == "Ann");
        QVERIFY(f.Competitors().at(1) == name);
        QVERIFY(f.Competitors().at(2) == "Bob");
        QCOMPARE(Control<LinesView>(f, "MemoPlayers")->lineCount(), size_t(3));
        {
            const std::string shown = Control<LinesView>(f, "MemoPlayers")->line(1);
            QVERIFY(shown.starts_with("2 ") && std::string_view(shown).substr(2) == name);
        }

        w.click(Control<QPushButton>(f, "BitBtnSaveCompetitors"), w.path("saved.txt"));
        {
            const std::string saved = ReadBytes(w.path("saved.txt"));
            const std::string head = "<<Ann>>\r\n<<", tail = ">>\r\n<<Bob>>\r\n";
            QCOMPARE(saved.size(), head.size() + kNameSize + tail.size());
            QVERIFY(saved.starts_with(head) && saved.ends_with(tail));
            QVERIFY(std::string_view(saved).substr(head.size(), kNameSize) == name);
        }
        Control<TSpinEdit>(f, "SpinEditHowManyWinners")->setValue(3);
        Control<QPushButton>(f, "BitBtnMakeExtractions")->click();
        w.click(Control<QPushButton>(f, "BitBtnSaveWinners"), w.path("winners.txt"));
        {
            const std::string winners = ReadBytes(w.path("winners.txt"));
            QVERIFY(winners == WinnersFileBytes(f.WinnerLines()));
            QVERIFY(winners.find(name) != std::string::npos);
        }
        QCOMPARE(w.dialogs.errors, QStringList());
        QCOMPARE(Digest(w.dir.filePath("big.txt")), digestBefore);
    }

    // A read that fails after some lines: the names before the failure stay in
    // the pool, and the box shows them at once, so a draw never picks a name
    // nobody can see.
    void readFailingPartWay_showsEveryPooledName() {
        Window w;
        TFormMain& f = *w.form;
        QVERIFY(WriteBytes(w.path("first.txt"), "Ann\n"));
        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("first.txt"));
        PasteOver(Control<LinesEdit>(f, "MemoExcludedCompetitors"), "Cid");
        const auto before = DirectoryState(w.dir.path());
        std::string terminalPath;
        {
            TerminalFailingAfter terminal("Bob\nCid\nDan\n");
            if (!terminal.ready())
                QSKIP("no pseudo-terminal available to fail a read part-way");
            terminalPath = terminal.path();
            w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), terminalPath);
        }
        QCOMPARE(w.dialogs.errors, QStringList{ReportText("Unknown Run-Time error : 005.\rFile: \"" +
                                                          QString::fromStdString(terminalPath) + "\"")});
        QCOMPARE(PoolNames(f.Competitors()), (Names{"Ann", "Bob", "Dan"}));
        QCOMPARE(ViewLines(Control<LinesView>(f, "MemoPlayers")), (Names{"1 Ann", "2 Bob", "3 Dan"}));
        QCOMPARE(DirectoryState(w.dir.path()), before);

        QVERIFY(WriteBytes(w.path("next.txt"), "Eve\n"));
        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("next.txt"));
        QCOMPARE(ViewLines(Control<LinesView>(f, "MemoPlayers")),
                 (Names{"1 Ann", "2 Bob", "3 Dan", "4 Eve"}));
        QCOMPARE(w.dialogs.errors.size(), 1);
        QCOMPARE(w.terminated, 0);
    }

    // Every command that meets a path it cannot use reports it with the exact
    // message and changes nothing else: not the pool, not either box, not the
    // settings, not a byte of any file.
    void failingPaths_changeNothing_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<Target>("target");
        QTest::addColumn<QString>("message"); // %1: the path
        using C = Command;
        using T = Target;
        const QString openProfile = "Unable to open file \"%1\"";
        const QString createProfile = "Unable to create file \"%1\"";
        QTest::newRow("add: path through a file")
            << C::AddCompetitors << T::FileAsDirectory << "Invalid filename";
        QTest::newRow("add: name too long") << C::AddCompetitors << T::LongName << "Invalid filename";
        QTest::newRow("add: read error") << C::AddCompetitors << T::ProcMem << "Unknown Run-Time error : 005";
        QTest::newRow("add: socket") << C::AddCompetitors << T::Socket << "Unknown Run-Time error : 006";
        QTest::newRow("add: unreadable") << C::AddCompetitors << T::UnreadableFile << "Access denied";
        QTest::newRow("add: no file handle")
            << C::AddCompetitors << T::NoFileHandles << "Too many open files";

        QTest::newRow("save competitors: missing directory")
            << C::SaveCompetitors << T::MissingDirectory << "Invalid filename";
        QTest::newRow("save competitors: path through a file")
            << C::SaveCompetitors << T::FileAsDirectory << "Invalid filename";
        QTest::newRow("save competitors: directory") << C::SaveCompetitors << T::Directory << "Access denied";
        QTest::newRow("save competitors: name too long")
            << C::SaveCompetitors << T::LongName << "Invalid filename";
        QTest::newRow("save competitors: read-only file")
            << C::SaveCompetitors << T::ReadOnlyFile << "Access denied";
        QTest::newRow("save competitors: read-only directory")
            << C::SaveCompetitors << T::ReadOnlyDirectory << "Access denied";
        QTest::newRow("save competitors: under /sys")
            << C::SaveCompetitors << T::SysDirectory << "Access denied";
        QTest::newRow("save competitors: full disk") << C::SaveCompetitors << T::DevFull << "Disk Full";
        QTest::newRow("save competitors: no file handle")
            << C::SaveCompetitors << T::NoFileHandles << "Too many open files";

        QTest::newRow("save winners: path through a file")
            << C::SaveWinners << T::FileAsDirectory << "Invalid filename";
        QTest::newRow("save winners: directory") << C::SaveWinners << T::Directory << "Access denied";
        QTest::newRow("save winners: read-only file") << C::SaveWinners << T::ReadOnlyFile << "Access denied";
        QTest::newRow("save winners: under /sys") << C::SaveWinners << T::SysDirectory << "Access denied";
        QTest::newRow("save winners: full disk") << C::SaveWinners << T::DevFull << "Disk Full";
        QTest::newRow("save winners: full part-way") << C::SaveWinners << T::SizeLimit << "Disk Full";
        QTest::newRow("save competitors: full part-way") << C::SaveCompetitors << T::SizeLimit << "Disk Full";
        QTest::newRow("save competitors: link loop")
            << C::SaveCompetitors << T::LinkLoop << "Invalid filename";
        QTest::newRow("save winners: link loop") << C::SaveWinners << T::LinkLoop << "Invalid filename";

        QTest::newRow("load profile: directory") << C::LoadProfile << T::Directory << openProfile;
        QTest::newRow("load profile: read error") << C::LoadProfile << T::ProcMem << openProfile;
        QTest::newRow("load profile: unreadable") << C::LoadProfile << T::UnreadableFile << openProfile;
        QTest::newRow("load profile: no file handle") << C::LoadProfile << T::NoFileHandles << openProfile;

        QTest::newRow("save profile: missing directory")
            << C::SaveProfile << T::MissingDirectory << createProfile;
        QTest::newRow("save profile: path through a file")
            << C::SaveProfile << T::FileAsDirectory << createProfile;
        QTest::newRow("save profile: directory") << C::SaveProfile << T::Directory << openProfile;
        QTest::newRow("save profile: read-only file") << C::SaveProfile << T::ReadOnlyFile << createProfile;
        QTest::newRow("save profile: read-only directory")
            << C::SaveProfile << T::ReadOnlyDirectory << createProfile;
        QTest::newRow("save profile: under /sys") << C::SaveProfile << T::SysDirectory << createProfile;
        QTest::newRow("save profile: full disk") << C::SaveProfile << T::DevFull << "Stream write error";
        QTest::newRow("save profile: full part-way")
            << C::SaveProfile << T::SizeLimit << "Stream write error";
        QTest::newRow("save profile: no file handle") << C::SaveProfile << T::NoFileHandles << openProfile;

        QTest::newRow("save profile: link loop") << C::SaveProfile << T::LinkLoop << openProfile;
        QTest::newRow("close: profile links to a full disk")
            << C::CloseWindow << T::DevFullLink << "Stream write error";
    }
    void failingPaths_changeNothing() {
        QFETCH(Command, command);
        QFETCH(Target, target);
        QFETCH(QString, message);
        const bool saving = command != Command::AddCompetitors && command != Command::LoadProfile;
        if (IsRoot() && (target == Target::UnreadableFile || target == Target::ReadOnlyDirectory ||
                         (target == Target::ReadOnlyFile && command != Command::SaveProfile)))
            QSKIP("root is not stopped by file modes; the /sys rows show a refusal root meets too");
        if ((target == Target::DevFull || target == Target::DevFullLink) && !QFile::exists("/dev/full"))
            QSKIP("/dev/full is not available on this system");

        Window w;
        TFormMain& f = *w.form;
        // The files already on disk: a list, a profile and a competitor file.
        QVERIFY(WriteBytes(w.path("out.txt"), "precious\r\n"));
        QVERIFY(WriteBytes(w.path("profile.ini"), "[Settings]\r\nParseFrom=#<#\r\nOther=kept\r\n"));
        std::string start = "Ann\r\nBob\r\nJ\xF6rg\r\n\xFF\xFE\r\n";
        for (int i = 0; i < 1000; ++i)
            start += "name" + std::to_string(i) + "\n";
        QVERIFY(WriteBytes(w.path("start.txt"), start));
        // Enough excluded lines and winners that a profile or a winners file
        // outgrows the size limit.
        QString excluded = "Bob";
        for (int i = 0; i < 300; ++i)
            excluded += "\nnobody" + QString::number(i);
        PasteOver(Control<LinesEdit>(f, "MemoExcludedCompetitors"), excluded);
        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("start.txt"));
        Control<TSpinEdit>(f, "SpinEditHowManyWinners")->setValue(2000);
        Control<QCheckBox>(f, "CheckBoxAllowDuplicateWinners")->setChecked(true);
        Control<QPushButton>(f, "BitBtnMakeExtractions")->click();
        QCOMPARE(f.Competitors().size(), size_t(1003));
        QCOMPARE(f.WinnerLines().size(), size_t(2001));
        QCOMPARE(w.dialogs.errors, QStringList());
        Control<LinesEdit>(f, "MemoExcludedCompetitors")
            ->appendLines({"Eve"}); // taken by a load, whatever becomes of it

        const bool profileCommand = command == Command::LoadProfile || command == Command::SaveProfile;
        const QString existing = profileCommand                       ? "profile.ini"
                                 : command == Command::AddCompetitors ? "start.txt"
                                                                      : "out.txt";
        const QString fresh = profileCommand ? "new.ini" : "new.txt";
        std::string path;
        std::unique_ptr<SocketFile> socket;
        switch (target) {
        case Target::FileAsDirectory:
            path = w.path("start.txt/" + fresh);
            break;
        case Target::MissingDirectory:
            path = w.path("nodir/" + fresh);
            break;
        case Target::Directory:
            QVERIFY(QDir(w.dir.path()).mkdir("folder"));
            path = w.path("folder");
            break;
        case Target::LongName:
            path = w.path(QString(300, 'n') + ".txt");
            break;
        case Target::ProcMem:
            path = "/proc/self/mem";
            break;
        case Target::Socket:
            path = w.path("socket");
            socket = std::make_unique<SocketFile>(path);
            QVERIFY(socket->bound());
            break;
        case Target::UnreadableFile:
            path = w.path(existing);
            QVERIFY(::chmod(path.c_str(), 0) == 0);
            break;
        case Target::ReadOnlyFile:
            path = w.path(existing);
            QVERIFY(::chmod(path.c_str(), 0444) == 0);
            break;
        case Target::ReadOnlyDirectory:
            QVERIFY(QDir(w.dir.path()).mkdir("locked"));
            QVERIFY(::chmod(w.path("locked").c_str(), 0555) == 0);
            path = w.path("locked/" + fresh);
            break;
        case Target::SysDirectory:
            path =
                "/sys/sortivo-robustness-" + std::to_string(::getpid()) + (profileCommand ? ".ini" : ".txt");
            break;
        case Target::DevFull:
            path = "/dev/full";
            break;
        case Target::DevFullLink:
            path = w.path("Settings.ini");
            QVERIFY(QFile::link("/dev/full", QString::fromStdString(path)));
            break;
        case Target::SizeLimit:
            path = w.path(existing);
            break;
        case Target::NoFileHandles:
            path = w.path(command == Command::SaveCompetitors ? fresh : existing);
            break;
        case Target::LinkLoop:
            path = w.path("loop-a.txt");
            QVERIFY(::symlink("loop-b.txt", path.c_str()) == 0);
            QVERIFY(::symlink("loop-a.txt", w.path("loop-b.txt").c_str()) == 0);
            break;
        }
        const bool existedBefore = QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(path)));
        const auto directoryBefore = DirectoryState(w.dir.path());
        const Names poolBefore = PoolNames(f.Competitors());
        const Names winnersBefore = f.WinnerLines();
        const SettingsShown settingsBefore = ShownSettings(f);

        {
            std::unique_ptr<ResourceLimit> limit;
            if (target == Target::SizeLimit)
                limit = std::make_unique<ResourceLimit>(RLIMIT_FSIZE, 4096);
            if (target == Target::NoFileHandles)
                limit = std::make_unique<ResourceLimit>(RLIMIT_NOFILE, ResourceLimit::NoMoreFiles());
            QPushButton* button = nullptr;
            switch (command) {
            case Command::AddCompetitors:
                button = Control<QPushButton>(f, "BitBtnAddCompetitors");
                break;
            case Command::SaveCompetitors:
                button = Control<QPushButton>(f, "BitBtnSaveCompetitors");
                break;
            case Command::SaveWinners:
                button = Control<QPushButton>(f, "BitBtnSaveWinners");
                break;
            case Command::LoadProfile:
                button = Control<QPushButton>(f, "BitBtnProfileLoad");
                break;
            case Command::SaveProfile:
                button = Control<QPushButton>(f, "BitBtnProfileSave");
                break;
            case Command::CloseWindow:
                f.show();
                f.close();
                break;
            }
            if (button)
                w.click(button, path);
        }
        if (target == Target::UnreadableFile || target == Target::ReadOnlyFile)
            QVERIFY(::chmod(path.c_str(), 0644) == 0);
        if (target == Target::ReadOnlyDirectory)
            QVERIFY(::chmod(w.path("locked").c_str(), 0755) == 0);

        const QString shownPath = QFile::decodeName(QByteArray::fromStdString(path));
        // The report names the file after the message, unless the message does.
        QString expected = (message.contains("%1") ? message.arg(shownPath) : message) + ".";
        if (!message.contains("%1"))
            expected +=
                QString("\r%1: \"%2\"").arg(QFileInfo(shownPath).isDir() ? "Folder" : "File", shownPath);
        QCOMPARE(w.dialogs.errors, QStringList{ReportText(expected)});
        QCOMPARE(w.terminated, 0);
        QCOMPARE(PoolNames(f.Competitors()), poolBefore);
        QCOMPARE(f.WinnerLines(), winnersBefore);
        QVERIFY(ShownSettings(f) == settingsBefore);
        QVERIFY2(Disagreement(f).isEmpty(), qPrintable(Disagreement(f)));
        if (command == Command::CloseWindow)
            QVERIFY(f.isVisible());
        QCOMPARE(DirectoryState(w.dir.path()), directoryBefore);
        if (saving) {
            QCOMPARE(QFileInfo::exists(shownPath), existedBefore);
            QCOMPARE(LeftoversBeside(path), QStringList());
        }
    }

    // Saves that must succeed and leave the file the same file: what anyone
    // else sees of it (owner, group, mode, attributes, its other names, where
    // it is) is as before, only the bytes are new, and nothing is left beside
    // it.
    void saves_keepTheFile_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<KeptFile>("kept");
        using C = Command;
        using K = KeptFile;
        QTest::newRow("competitors: owner and group kept") << C::SaveCompetitors << K::OwnerAndGroup;
        QTest::newRow("competitors: extended attribute kept") << C::SaveCompetitors << K::Attribute;
        QTest::newRow("competitors: hard link kept") << C::SaveCompetitors << K::HardLink;
        QTest::newRow("competitors: writable file in a read-only folder")
            << C::SaveCompetitors << K::ReadOnlyFolder;
        QTest::newRow("competitors: another's file in a sticky folder")
            << C::SaveCompetitors << K::StickyFolder;
        QTest::newRow("competitors: bind mount") << C::SaveCompetitors << K::BindMount;
        QTest::newRow("winners: owner and group kept") << C::SaveWinners << K::OwnerAndGroup;
        QTest::newRow("winners: hard link kept") << C::SaveWinners << K::HardLink;
        QTest::newRow("winners: writable file in a read-only folder") << C::SaveWinners << K::ReadOnlyFolder;
        QTest::newRow("profile: owner and group kept") << C::SaveProfile << K::OwnerAndGroup;
        QTest::newRow("profile: extended attribute kept") << C::SaveProfile << K::Attribute;
        QTest::newRow("profile: hard link kept") << C::SaveProfile << K::HardLink;
        QTest::newRow("profile: writable file in a read-only folder") << C::SaveProfile << K::ReadOnlyFolder;
    }
    void saves_keepTheFile() {
        QFETCH(Command, command);
        QFETCH(KeptFile, kept);
        const bool needsRoot =
            kept == KeptFile::OwnerAndGroup || kept == KeptFile::StickyFolder || kept == KeptFile::BindMount;
        if (needsRoot && !IsRoot())
            QSKIP("only root can give a file to another user or mount one");
        constexpr uid_t kOther = 4242;
        constexpr gid_t kOtherGroup = 4243;

        Window w;
        TFormMain& f = *w.form;
        QVERIFY(WriteBytes(w.path("in.txt"), "Ann\nBob\n"));
        w.click(Control<QPushButton>(f, "BitBtnAddCompetitors"), w.path("in.txt"));
        Control<LinesView>(f, "MemoWinners"); // present
        Control<QPushButton>(f, "BitBtnMakeExtractions")->click();
        QVERIFY(QDir(w.dir.path()).mkdir("folder"));
        const std::string folder = w.path("folder");
        const std::string file = folder + (command == Command::SaveProfile ? "/saved.ini" : "/saved.txt");
        const std::string old = command == Command::SaveProfile ? "[Other]\r\nKey=kept\r\n" : "old\r\n";
        QVERIFY(WriteBytes(file, old));
        QVERIFY(::chmod(file.c_str(), 0664) == 0);
        QStringList expectedEntries{QFileInfo(QString::fromStdString(file)).fileName()};
        std::string mountSource;
        switch (kept) {
        case KeptFile::OwnerAndGroup:
            QVERIFY(::chown(file.c_str(), kOther, kOtherGroup) == 0);
            break;
        case KeptFile::Attribute:
            if (::setxattr(file.c_str(), "user.origin", "forum", 5, 0) != 0)
                QSKIP("this file system keeps no user attributes");
            break;
        case KeptFile::HardLink:
            QVERIFY(::link(file.c_str(), (folder + "/other-name").c_str()) == 0);
            expectedEntries << "other-name";
            break;
        case KeptFile::ReadOnlyFolder:
            break;
        case KeptFile::StickyFolder:
            QVERIFY(::chmod(file.c_str(), 0666) == 0);
            QVERIFY(::chown(file.c_str(), kOther, kOtherGroup) == 0);
            QVERIFY(::chown(folder.c_str(), kOther + 1, kOtherGroup) == 0);
            QVERIFY(::chmod(folder.c_str(), 01777) == 0);
            break;
        case KeptFile::BindMount:
            mountSource = w.path("mounted.txt");
            QVERIFY(WriteBytes(mountSource, old));
            if (::mount(mountSource.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP("bind mounts are not allowed here");
            break;
        }
        if (kept == KeptFile::ReadOnlyFolder)
            QVERIFY(::chmod(folder.c_str(), 0555) == 0);
        struct stat before {};
        QVERIFY(::stat(file.c_str(), &before) == 0);

        {
            std::optional<HeldToFileModes> held;
            if (kept == KeptFile::ReadOnlyFolder || kept == KeptFile::StickyFolder) {
                held.emplace();
                if (!held->held())
                    QSKIP("root cannot be held to file modes here");
            }
            const char* button = command == Command::SaveCompetitors ? "BitBtnSaveCompetitors"
                                 : command == Command::SaveWinners   ? "BitBtnSaveWinners"
                                                                     : "BitBtnProfileSave";
            w.click(Control<QPushButton>(f, button), file);
        }
        const std::string saved = ReadBytes(file);
        struct stat after {};
        QVERIFY(::stat(file.c_str(), &after) == 0);
        if (kept == KeptFile::BindMount)
            ::umount2(file.c_str(), MNT_DETACH);
        ::chmod(folder.c_str(), 0755);

        QCOMPARE(w.dialogs.errors, QStringList());
        std::string expected;
        if (command == Command::SaveCompetitors)
            expected = "Ann\r\nBob\r\n";
        else if (command == Command::SaveWinners)
            expected = WinnersFileBytes(f.WinnerLines());
        QVERIFY(expected.empty() ? saved.starts_with(old + "\r\n[Settings]\r\n") : saved == expected);
        if (kept == KeptFile::BindMount) {
            QVERIFY(ReadBytes(mountSource) == saved); // written through the mount, not beside it
            QVERIFY(ReadBytes(file) == old);          // the name under the mount is untouched
        }
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_nlink, before.st_nlink);
        if (kept == KeptFile::Attribute)
            QCOMPARE(Attribute(file, "user.origin"), std::string("forum"));
        if (kept == KeptFile::HardLink) {
            QVERIFY(ReadBytes(folder + "/other-name") == saved);
            QCOMPARE(after.st_ino, before.st_ino);
        }
        QStringList entries =
            QDir(QString::fromStdString(folder))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        expectedEntries.sort();
        QCOMPARE(entries, expectedEntries);
    }

    // A save killed half-way (the process dies while it writes) leaves the old
    // file whole, a new one not there at all, and no temporary file beside.
    void killedSave_leavesNothingBehind_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("over an existing file") << true;
        QTest::newRow("a new file") << false;
    }
    void killedSave_leavesNothingBehind() {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath("list.txt")).toStdString();
        if (existing)
            QVERIFY(WriteBytes(path, "precious\r\n"));
        int ready[2];
        QVERIFY(::pipe2(ready, O_CLOEXEC) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only the library here: the child of a Qt program must not touch Qt.
            SafeFileWriter out(path);
            for (int i = 0; i < 8; ++i)
                out.Write(std::string(1 << 20, 'x'));
            (void)!::write(ready[1], "w", 1); // eight megabytes are on their way to the disk
            ::pause();                        // killed here, before Commit()
            ::_exit(0);
        }
        ::close(ready[1]);
        char got = 0;
        const bool childWrote = ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(childWrote);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const QStringList entries =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(entries, existing ? QStringList{"list.txt"} : QStringList{});
        if (existing)
            QVERIFY(ReadBytes(path) == "precious\r\n");
    }
};

QTEST_MAIN(TestBadInput)
#include "tst_bad_input.moc"
