#pragma once

#include "support/files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The lines of a program's output, each without its LF; a last line without
// one counts, and output ending in LF has no empty line after it.
inline std::vector<std::string> SplitLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

// The built sortivo-cli (CMake passes its path).
inline std::string CliPath() {
    return SORTIVO_CLI_PATH;
}

struct CliResult {
    int exitCode = -1; // -1: ended by a signal
    std::string out, err;
};

// Runs `sortivo-cli args...` as a shell would: arguments passed as bytes,
// standard input from `input`, standard output and error into files, so that
// nothing can block whatever their size. The locale is C unless `environment`
// says otherwise ("NAME=value" entries replace the locale variables).
// `stdoutPath`, when set, is where standard output goes instead (/dev/full).
inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = {},
                        const std::vector<std::string>& environment = {},
                        const std::string& stdoutPath = {}) {
    CliResult result;
    QTemporaryDir dir;
    const std::string in = dir.filePath("stdin").toStdString();
    const std::string out = stdoutPath.empty() ? dir.filePath("stdout").toStdString() : stdoutPath;
    const std::string err = dir.filePath("stderr").toStdString();
    Spit(in, input);

    std::vector<std::string> argv = {CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    for (std::string& arg : argv)
        argvPointers.push_back(arg.data());
    argvPointers.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("LC_ALL=C");
    for (const std::string& entry : environment) {
        if (entry.rfind("LC_ALL=", 0) == 0)
            env.erase(std::remove(env.begin(), env.end(), std::string("LC_ALL=C")), env.end());
        env.push_back(entry);
    }
    std::vector<char*> envPointers;
    for (std::string& entry : env)
        envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.err = std::string("cannot start sortivo-cli: ") + std::strerror(rc);
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (stdoutPath.empty())
        result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
}

#ifdef SORTIVO_SOURCE_DIR
// What the independent checker, tools/verify_draw.py, said of a record and
// its list: its exit code (-1 when it did not finish within a minute) and
// its output; not started when there is no python3 to run it.
struct CheckerRun {
    bool started = false;
    int exitCode = -1;
    QByteArray output;
};

inline CheckerRun RunPythonChecker(const std::string& record, const std::string& list) {
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start("python3", {QString(SORTIVO_SOURCE_DIR "/tools/verify_draw.py"),
                             QString::fromStdString(record), QString::fromStdString(list)});
    CheckerRun run;
    run.started = python.waitForStarted();
    if (run.started && python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit)
        run.exitCode = python.exitCode();
    run.output = python.readAll();
    return run;
}
#endif
