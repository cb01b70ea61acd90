/*
 * Turns system error numbers into the wording users see and throws it as Error. ENOENT alone
 * cannot tell a missing file from a missing directory, so failed opens also look at the path.
 */
#include "textio/error.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace sortivo {

std::string FileErrorMessage(int err) {
    switch (err) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
    case EILSEQ:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
        return "Access denied";
    case EBADF:
        return "Invalid file handle";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Disk Full";
    default: {
        char text[48];
        // Pads to three digits: 5 prints as 005.
        std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", err);
        return text;
    }
    }
}

namespace {

bool ParentDirectoryExists(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true; // relative to the current directory, which exists
    // For "/a" the part before the slash is empty, so the root is spelled out; "/a/b" gives "/a".
    const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void ThrowOpenError(int err, const std::string& path, FileAccess access) {
    // A write skips the directory check: ENOENT is enough.
    if (err == ENOENT && (access == FileAccess::Write || !ParentDirectoryExists(path)))
        throw Error("Invalid filename");
    throw Error(FileErrorMessage(err));
}

std::string FileReportLine(const std::string& message, const std::string& path) {
    // The quotes are part of the search, so path a is not found inside an unquoted word.
    const std::string quoted = '"' + path + '"';
    if (message.find(quoted) != std::string::npos)
        return {};
    struct stat st {};
    // A path that stat cannot reach is reported as a file.
    const bool folder = !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return (folder ? "Folder: " : "File: ") + quoted;
}

void ThrowFileError(int err) {
    throw Error(FileErrorMessage(err));
}

} // namespace sortivo
