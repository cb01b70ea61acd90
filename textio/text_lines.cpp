#include "textio/text_lines.h"

#include "textio/error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sortivo {

std::vector<std::string> SplitTextLines(std::string_view bytes) {
    std::vector<std::string> lines;
    auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
    LineSplitter splitter;
    splitter.Feed(bytes, keep);
    splitter.Finish(keep);
    return lines;
}

namespace detail {

int OpenForReading(const std::string& path) {
    if (path.empty())
        throw Error("Invalid filename");
    // Not blocking on a pipe nobody writes to: it reads as empty instead of
    // freezing the window. Reads themselves block as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowOpenError(errno, path, FileAccess::Read);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw Error(FileErrorMessage(EISDIR));
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

size_t ReadBlock(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            ThrowFileError(errno);
    }
}

void CloseFile(int fd) noexcept {
    ::close(fd);
}

} // namespace detail
} // namespace sortivo
