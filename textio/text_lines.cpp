#include "textio/text_lines.h"

#include "textio/error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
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

std::string ReadWholeFile(const std::string& path) {
    const UniqueFd fd = detail::OpenForReading(path);
    struct stat st {};
    std::string bytes;
    size_t used = 0;
    const bool sized = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    bytes.resize((sized ? static_cast<size_t>(st.st_size) : 0) + 1); // one more, to meet the end at once
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2 + (size_t{1} << 16));
        const size_t got = detail::ReadBlock(fd.get(), bytes.data() + used, bytes.size() - used);
        if (got == 0)
            break;
        used += got;
    }
    bytes.resize(used);
    return bytes;
}

void ReadWholeLines(int fd, const std::function<void(std::string_view)>& onPiece, size_t readSize,
                    ReadProgress* progress) {
    detail::WatchedReads reads(fd, progress);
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
        size_t got = reads.Read(fresh, readSize);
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

UniqueFd OpenForReading(const std::string& path) {
    if (path.empty())
        throw Error("Invalid filename");
    // Not blocking on a pipe nobody writes to: it reads as empty instead of
    // freezing the window. Reads themselves block as usual.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        ThrowOpenError(errno, path, FileAccess::Read);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Error(FileErrorMessage(EISDIR));
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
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

namespace {
constexpr int kWaitMs = 100;
}

WatchedReads::WatchedReads(int fd, ReadProgress* progress) : fd_(fd), progress_(progress) {
    struct stat st {};
    if (progress_ && ::fstat(fd_, &st) == 0) {
        total_ = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        canWait_ = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    }
}

// Until the input has bytes (or its end) to give, asking the progress whether
// to go on every tenth of a second.
void WatchedReads::WaitForInput() {
    pollfd ready{fd_, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&ready, 1, kWaitMs);
        // A terminal whose other side went away while we waited: a read would
        // call that the end, but the input failed.
        if (n > 0 && (ready.revents & POLLERR))
            ThrowFileError(EIO);
        if (n > 0 || (n < 0 && errno != EINTR))
            return; // readable, at its end, or failing: the read tells which
        if (n == 0 && !progress_->Continue(done_, total_))
            throw ReadCancelled();
    }
}

size_t WatchedReads::Read(char* buffer, size_t size) {
    if (!progress_)
        return ReadBlock(fd_, buffer, size);
    if (canWait_)
        WaitForInput();
    const size_t got = ReadBlock(fd_, buffer, size);
    done_ += got;
    if (got > 0 && !progress_->Continue(done_, total_))
        throw ReadCancelled();
    return got;
}

} // namespace detail
} // namespace sortivo
