/*
 * Sends buffered output to the descriptor, going on after short or interrupted writes until every
 * byte is out or an exception ends the attempt.
 */
#include "cli/output.h"

#include "textio/error.h"

#include <cerrno>
#include <unistd.h>

namespace sortivo::cli {

void Output::Flush() {
    WriteAll(buffer_.data(), used_);
    used_ = 0;
}

void Output::WriteLong(std::string_view bytes, std::string_view end) {
    // What was buffered earlier must leave first, or the long bytes would overtake it.
    Flush();
    WriteAll(bytes.data(), bytes.size());
    Write(end);
}

void Output::WriteAll(const char* p, size_t left) {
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
