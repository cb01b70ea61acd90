#include "textio/text_lines.h"

#include "textio/error.h"
#include "textio/text_value.h"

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

namespace detail {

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

} // namespace detail

namespace {
const std::string kLineTooLong = "Line longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB";
}

LineTooLong::LineTooLong() : Error(kLineTooLong) {}

std::string LineTooLongMessage(std::string_view name) {
    return kLineTooLong + " in \"" + std::string(name) + "\"";
}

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
                    ReadProgress* progress, size_t maxLineBytes) {
    WholeLinesReader reader(fd, readSize, progress, maxLineBytes);
    while (!reader.Ended()) {
        reader.Read();
        if (!reader.Piece().empty())
            onPiece(reader.Piece());
    }
}

WholeLinesReader::WholeLinesReader(int fd, size_t readSize, ReadProgress* progress, size_t maxLineBytes)
    : reads_(fd, progress), maxLineBytes_(std::max<size_t>(maxLineBytes, 1)),
      readSize_(std::clamp<size_t>(readSize, 1, maxLineBytes_)) {
    // A small file is read whole by the first read (the byte more meets its
    // end), into a buffer of small pages rather than the huge ones a large
    // file's buffer takes, fresh memory being slow to come by. Not less than
    // 64 KiB a read: some files (in /proc) say they are empty and are not.
    constexpr size_t kSmallRead = size_t{64} << 10;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < readSize_)
        readSize_ =
            std::clamp(static_cast<size_t>(st.st_size) + 1, std::min(kSmallRead, readSize_), readSize_);
    buffer_.Resize(2 * readSize_);
}

WholeLinesReader::WholeLinesReader(int fd, size_t readSize, ReadProgress* progress, size_t maxLineBytes,
                                   std::string_view open)
    : WholeLinesReader(fd, readSize, progress, maxLineBytes) {
    if (buffer_.size() < open.size() + readSize_)
        buffer_.Resize(open.size() + readSize_);
    if (!open.empty())
        std::memcpy(buffer_.data(), open.data(), open.size());
    length_ = open.size();
}

size_t WholeLinesReader::Read() {
    std::memmove(buffer_.data(), buffer_.data() + pieceEnd_, length_ - pieceEnd_);
    length_ -= pieceEnd_;
    pieceEnd_ = 0;
    if (ended_)
        return 0;
    if (buffer_.size() - length_ < readSize_)
        buffer_.Resize(std::max(2 * buffer_.size(), length_ + readSize_));
    char* const fresh = buffer_.data() + length_;
    const size_t got = reads_.Read(fresh, readSize_);
    bytesRead_ += got;
    size_t kept = got;
    if (got == 0) {
        ended_ = true;
    } else if (const void* eof = std::memchr(fresh, 0x1A, got)) {
        kept = static_cast<size_t>(static_cast<const char*>(eof) - fresh);
        ended_ = true;
    }
    // The line still open before this read (the buffer's start, whole lines
    // having gone with the last piece) grows by the fresh bytes up to their
    // first line end; any other line is no longer than one read.
    if (length_ > 0 && buffer_[length_ - 1] != '\r') {
        const size_t lineEnd = FindLineBreak(std::string_view(fresh, kept));
        if (length_ + (lineEnd == std::string_view::npos ? kept : lineEnd) > maxLineBytes_)
            throw LineTooLong();
    }
    // Only the fresh bytes, and a CR just before them, can end a line.
    const size_t from = length_ == 0 ? 0 : length_ - 1;
    length_ += kept;
    if (ended_)
        pieceEnd_ = length_;
    else if (const size_t end =
                 detail::CompleteLinesEnd(std::string_view(buffer_.data() + from, length_ - from)))
        pieceEnd_ = from + end;
    return got;
}

namespace detail {

UniqueFd OpenForReading(const std::string& path) {
    if (path.empty())
        throw Error("Invalid filename");
    // Not blocking on a named pipe nobody writes to yet: a read someone
    // watches waits for the writer with a way out, and every read waits for
    // it as `cat` does (see WatchedReads). Reads themselves block as usual.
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
    if (::fstat(fd_, &st) != 0)
        return;
    if (progress_) {
        total_ = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        canWait_ = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    }
    // A named pipe is opened without waiting for its writer, and until one
    // comes a read calls it the end; `cat` waits for the writer, and so does
    // the first read here (poll tells of an end only once a writer has gone).
    awaitWriter_ = S_ISFIFO(st.st_mode);
}

// Until the input has bytes (or its end) to give, asking the progress, if
// any, whether to go on every tenth of a second.
void WatchedReads::WaitForInput() {
    pollfd ready{fd_, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&ready, 1, progress_ ? kWaitMs : -1);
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
    if (!progress_) {
        if (awaitWriter_)
            WaitForInput();
        awaitWriter_ = false;
        return ReadBlock(fd_, buffer, size);
    }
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
