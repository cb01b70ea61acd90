/*
 * Wraps two pieces of process-wide system state, a signal's disposition and the working folder.
 */
#include "textio/process_setup.h"

#include <csignal>
#include <memory>
#include <unistd.h>

namespace sortivo {

void SetUpProcess() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::string CurrentDirectory() {
    // Given a null buffer, getcwd allocates one to fit the path, which free must release.
    const std::unique_ptr<char, decltype(&::free)> path(::getcwd(nullptr, 0), &::free);
    return path ? std::string(path.get()) : std::string();
}

} // namespace sortivo
