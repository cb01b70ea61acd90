#include "textio/text_lines.h"

#include "textio/error.h"

#include <algorithm>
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

namespace {

// Where the complete lines of bytes end: just after the last LF, or after the
// last CR that is not the final byte (an LF may still follow it). 0 when no line
// is complete.
size_t CompleteLinesEnd(std::string_view bytes) {
    const size_t lf = bytes.rfind('\n');
    size_t cr = bytes.rfind('\r');
    if (cr == bytes.size() - 1)
        cr = cr == 0 ? std::string_view::npos : bytes.rfind('\r', cr - 1);
    size_t end = 0;
    if (lf != std::string_view::npos)
        end = lf + 1;
    if (cr != std::string_view::npos && cr + 1 > end)
        end = cr + 1;
    return end;
}

} // namespace

void ReadWholeLines(int fd, const std::function<void(std::string_view)>& onPiece, size_t readSize) {
    if (readSize == 0)
        readSize = 1;
    size_t capacity = 2 * readSize;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    // buffer[0, kept) is the start of a line: it holds no line end, except
    // perhaps a CR as its last byte.
    size_t kept = 0;
    for (;;) {
        if (capacity - kept < readSize) {
            const size_t grown = std::max(2 * capacity, kept + readSize);
            auto larger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(larger.get(), buffer.get(), kept);
            buffer = std::move(larger);
            capacity = grown;
        }
        char* const fresh = buffer.get() + kept;
        size_t got = detail::ReadBlock(fd, fresh, readSize);
        if (got == 0)
            break;
        bool ended = false;
        if (const void* eof = std::memchr(fresh, 0x1A, got)) {
            got = static_cast<size_t>(static_cast<const char*>(eof) - fresh);
            ended = true;
        }
        const size_t length = kept + got;
        if (ended) {
            kept = length;
            break;
        }
        // Only the fresh bytes, and a CR kept at the end, can end a line.
        const size_t from = kept == 0 ? 0 : kept - 1;
        const size_t end = CompleteLinesEnd(std::string_view(buffer.get() + from, length - from));
        if (end == 0) {
            kept = length;
            continue;
        }
        const size_t cut = from + end;
        onPiece(std::string_view(buffer.get(), cut));
        std::memmove(buffer.get(), buffer.get() + cut, length - cut);
        kept = length - cut;
    }
    if (kept > 0)
        onPiece(std::string_view(buffer.get(), kept));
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
