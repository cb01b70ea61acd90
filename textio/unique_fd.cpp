/*
 * Closes the descriptor silently in reset(), or in Close() with its error, giving up ownership
 * before the call.
 */
#include "textio/unique_fd.h"

#include <cerrno>
#include <unistd.h>

namespace sortivo {

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int UniqueFd::Close() noexcept {
    if (fd_ < 0)
        return 0;
    const int result = ::close(release());
    return result == 0 || errno == EINTR ? 0 : errno;
}

} // namespace sortivo
