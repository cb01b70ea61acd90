/*
 * Starts a child process, optionally reads its standard output through a pipe, and reaps it with
 * its exit status and resource use. The order matters: spawn, close our copy of the write end,
 * read to end of file, then wait. RunShell only builds an argument list for `sh` and hands it to
 * RunProcess.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sortivo::bench {

ProcessResult RunProcess(const std::vector<std::string>& argv, bool capture) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        // Close-on-exec keeps the pipe's own descriptors out of the child; the dup2 copy on
        // standard output lacks the flag and survives.
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }

    ProcessResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While we hold a write end, the read loop below would never see end of file.
    if (capture)
        close(pipeFds[1]);
    if (rc != 0) {
        if (capture)
            close(pipeFds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // Drained before the wait: a child blocked on a full pipe would never exit.
    if (capture) {
        char block[65536];
        for (;;) {
            const ssize_t got = read(pipeFds[0], block, sizeof block);
            if (got > 0)
                result.output.append(block, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, not a total over earlier ones.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.maxRssKb = usage.ru_maxrss;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult RunShell(const std::string& script, const std::vector<std::string>& args, bool capture) {
    // The second "sh" becomes $0, so args start at $1.
    std::vector<std::string> argv = {"sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, capture);
}

} // namespace sortivo::bench
