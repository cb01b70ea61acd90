#include "cli/output.h"

#include "textio/error.h"

#include <cerrno>
#include <unistd.h>

namespace sortivo::cli {

void Output::Flush() {
    const size_t used = used_;
    used_ = 0; // what failed to go out is not tried again
    WriteOut(buffer_.get(), used);
}

void Output::WriteOut(const char* p, size_t left) {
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
}

} // namespace sortivo::cli
