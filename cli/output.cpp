#include "cli/output.h"

#include "textio/error.h"

#include <cerrno>
#include <unistd.h>

namespace sortivo::cli {

void Output::Flush() {
    const char* p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd_, p, left);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                throw ReaderGone{};
            ThrowFileError(errno);
        }
        if (wrote == 0)
            ThrowFileError(ENOSPC); // no progress: the device is full
        p += wrote;
        left -= static_cast<size_t>(wrote);
    }
    buffer_.clear();
}

} // namespace sortivo::cli
