#include "textio/safe_file_writer.h"

#include "textio/error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// How a save goes. The rule the careful editors follow:
//
// 1. A new file is written unnamed (O_TMPFILE) in the folder it goes to and
//    linked in under its name only once it is complete and on disk. A crash
//    at any moment leaves either no file or the whole file, and never a
//    temporary: an unnamed file vanishes with the process.
// 2. An existing regular file is replaced the same way, the complete new file
//    being renamed over the old one, only when the new file looks exactly like
//    the old one to everyone: the same owner, group and mode, the same
//    extended attributes (ACLs among them), the same file flags (chattr's
//    +d, +A, +S, +u and their kin), no other hard link to the old file, not
//    a mount point, and a folder that lets us create and rename. The unnamed
//    file is given the old one's owner, group, mode, attributes and flags,
//    and is checked to have taken every one of them.
// 3. Otherwise the file is written in place, so it stays the same file: the
//    new bytes are gathered in an unnamed memory file first and copied over
//    the old ones only when complete, once the space for them is known to be
//    there. Before the copy, a copy of the old bytes is made beside the file
//    as NAME.sortivo-old (NAME.sortivo-old2, ... when that name is taken),
//    appearing only complete and on disk, and it is removed once the new
//    bytes are on disk: a crash during the copy leaves the old bytes there.
//    A folder that takes no new file gets no copy.
// 4. A device, a pipe or another special file is written directly.
//
// The folder is synced after a file is linked or renamed into it, so the new
// name survives a power cut as the bytes do.

namespace sortivo {

namespace {

constexpr size_t kFlushSize = 1 << 20;
constexpr int kMaxLinks = 40; // as the system's own limit on following links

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
// writes that file and keeps the links. A loop is an invalid name.
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth <= kMaxLinks; ++depth) {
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
    ThrowFileError(ELOOP);
}

bool TmpfileUnsupported(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Name → value of every extended attribute of a file; nothing when they
// cannot all be read.
std::optional<std::map<std::string, std::string>> Attributes(int fd) {
    std::string names;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional(std::map<std::string, std::string>{}) : std::nullopt;
        names.resize(static_cast<size_t>(size));
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    std::map<std::string, std::string> attributes;
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value;
        for (;;) {
            const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            if (size < 0)
                return std::nullopt;
            value.resize(static_cast<size_t>(size));
            const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<size_t>(got));
                break;
            }
            if (errno != ERANGE)
                return std::nullopt;
        }
        attributes.emplace(name, std::move(value));
    }
    return attributes;
}

// The file flags (chattr) a file of ours may carry and a save keeps. Not
// immutable or append-only (such a file cannot be saved at all), nor those
// the file system sets by itself.
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                           FS_DAX_FL | FS_PROJINHERIT_FL;

// The kept flags of a file; none where the file system has no flags.
std::optional<int> KeptFlags(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        return flags & kKeptFlags;
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        return 0;
    return std::nullopt;
}

// Gives `fd` the kept flags `wanted`, those it got from its folder included;
// true when it has exactly them.
bool TakeFlags(int fd, int wanted) {
    const auto had = KeptFlags(fd);
    if (!had)
        return false;
    if (*had == wanted)
        return true;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = (flags & ~kKeptFlags) | wanted;
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && KeptFlags(fd) == wanted;
}

// Gives `fd` the owner, group, mode, extended attributes and file flags of the
// file `like` (whose status is `st`); true when it took every one of them.
bool TakeLook(int fd, int like, const struct stat& st) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0)
        return false;
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    const auto wanted = Attributes(like);
    const auto had = Attributes(fd);
    if (!wanted || !had)
        return false;
    for (const auto& [name, value] : *had) // inherited ones the old file does not carry
        if (!wanted->contains(name) && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    for (const auto& [name, value] : *wanted)
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    const auto flags = KeptFlags(like);
    if (!flags || !TakeFlags(fd, *flags))
        return false;
    // After the ACL: the mode sets the ACL's group class exactly as it was.
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return false;
    if (::fstat(fd, &mine) != 0 || mine.st_uid != st.st_uid || mine.st_gid != st.st_gid ||
        (mine.st_mode & 07777) != (st.st_mode & 07777))
        return false;
    return Attributes(fd) == wanted;
}

bool IsMountPoint(int dir, const std::string& name) {
    struct statx sx {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
        return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = kLetters[device() % (sizeof kLetters - 1)];
    return suffix;
}

std::string TemporaryName(const std::string& name) {
    // Within the file system's name limit, hidden, beside the target. Put
    // together by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on the
    // same made with operator+.
    const std::string suffix = RandomSuffix();
    const size_t kept = std::min<size_t>(name.size(), 200);
    std::string temporary;
    temporary.reserve(1 + kept + 1 + suffix.size());
    temporary.push_back('.');
    temporary.append(name, 0, kept);
    temporary.push_back('.');
    temporary.append(suffix);
    return temporary;
}

// The name of the copy of a file's old bytes an in-place save keeps beside it:
// NAME.sortivo-old, then NAME.sortivo-old2, ...
std::string OldCopyName(const std::string& name, int attempt) {
    constexpr std::string_view kSuffix = ".sortivo-old";
    std::string copy = name.substr(0, NAME_MAX - kSuffix.size() - 4);
    copy += kSuffix;
    if (attempt > 1)
        copy += std::to_string(attempt);
    return copy;
}

// A folder that will not take a new file, for whatever reason of rights.
bool RefusedCreate(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

// Copies every byte of `from` to `to`, both at their start.
void CopyAll(int from, int to) {
    for (;;) {
        const ssize_t put = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
        if (put == 0)
            return;
        if (put > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            ThrowFileError(errno);
        break; // this file system copies no ranges: by reads and writes
    }
    const auto block = std::make_unique_for_overwrite<char[]>(kFlushSize);
    for (;;) {
        const ssize_t got = ::read(from, block.get(), kFlushSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowFileError(errno);
        if (got == 0)
            return;
        WriteAll(to, block.get(), static_cast<size_t>(got));
    }
}

bool RefusedRename(int err) {
    // A sticky folder and another's file, a mount point, a file the system
    // will not let go of: the file itself can still be written.
    return err == EPERM || err == EACCES || err == EBUSY || err == EXDEV || err == ETXTBSY;
}

} // namespace

SafeFileWriter::SafeFileWriter(const std::string& path) {
    if (path.empty() || path.back() == '/')
        throw Error("Invalid filename");
    target_ = FollowLinks(path);

    const auto slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name_.size() > NAME_MAX)
        ThrowOpenError(ENAMETOOLONG, target_, FileAccess::Write);
    dir_.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir_)
        ThrowOpenError(errno, target_, FileAccess::Write);

    struct stat st {};
    if (::fstatat(dir_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            ThrowOpenError(errno, target_, FileAccess::Write);
        OpenReplacement(false);
        return;
    }
    exists_ = true;
    if (S_ISDIR(st.st_mode))
        ThrowFileError(EISDIR);
    if (!S_ISREG(st.st_mode)) {
        // A device or a pipe: nothing to replace, it is written as it comes.
        // A pipe nobody reads fails at once instead of waiting forever.
        route_ = Route::Direct;
        out_.reset(::openat(dir_.get(), name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK));
        if (!out_)
            ThrowOpenError(errno, target_, FileAccess::Write);
        ::fcntl(out_.get(), F_SETFL, ::fcntl(out_.get(), F_GETFL) & ~O_NONBLOCK);
        return;
    }
    // A read-only file stays read-only, even for a user whom the system would
    // let write it. Opening it for writing asks the system the rest, without
    // changing a byte.
    if ((st.st_mode & 0222) == 0)
        ThrowFileError(EACCES);
    existing_.reset(::openat(dir_.get(), name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!existing_)
        ThrowOpenError(errno, target_, FileAccess::Write);

    if (st.st_nlink == 1 && !IsMountPoint(dir_.get(), name_)) {
        try {
            OpenReplacement(true);
        } catch (const Error&) {
            out_.reset(); // the folder will not take a new file: write in place
        }
        if (out_ && TakeLook(out_.get(), existing_.get(), st))
            return;
        out_.reset();
        if (!tempName_.empty()) {
            ::unlinkat(dir_.get(), tempName_.c_str(), 0);
            tempName_.clear();
        }
    }
    route_ = Route::InPlace;
    out_.reset(::memfd_create("sortivo-save", MFD_CLOEXEC));
    if (!out_)
        ThrowFileError(errno);
}

// An unnamed file in the target's folder, or, where the file system has none,
// a hidden one with a name of its own.
void SafeFileWriter::OpenReplacement(bool exists) {
    route_ = Route::Replace;
    // A new file's mode is what the umask leaves of rw-rw-rw-, as for any new
    // file; a replacement takes the old file's mode later.
    const mode_t mode = exists ? 0600 : 0666;
    const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
    if (canLink) {
        out_.reset(::openat(dir_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (out_)
            return;
        if (!TmpfileUnsupported(errno))
            ThrowOpenError(errno, target_, FileAccess::Write);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(name_);
        out_.reset(::openat(dir_.get(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode));
        if (out_) {
            tempName_ = std::move(name);
            return;
        }
        if (errno != EEXIST)
            ThrowOpenError(errno, target_, FileAccess::Write);
    }
    ThrowFileError(EEXIST);
}

SafeFileWriter::~SafeFileWriter() {
    if (!committed_ && !tempName_.empty())
        ::unlinkat(dir_.get(), tempName_.c_str(), 0);
}

void SafeFileWriter::Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kFlushSize) {
        FlushBuffer();
        if (bytes.size() > kFlushSize) {
            WriteAll(out_.get(), bytes.data(), bytes.size());
            StartWriteback(written_, bytes.size());
            written_ += bytes.size();
            return;
        }
    }
    buffer_.append(bytes);
}

void SafeFileWriter::FlushBuffer() {
    WriteAll(out_.get(), buffer_.data(), buffer_.size());
    StartWriteback(written_, buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
}

// The new file's bytes are sent on to the disk as they are written, so that
// the sync at the end, which the file waits for before it takes its name,
// finds most of them there already. A hint: the sync still makes sure.
void SafeFileWriter::StartWriteback(uint64_t offset, size_t size) const {
    if (route_ == Route::Replace && size > 0)
        ::sync_file_range(out_.get(), static_cast<off64_t>(offset), static_cast<off64_t>(size),
                          SYNC_FILE_RANGE_WRITE);
}

void SafeFileWriter::Commit() {
    FlushBuffer();
    switch (route_) {
    case Route::Direct:
        if (const int err = out_.Close())
            ThrowFileError(err);
        break;
    case Route::Replace:
        CommitReplace();
        break;
    case Route::InPlace:
        CommitInPlace();
        break;
    }
    committed_ = true;
}

// A new name for the complete unnamed file, beside the target.
std::string SafeFileWriter::LinkUnderTemporaryName() {
    const std::string self = "/proc/self/fd/" + std::to_string(out_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(name_);
        if (::linkat(AT_FDCWD, self.c_str(), dir_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            ThrowFileError(errno);
    }
    ThrowFileError(EEXIST);
}

void SafeFileWriter::CommitReplace() {
    if (::fsync(out_.get()) != 0)
        ThrowFileError(errno);
    if (tempName_.empty() && !exists_) {
        // A new file: its name appears with all its bytes.
        const std::string self = "/proc/self/fd/" + std::to_string(out_.get());
        if (::linkat(AT_FDCWD, self.c_str(), dir_.get(), name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            SyncFolder();
            return;
        }
        if (errno != EEXIST)
            ThrowFileError(errno);
        // Someone made the file meanwhile: replace it as any other.
    }
    if (tempName_.empty())
        tempName_ = LinkUnderTemporaryName();
    if (::renameat(dir_.get(), tempName_.c_str(), dir_.get(), name_.c_str()) == 0) {
        tempName_.clear();
        SyncFolder();
        return;
    }
    const int err = errno;
    ::unlinkat(dir_.get(), tempName_.c_str(), 0);
    tempName_.clear();
    if (!existing_ || !RefusedRename(err))
        ThrowFileError(err);
    // The folder will not let the old name go: the same bytes go in place.
    CommitInPlace();
}

// A complete copy of the file's old bytes beside it, on disk, under a name of
// its own; its name, or nothing when the folder takes no new file or the old
// bytes cannot be read.
std::string SafeFileWriter::KeepOldCopy() {
    UniqueFd old(::open(("/proc/self/fd/" + std::to_string(existing_.get())).c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!old && errno == ENOENT)
        old.reset(::openat(dir_.get(), name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!old)
        return {};
    const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
    UniqueFd copy;
    std::string named; // the copy's name while it is being written, without O_TMPFILE
    if (canLink)
        copy.reset(::openat(dir_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!copy) {
        if (canLink && !TmpfileUnsupported(errno)) {
            if (RefusedCreate(errno))
                return {};
            ThrowFileError(errno);
        }
        for (int attempt = 1; attempt <= 100 && !copy; ++attempt) {
            named = OldCopyName(name_, attempt);
            copy.reset(::openat(dir_.get(), named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            if (!copy && errno != EEXIST) {
                if (RefusedCreate(errno))
                    return {};
                ThrowFileError(errno);
            }
        }
        if (!copy)
            ThrowFileError(EEXIST);
    }
    try {
        CopyAll(old.get(), copy.get());
        if (::fsync(copy.get()) != 0)
            ThrowFileError(errno);
    } catch (const Error&) {
        if (!named.empty())
            ::unlinkat(dir_.get(), named.c_str(), 0);
        throw;
    }
    if (named.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(copy.get());
        for (int attempt = 1; named.empty(); ++attempt) {
            if (attempt > 100)
                ThrowFileError(EEXIST);
            const std::string name = OldCopyName(name_, attempt);
            if (::linkat(AT_FDCWD, self.c_str(), dir_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named = name;
            else if (errno != EEXIST)
                ThrowFileError(errno);
        }
    }
    SyncFolder();
    return named;
}

void SafeFileWriter::CommitInPlace() {
    const auto size = static_cast<off_t>(written_);
    // Nothing of the old file is touched until the new bytes are known to fit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        written_ > limit.rlim_cur)
        ThrowFileError(EFBIG);
    if (size > 0 && ::fallocate(existing_.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        ThrowFileError(errno);

    ::fcntl(existing_.get(), F_SETFL, ::fcntl(existing_.get(), F_GETFL) & ~O_NONBLOCK);
    // From here until the new bytes are on disk, the old ones are kept beside
    // the file; should the copy fail part-way, they stay there.
    const std::string oldCopy = KeepOldCopy();
    const auto block = std::make_unique_for_overwrite<char[]>(kFlushSize);
    off_t at = 0;
    while (at < size) {
        const ssize_t got = ::pread(out_.get(), block.get(), kFlushSize, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            ThrowFileError(got < 0 ? errno : EIO);
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::pwrite(existing_.get(), block.get() + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                ThrowFileError(put < 0 ? errno : ENOSPC);
            done += put;
        }
        at += got;
    }
    if (::ftruncate(existing_.get(), size) != 0 || ::fsync(existing_.get()) != 0)
        ThrowFileError(errno);
    if (const int err = existing_.Close())
        ThrowFileError(err);
    if (!oldCopy.empty())
        ::unlinkat(dir_.get(), oldCopy.c_str(), 0);
}

void SafeFileWriter::SyncFolder() const {
    const auto slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder we may not read cannot be synced; some file systems sync none.
    if (folder && ::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS)
        ThrowFileError(errno);
}

} // namespace sortivo
