#include "app/program.h"

#include "sortivo/version.h"
#include "textio/process_setup.h"
#include "ui/form_about.h"
#include "ui/form_main.h"
#include "ui/program_style.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {
namespace {

using namespace sortivo::ui;

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The command line as Qt reads it and as the bytes it was given.
struct Arguments {
    std::vector<std::string> bytes;
    QStringList text;

    Arguments(int argc, char** argv) {
        for (int i = 0; i < argc; ++i) {
            bytes.emplace_back(argv[i]);
            text << QString::fromLocal8Bit(argv[i]);
        }
    }

    // The named files, as bytes: a name that is not UTF-8 does not survive a
    // QString, so each one is matched back, in order, to the argument it came
    // from. Whatever is not a file name is an option or "--", which never
    // compare equal to a file name standing before it.
    std::vector<std::string> Files(const QStringList& positional) const {
        std::vector<std::string> files;
        size_t next = 1;
        for (const QString& name : positional) {
            while (next < bytes.size() && text[static_cast<qsizetype>(next)] != name)
                ++next;
            files.push_back(next < bytes.size() ? bytes[next++] : QFile::encodeName(name).toStdString());
        }
        return files;
    }
};

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays this help and exits.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays the version and exits.")};

    CommandLine() {
        parser.setApplicationDescription(
            QStringLiteral("Sortivo picks random winners from a list of competitors."));
        // Qt's own options are single-dash words (-platform, -style, -reverse):
        // never read them as bundles of one-letter options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("A competitor file to add once the window is open, as if "
                                                    "it were dropped on it; several are added in order."),
                                     QStringLiteral("[FILE...]"));
    }
};

// Prints an answer on standard output; a failed write (a full disk, a closed
// pipe) is an error, not a success.
int Answer(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write the answer: %s\n", qPrintable(QApplication::applicationName()),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int RunProgram(int& argc, char** argv, ProgramSeams seams) {
    SetUpProcess(); // before anything can write a file
    // The title every message box carries.
    QApplication::setApplicationName(QStringLiteral("Sortivo"));
    QApplication::setApplicationVersion(FromView(kVersion));

    // --help and --version answer before Qt looks for a display, so they work
    // in a terminal without one. Other faults in the command line are told
    // once Qt has taken out the options that are its own.
    {
        CommandLine early;
        early.parser.parse(Arguments(argc, argv).text);
        if (early.parser.isSet(early.version))
            return Answer(QApplication::applicationName() + QLatin1Char(' ') +
                          QApplication::applicationVersion() + QLatin1Char('\n'));
        if (early.parser.isSet(early.help)) {
            const QCoreApplication core(argc, argv); // names the program in the usage line
            return Answer(early.parser.helpText());
        }
    }

    QApplication app(argc, argv);
    ui::setUpApplication();
    QGuiApplication::setDesktopFileName(FromView(kDesktopId));

    CommandLine commandLine;
    const Arguments arguments(argc, argv);
    if (!commandLine.parser.parse(arguments.text)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                     qPrintable(QApplication::applicationName()), qPrintable(commandLine.parser.errorText()),
                     argv[0]);
        return 2;
    }
    const std::vector<std::string> files = arguments.Files(commandLine.parser.positionalArguments());

    TFormAbout* formAbout = nullptr;
    FormMainServices services;
    services.dialogs = seams.dialogs;
    services.showAbout = [&formAbout] {
        if (formAbout)
            formAbout->exec();
    };
    // Creating the main window loads the default profile before it is shown.
    TFormMain formMain(std::move(services));
    TFormAbout about(&formMain);
    formAbout = &about;

    formMain.show();
    // Files named on the command line come in once the event loop runs, each
    // exactly as a file dropped on the window.
    QTimer::singleShot(0, &formMain, [&formMain, &files, &seams] {
        formMain.AddCompetitorFiles(files);
        if (seams.running)
            seams.running(formMain);
    });
    return app.exec();
}

} // namespace sortivo
