#pragma once

#include <string>
#include <vector>

namespace sortivo::bench {

struct ProcessResult {
    int exitCode = -1;     // -1 when killed by a signal
    double seconds = 0;    // wall time from start to reaped, steady clock
    long maxRssKb = 0;     // peak resident memory of the process (of the largest child it waited for)
    double cpuSeconds = 0; // user + system time of the process and the children it waited for
    std::string output;    // standard output, when captured
};

// Runs argv[0] (searched in PATH) with the arguments, waits for it, and times
// the whole process. Standard error goes to ours; standard output is captured
// when `capture` is set, else it goes to ours too. Throws std::runtime_error
// when the process cannot be started.
ProcessResult RunProcess(const std::vector<std::string>& argv, bool capture);

// `sh -c script sh args...`: $1, $2, ... in the script are the args, so paths
// need no quoting.
ProcessResult RunShell(const std::string& script, const std::vector<std::string>& args, bool capture = false);

} // namespace sortivo::bench
