#include "textio/safe_file_writer.h"

#include "textio/error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sortivo {

namespace {

constexpr size_t kFlushSize = 1 << 20;

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(errno);
        }
        if (put == 0)
            ThrowFileError(ENOSPC); // fewer bytes written than asked
        data += put;
        size -= static_cast<size_t>(put);
    }
}

// The file a chain of symbolic links ends at, existing or not, so a save
// replaces that file and keeps the links.
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t got = ::readlink(path.c_str(), link.data(), link.size());
        if (got <= 0)
            return path;
        link.resize(static_cast<size_t>(got));
        if (link.front() != '/') {
            const auto slash = path.find_last_of('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = std::move(link);
    }
    return path; // a loop: the open below reports it
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

SafeFileWriter::SafeFileWriter(const std::string& path) : target_(path) {
    if (path.empty() || path.back() == '/')
        throw Error("Invalid filename");

    target_ = FollowLinks(path);

    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw Error(FileErrorMessage(EISDIR));
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe: there is nothing to replace, write it in place.
        // A pipe nobody reads fails at once instead of waiting forever.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            ThrowOpenError(errno, target_, FileAccess::Write);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return;
    }
    // A read-only file stays read-only, even for a user whom the system would
    // let write it.
    if (exists) {
        const int err = ::access(target_.c_str(), W_OK) != 0 ? errno : (st.st_mode & 0222) == 0 ? EACCES : 0;
        if (err != 0)
            ThrowOpenError(err, target_, FileAccess::Write);
    }

    const auto slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.size() > NAME_MAX)
        ThrowOpenError(ENAMETOOLONG, target_, FileAccess::Write);
    // Keep the temporary name within the file system's name limit.
    std::string pattern = dir + "." + base.substr(0, 200) + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        ThrowOpenError(errno, target_, FileAccess::Write);
    temp_ = std::move(pattern);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    ::fchmod(fd_, mode);
}

SafeFileWriter::~SafeFileWriter() {
    if (!committed_)
        Abandon();
}

void SafeFileWriter::Abandon() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

void SafeFileWriter::Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kFlushSize) {
        FlushBuffer();
        if (bytes.size() > kFlushSize) {
            WriteAll(fd_, bytes.data(), bytes.size());
            return;
        }
    }
    buffer_.append(bytes);
}

void SafeFileWriter::FlushBuffer() {
    WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
}

void SafeFileWriter::Commit() {
    FlushBuffer();
    if (!temp_.empty() && ::fsync(fd_) != 0)
        ThrowFileError(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !temp_.empty()) {
        const int err = errno;
        Abandon();
        ThrowFileError(err);
    }
    if (!temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            const int err = errno;
            Abandon();
            ThrowFileError(err);
        }
        temp_.clear();
    }
    committed_ = true;
}

} // namespace sortivo
